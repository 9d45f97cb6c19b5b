// The page-wide question queue. Code anywhere asks with `askDialog` or `confirmDialog` and awaits
// the answer; requests wait in `appDialogState.queue` and the single `AppDialog` component shows
// `appDialogState.current`, one at a time, first in first out, until `answerDialog` settles it.

import { reactive } from "vue";

export interface AskOptions {
  okLabel?: string; // text of the confirming button
  cancelLabel?: string; // text of the cancelling button
  checkbox?: { label: string; default?: boolean }; // an optional checkbox and its start state
}

export interface DialogAnswer {
  ok: boolean; // true for the confirming button
  checked: boolean; // the checkbox's final state; false without a checkbox
}

export interface AppDialogRequest {
  title: string;
  message: string; // may hold line breaks
  okLabel: string;
  cancelLabel: string;
  checkboxLabel: string | null; // null: no checkbox
  checked: boolean; // the checkbox's state, changed in place by the user
  resolve: (answer: DialogAnswer) => void; // answers the asker
}

export const appDialogState = reactive({
  current: null as AppDialogRequest | null, // the request on screen
  queue: [] as AppDialogRequest[], // waiting requests, oldest first
});

function showNext(): void {
  if (appDialogState.current !== null) return;
  appDialogState.current = appDialogState.queue.shift() ?? null;
}

/** Queues a question; the promise settles when the user answers and never rejects. */
export function askDialog(
  message: string,
  title = "确认",
  options: AskOptions = {},
): Promise<DialogAnswer> {
  return new Promise((resolve) => {
    appDialogState.queue.push({
      title,
      message,
      okLabel: options.okLabel ?? "确定",
      cancelLabel: options.cancelLabel ?? "取消",
      checkboxLabel: options.checkbox?.label || null,
      checked: options.checkbox?.default ?? false,
      resolve,
    });
    showNext();
  });
}

export async function confirmDialog(
  message: string,
  title = "确认",
  options: AskOptions = {},
): Promise<boolean> {
  return (await askDialog(message, title, options)).ok;
}

/** Answers the request on screen and shows the next one at once. */
export function answerDialog(ok: boolean): void {
  const request = appDialogState.current;
  if (request === null) return;
  request.resolve({ ok, checked: request.checkboxLabel !== null && request.checked });
  appDialogState.current = null;
  showNext();
}
