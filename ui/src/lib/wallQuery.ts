// The choices of the poster wall's toolbar and what they mean for the `MediaQuery`: the sort
// keys, the scrape-state choices, the patch that the search box sends, and the number of active
// filters shown on the narrow layout's filter toggle.

import type { MediaQuery, MediaSort } from "../backend/types";

export const SORT_OPTIONS: readonly { value: MediaSort; label: string }[] = Object.freeze([
  { value: "title", label: "标题" },
  { value: "year", label: "年份" },
  { value: "quality", label: "画质" },
  { value: "addedAt", label: "入库时间" },
]);

export type ScrapeStateChoice = "all" | "matched" | "unmatched";

export const SCRAPE_STATE_CHOICES: readonly {
  value: ScrapeStateChoice;
  label: string;
  unmatched: boolean | null;
}[] = Object.freeze([
  { value: "all", label: "全部", unmatched: null },
  { value: "matched", label: "已匹配", unmatched: false },
  { value: "unmatched", label: "未匹配", unmatched: true },
]);

export function scrapeStateOf(unmatched: boolean | null | undefined): ScrapeStateChoice {
  if (unmatched === true) return "unmatched";
  if (unmatched === false) return "matched";
  return "all";
}

/** A patch of exactly one `MediaQuery` key. */
export type MediaQueryPatch = { [K in keyof MediaQuery]-?: Pick<MediaQuery, K> }[keyof MediaQuery];

/** The search text as the query holds it: trimmed, null when nothing is left. */
export function searchValue(text: string): string | null {
  const trimmed = text.trim();
  return trimmed === "" ? null : trimmed;
}

/** Type, country and scrape state each count once when set; search and sort never. */
export function activeFilterCount(query: MediaQuery): number {
  let count = 0;
  if (query.mediaType) count += 1;
  if (query.country) count += 1;
  if (query.unmatched !== null && query.unmatched !== undefined) count += 1;
  return count;
}
