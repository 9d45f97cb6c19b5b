// The number fields of manual corrections (season and episode of a file, the batch fill, the move
// dialog's target episode) and how they are read. A field holds what a number input gives: empty
// text, a number, or text as typed. Reading never sends anything; the callers do.

import type { VideoVersion } from "../backend/types";
import { sortByNaturalName } from "./collation";
import { fileLabelOf } from "./detail";

export type FieldValue = string | number | null | undefined;

/** The season and episode typed for one file; both start empty. */
export interface EpisodeDraft {
  season: FieldValue;
  episode: FieldValue;
}

export const EPISODE_DRAFT_MESSAGE = "请填写集号（非负整数）；无分季的剧季号可留空，默认第 1 季。";
export const SEASON_FIELD_MESSAGE = "季号需为非负整数，或留空默认第 1 季。";
export const FILL_START_MESSAGE = "起始集号需为非负整数。";

/** The field's content as trimmed text. */
export function fieldText(value: FieldValue): string {
  return value == null ? "" : String(value).trim();
}

/** The field as text, where text that is not a number counts as an empty field. */
export function numberFieldText(value: FieldValue): string {
  const text = fieldText(value);
  return Number.isNaN(Number(text)) ? "" : text;
}

/** The ordinary decimal reading of a non-empty text when it is a whole number ≥ 0 ("3.0" is 3). */
export function wholeNonNegative(text: string): number | null {
  if (text === "") return null;
  const value = Number(text);
  return Number.isInteger(value) && value >= 0 ? value + 0 : null;
}

/** A season field: empty is season 1, otherwise a whole number ≥ 0; null when invalid. */
export function seasonOf(text: string): number | null {
  return text === "" ? 1 : wholeNonNegative(text);
}

export type DraftReading =
  | { ok: true; season: number; episode: number }
  | { ok: false; message: string };

export function readDraft(draft: EpisodeDraft | undefined): DraftReading {
  const episode = wholeNonNegative(fieldText(draft?.episode));
  if (episode === null) return { ok: false, message: EPISODE_DRAFT_MESSAGE };
  const season = seasonOf(fieldText(draft?.season));
  if (season === null) return { ok: false, message: SEASON_FIELD_MESSAGE };
  return { ok: true, season, episode };
}

/** The first episode number of a batch fill: empty is 1; null when invalid. */
export function fillStartOf(batchStart: FieldValue): number | null {
  const text = fieldText(batchStart);
  return wholeNonNegative(text === "" ? "1" : text);
}

/** The season a batch fill writes into every draft; null leaves the drafts' seasons alone. */
export function fillSeasonOf(batchSeason: FieldValue): number | null {
  const text = fieldText(batchSeason);
  return text === "" ? null : Number(text);
}

/** The files without an episode in the order a person reads their names. */
export function versionsByFileName<T extends Pick<VideoVersion, "fileName" | "relativePath">>(
  versions: readonly T[],
): T[] {
  return sortByNaturalName(versions, fileLabelOf);
}
