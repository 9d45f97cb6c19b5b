// The people wall's role filters and the subtitle of a person's card.

import type { PeopleWallItem } from "../backend/types";
import { creditRoles } from "./display";

export const ROLE_FILTERS: readonly { label: string; role: string | null }[] = Object.freeze([
  { label: "全部", role: null },
  { label: "导演", role: "director" },
  { label: "演员", role: "cast" },
  { label: "编剧", role: "writer" },
]);

/** "导演 / 演员 · 12 部", or "12 部" for a person without known roles. */
export function personSubtitle(item: Pick<PeopleWallItem, "workCount" | "creditTypes">): string {
  const count = `${item.workCount} 部`;
  const roles = creditRoles(item.creditTypes);
  return roles === "" ? count : `${roles} · ${count}`;
}
