// The stack of detail views: only the top entry is shown, the ones below keep their place and
// come back when it is removed. Opening the work already on top reloads it instead of stacking
// it twice. The functions change the given (reactive) stack in place.

import type { NavEntry } from "./state";

export function pushMediaView(stack: NavEntry[], id: number): void {
  const top = stack[stack.length - 1];
  if (top?.kind === "media" && top.id === id) {
    top.refresh += 1;
  } else {
    stack.push({ kind: "media", id, refresh: 0 });
  }
}

export function pushPersonView(stack: NavEntry[], id: number): void {
  const top = stack[stack.length - 1];
  if (top?.kind === "person" && top.id === id) return;
  stack.push({ kind: "person", id });
}

export function popView(stack: NavEntry[]): void {
  stack.pop();
}

/** Drops every view of a deleted work, wherever it stands in the stack. */
export function removeMediaViews(stack: NavEntry[], id: number): void {
  for (let i = stack.length - 1; i >= 0; i -= 1) {
    const entry = stack[i];
    if (entry.kind === "media" && entry.id === id) stack.splice(i, 1);
  }
}

/**
 * After a rematch: every view of the corrected work reloads; when it was merged into another
 * work, those views show the surviving work instead, and views of that work reload as well.
 */
export function refreshAfterRematch(stack: NavEntry[], targetId: number, intoId: number | null): void {
  for (const entry of stack) {
    if (entry.kind !== "media") continue;
    if (entry.id === targetId) {
      if (intoId !== null) entry.id = intoId;
      entry.refresh += 1;
    } else if (intoId !== null && entry.id === intoId) {
      entry.refresh += 1;
    }
  }
}
