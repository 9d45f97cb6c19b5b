// How the sidebar reads a library root's path and the relative paths of its tree: the badge and
// the short name of a root, and whether one relative path lies at or below another. Relative
// paths are stored with "\" between components; "/" is accepted as a separator as well.

import type { LibraryRoot } from "../backend/types";

/** True when `path` equals `base` or lies below it; exact and case-sensitive. */
export function isSameOrDescendantPath(path: string, base: string): boolean {
  return path === base || path.startsWith(base + "\\") || path.startsWith(base + "/");
}

/** "D:" for a path on a drive letter; two middle dots for anything else (a mount point too). */
export function driveBadge(currentPath: string): string {
  return /^[A-Za-z]:/.test(currentPath) ? currentPath.slice(0, 1).toUpperCase() + ":" : "··";
}

/** The sidebar's name of a root: its label, else the last piece of its path, else the path. */
export function rootDisplayName(root: Pick<LibraryRoot, "label" | "currentPath">): string {
  if (root.label) return root.label;
  const pieces = root.currentPath.split(/[\\/]/).filter((piece) => piece !== "");
  return pieces.length > 0 ? pieces[pieces.length - 1] : root.currentPath;
}
