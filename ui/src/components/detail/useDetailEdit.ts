// The edit mode of the media detail view: per-file season and episode drafts, assigning one file
// or all drafted files, the batch fill in file-name order, deleting a file's record (offering to
// delete the card it leaves empty), the move dialog's target, deleting a season, switching
// between film and series, and the re-split by file names. Every change goes to the backend;
// after a success the view loads again and then reports `updated`. Destructive steps ask first.
// While one action runs, a second start of any of them is ignored; the controls stay enabled.

import { reactive, ref, type Ref } from "vue";
import { backendApi } from "../../backend/api";
import type { MediaDetail, MoveFileResult } from "../../backend/types";
import { confirmDialog } from "../../dialog/appDialog";
import { seasonLabel, versionsInEpisode } from "../../lib/detail";
import {
  FILL_START_MESSAGE,
  fieldText,
  fillSeasonOf,
  fillStartOf,
  readDraft,
  versionsByFileName,
  type EpisodeDraft,
  type FieldValue,
} from "../../lib/editDrafts";
import { errorText } from "../../lib/errorText";

/** The view the edit mode works in. */
export interface DetailEditHost {
  mediaItemId(): number;
  detail: Ref<MediaDetail | null>;
  /** Loads the view again; never rejects (a failed load shows in the view). */
  reload(): Promise<void>;
  updated(): void;
  close(): void;
}

/** The file whose move dialog is open. */
export interface MoveTarget {
  videoFileId: number;
  fileLabel: string;
}

const EMPTY_DRAFT: EpisodeDraft = Object.freeze({ season: "", episode: "" });

function lines(first: string, ...rest: string[]): string {
  return `${first}\n\n${rest.join("\n")}`;
}

