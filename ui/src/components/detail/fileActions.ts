// What the parts of the media detail view can do with one file: the shell's file buttons, which
// the view reports upwards, and the edit mode's actions and drafts. The view provides one set
// under `DETAIL_FILE_ACTIONS`; version cards, episode cards and the unassigned files inject it.

import type { InjectionKey } from "vue";
import type { EpisodeDraft, FieldValue } from "../../lib/editDrafts";

export interface DetailFileActions {
  play(videoFileId: number): void;
  reveal(videoFileId: number): void;
  openFolder(videoFileId: number): void;
  /** Opens the move dialog for the file. */
  move(videoFileId: number, fileLabel: string): void;
  /** Deletes the file's record after asking. */
  remove(videoFileId: number, label: string): void;
  /** Assigns the file to the season and episode of its draft. */
  assign(videoFileId: number): void;
  draftOf(videoFileId: number): EpisodeDraft;
  setDraft(videoFileId: number, field: keyof EpisodeDraft, value: FieldValue): void;
}

export const DETAIL_FILE_ACTIONS: InjectionKey<DetailFileActions> = Symbol("detailFileActions");
