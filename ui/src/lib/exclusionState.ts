// The checkbox state of one entry of a library root's folder tree, derived from the root's
// exclusion list alone: the tree never keeps a state of its own that could drift from it.

import type { ScanExclusion } from "../backend/types";
import { isSameOrDescendantPath } from "./libraryPaths";

export type ExclusionState = "included" | "partial" | "excluded" | "parentExcluded";

export interface ExclusionLook {
  checked: boolean;
  indeterminate: boolean;
  disabled: boolean; // only by the state; a busy node is disabled besides
  covered: boolean; // struck through; a covered folder cannot be opened
  tooltip: string;
}

export function exclusionState(
  relativePath: string,
  isDir: boolean,
  exclusions: readonly ScanExclusion[],
): ExclusionState {
  const own = exclusions.some((e) => e.relativePath === relativePath);
  if (own) return "excluded";
  const covered = exclusions.some((e) =>
    e.isDir ? isSameOrDescendantPath(relativePath, e.relativePath) : e.relativePath === relativePath,
  );
  if (covered) return "parentExcluded";
  const hasExcludedContent =
    isDir && exclusions.some((e) => isSameOrDescendantPath(e.relativePath, relativePath));
  return hasExcludedContent ? "partial" : "included";
}

const LOOKS: Readonly<Record<ExclusionState, ExclusionLook>> = Object.freeze({
  included: {
    checked: true,
    indeterminate: false,
    disabled: false,
    covered: false,
    tooltip: "已纳入扫描；取消勾选以排除（不再刮削）",
  },
  partial: {
    checked: false,
    indeterminate: true,
    disabled: false,
    covered: false,
    tooltip: "此目录下有部分内容被排除；点击可排除整个目录",
  },
  excluded: {
    checked: false,
    indeterminate: false,
    disabled: false,
    covered: true,
    tooltip: "已排除（不扫描/不刮削）；勾选以重新纳入并扫描",
  },
  parentExcluded: {
    checked: false,
    indeterminate: false,
    disabled: true,
    covered: true,
    tooltip: "上级目录已排除（取消勾选其上级才能恢复）",
  },
});

export function exclusionLook(state: ExclusionState): ExclusionLook {
  return LOOKS[state];
}