export function useDetailEdit(host: DetailEditHost) {
  const editMode = ref(false);
  const editError = ref<string | null>(null);
  const editNotice = ref<string | null>(null);
  const moveTarget = ref<MoveTarget | null>(null);
  const drafts = reactive(new Map<number, EpisodeDraft>());
  const batchSeason = ref<FieldValue>("");
  const batchStart = ref<FieldValue>(1);
  let running = false;

  async function exclusive(action: () => Promise<void>): Promise<void> {
    if (running) return;
    running = true;
    try {
      await action();
    } finally {
      running = false;
    }
  }

  async function reloadAndReport(): Promise<void> {
    await host.reload();
    host.updated();
  }

  function draftOf(videoFileId: number): EpisodeDraft {
    return drafts.get(videoFileId) ?? EMPTY_DRAFT;
  }

  function setDraft(videoFileId: number, field: keyof EpisodeDraft, value: FieldValue): void {
    drafts.set(videoFileId, { ...draftOf(videoFileId), [field]: value });
  }

  function assignFileEpisode(videoFileId: number): Promise<void> {
    return exclusive(async () => {
      const reading = readDraft(drafts.get(videoFileId));
      if (!reading.ok) {
        editError.value = reading.message;
        return;
      }
      const { season, episode } = reading;
      editError.value = null;
      const count = versionsInEpisode(host.detail.value?.seasons ?? [], season, episode);
      if (count > 0) {
        const ok = await confirmDialog(
          lines(
            `第 ${season} 季第 ${episode} 集 已有 ${count} 个版本。`,
            "确定把该文件也归入这一集吗？",
            "· 若是洗版 / 多画质 → 确定，将作为又一个版本与现有版本共存；",
            "· 若是误操作 → 取消，改填正确的集号。",
          ),
          "该集已存在版本",
          { okLabel: "仍归入此集", cancelLabel: "取消" },
        );
        if (!ok) return;
      }
      try {
        await backendApi.setFileEpisode(videoFileId, season, episode);
      } catch (failure) {
        editError.value = errorText(failure);
        return;
      }
      drafts.delete(videoFileId);
      await reloadAndReport();
    });
  }

  function fillInOrder(): void {
    if (running) return;
    const start = fillStartOf(batchStart.value);
    if (start === null) {
      editError.value = FILL_START_MESSAGE;
      return;
    }
    editError.value = null;
    const season = fillSeasonOf(batchSeason.value);
    versionsByFileName(host.detail.value?.versions ?? []).forEach((version, position) => {
      const draft = draftOf(version.id);
      drafts.set(version.id, {
        season: season === null ? draft.season : season,
        episode: start + position,
      });
    });
  }

  function assignAllDrafts(): Promise<void> {
    return exclusive(async () => {
      editError.value = null;
      editNotice.value = null;
      const files = versionsByFileName(host.detail.value?.versions ?? []).filter(
        (version) => fieldText(drafts.get(version.id)?.episode) !== "",
      );
      if (files.length === 0) {
        editError.value = "没有可指认的文件：先填集号或点「按顺序填充」。";
        return;
      }
      let assigned = 0;
      for (const file of files) {
        const reading = readDraft(drafts.get(file.id));
        if (!reading.ok) continue;
        try {
          await backendApi.setFileEpisode(file.id, reading.season, reading.episode);
        } catch (failure) {
          // Files assigned before the failure stay assigned; the view shows where things are.
          editError.value = errorText(failure);
          await host.reload();
          return;
        }
        drafts.delete(file.id);
        assigned += 1;
      }
      await reloadAndReport();
      editNotice.value = `已按集号指认 ${assigned} 个文件。`;
    });
  }

  // Answers whether the card was deleted (the view then closes).
  async function offerDeleteEmptyCard(reason: string): Promise<boolean> {
    const ok = await confirmDialog(
      `${reason}是否删除这张空壳卡片？\n（不会删除磁盘文件；保留则成为无版本占位卡，可后续再挂文件）`,
      "删除空壳卡片",
      { okLabel: "删除卡片", cancelLabel: "保留空卡" },
    );
    if (!ok) return false;
    await backendApi.deleteMediaItem(host.mediaItemId(), false);
    host.updated();
    host.close();
    return true;
  }

  // After a file left the work: offers to delete the empty card, else shows the work as it is
  // now. A failed card deletion is shown as the edit error; the file's change stands, so the view
  // still loads again.
  async function afterLastFileLeft(reason: string): Promise<void> {
    try {
      if (await offerDeleteEmptyCard(reason)) return;
    } catch (failure) {
      editError.value = errorText(failure);
    }
    await reloadAndReport();
  }

  function deleteVersion(videoFileId: number, label: string): Promise<void> {
    return exclusive(async () => {
      const ok = await confirmDialog(
        lines(
          `删除版本记录「${label}」？`,
          "· 只从库中移除这条记录，**不会删除磁盘上的文件**；",
          "· 观看记录挂在作品 / 集上，不受影响。",
        ),
        "删除版本",
        { okLabel: "删除版本", cancelLabel: "取消" },
      );
      if (!ok) return;
      editError.value = null;
      let remainingTotal: number;
      try {
        ({ remainingTotal } = await backendApi.deleteVideoFile(videoFileId));
      } catch (failure) {
        editError.value = errorText(failure);
        return;
      }
      if (remainingTotal === 0) {
        await afterLastFileLeft("删除后该作品已无任何版本记录。");
        return;
      }
      await reloadAndReport();
    });
  }

  function startMove(videoFileId: number, fileLabel: string): void {
    moveTarget.value = { videoFileId, fileLabel };
  }

  // Not subject to the one-action rule: the move has happened and the view must follow it.
  async function onMoved(result: MoveFileResult): Promise<void> {
    moveTarget.value = null;
    editError.value = null;
    if (result.sourceMediaItemId === host.mediaItemId() && result.sourceRemainingTotal === 0) {
      await afterLastFileLeft("这张卡的文件已全部搬走，成了空壳卡。");
      return;
    }
    await reloadAndReport();
  }

  function deleteSeason(seasonId: number, seasonNumber: number): Promise<void> {
    return exclusive(async () => {
      if (host.detail.value === null) return;
      editNotice.value = null;
      const ok = await confirmDialog(
        lines(
          `删除「${seasonLabel(seasonNumber)}」？`,
          "· 该季下的文件会变成「未归集」（显示在剧集区顶部，可重新指认 / 搬卡），**不会删除磁盘文件**；",
          "· 该季的逐集观看记录会丢失（作品级观看记录保留）。",
        ),
        "删除此季",
        { okLabel: "删除此季", cancelLabel: "取消" },
      );
      if (!ok) return;
      editError.value = null;
      try {
        const { orphanedFiles } = await backendApi.deleteSeason(host.mediaItemId(), seasonId);
        await reloadAndReport();
        editNotice.value =
          orphanedFiles > 0
            ? `已删除该季；${orphanedFiles} 个文件变为「未归集」，可在剧集区顶部重新指认。`
            : "已删除该季。";
      } catch (failure) {
        editError.value = errorText(failure);
      }
    });
  }

  function toggleEpisodic(): Promise<void> {
    return exclusive(async () => {
      const detail = host.detail.value;
      if (detail === null) return;
      const episodic = !detail.isEpisodic;
      editNotice.value = null;
      if (!episodic) {
        const ok = await confirmDialog(
          lines(
            "把这部作品转为「单片 / 电影」？",
            "· 所有文件将从「集」上摘下、成为多版本电影；",
            "· 季集结构会被删除，**逐集的观看记录会丢失**（作品级观看记录保留）；",
            "· 不会删除磁盘文件。",
          ),
          "转为单片",
          { okLabel: "转为单片", cancelLabel: "取消" },
        );
        if (!ok) return;
      }
      editError.value = null;
      try {
        await backendApi.setMediaEpisodic(host.mediaItemId(), episodic);
        await reloadAndReport();
        editNotice.value = episodic
          ? "已标记为剧集：请用「指认集号」把各文件归入对应集。"
          : "已转为单片（电影）。";
      } catch (failure) {
        editError.value = errorText(failure);
      }
    });
  }

  function resplit(): Promise<void> {
    return exclusive(async () => {
      if (host.detail.value === null) return;
      editNotice.value = null;
      const ok = await confirmDialog(
        lines(
          "按文件名重新分集？",
          "· 对该作品所有版本文件按文件名重跑集号解析、批量归入对应集；",
          "· **已手动指认过的文件会跳过**；",
          "· 解析不出集号的文件保持原样；不碰观看记录、不删磁盘文件。",
        ),
        "按文件名重新分集",
        { okLabel: "重新分集", cancelLabel: "取消" },
      );
      if (!ok) return;
      editError.value = null;
      try {
        const { reassigned, skippedLocked, unparsed } =
          await backendApi.resplitEpisodesByFilename(host.mediaItemId());
        await reloadAndReport();
        editNotice.value = `重新分集完成：归集 ${reassigned} 个，跳过已指认 ${skippedLocked} 个，未识别 ${unparsed} 个。`;
      } catch (failure) {
        editError.value = errorText(failure);
      }
    });
  }

  return {
    editMode,
    editError,
    editNotice,
    moveTarget,
    batchSeason,
    batchStart,
    draftOf,
    setDraft,
    assignFileEpisode,
    fillInOrder,
    assignAllDrafts,
    deleteVersion,
    startMove,
    onMoved,
    deleteSeason,
    toggleEpisodic,
    resplit,
  };
}
