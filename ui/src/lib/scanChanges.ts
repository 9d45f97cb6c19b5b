// The tabs of a scan's change list and the size of its pages.

import type { ScanChangeKind } from "../backend/types";

export const SCAN_CHANGE_TABS: readonly { kind: ScanChangeKind; label: string }[] = Object.freeze([
  { kind: "added", label: "新增" },
  { kind: "updated", label: "更新" },
  { kind: "missing", label: "丢失" },
  { kind: "replaced", label: "洗版" },
]);

export const SCAN_CHANGES_PAGE_SIZE = 100;

export type ScanChangeCounts = Record<ScanChangeKind, number>;

/** The first tab that holds changes; "added" when none does. */
export function firstKindWithChanges(counts: ScanChangeCounts): ScanChangeKind {
  return SCAN_CHANGE_TABS.find((tab) => counts[tab.kind] > 0)?.kind ?? "added";
}
