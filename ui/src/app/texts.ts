// The texts of the page shell and its wall actions that hold values: questions, notices and the
// progress strip's lines. Pure functions, so each rule can be read and tested in one place.

import type {
  LibraryRoot,
  ReplacedItem,
  RescrapeSummary,
  ScanSummary,
  ScrapeProgress,
} from "../backend/types";
import type { ExclusionsChangedEvent } from "../lib/pageEvents";
import { REPLACED_PREVIEW_LIMIT, type ScrapeCounters } from "./state";

/** The shell's name of a root: its label, else its whole path (the sidebar shortens it). */
export function rootName(root: Pick<LibraryRoot, "label" | "currentPath">): string {
  return root.label ?? root.currentPath;
}

export function relocationCandidateMessage(name: string, path: string): string {
  return `库根「${name}」的位置标记丢失，但检测到盘 ${path} 的卷序列号与记录一致。\n是否在该盘下手动指认该库根目录？`;
}

// Roots are found again by their marker, wherever the volume is now mounted.
export function rootLostMessage(name: string, currentPath: string): string {
  return `库根「${name}」找不到了（原路径 ${currentPath} 不可访问）。\n挂载点变化 / 换电脑后可手动指认它现在的位置来修复（不会丢失观看记录）。是否现在指认？`;
}

export interface ScanSums {
  added: number;
  updated: number;
  missing: number;
  replaced: number;
}

export function hasChanges(sums: ScanSums): boolean {
  return sums.added > 0 || sums.updated > 0 || sums.missing > 0 || sums.replaced > 0;
}

export function autoScanNotice(sums: ScanSums, offline: number): string {
  let text = `自动增量扫描：新增 ${sums.added}、更新 ${sums.updated}`;
  if (sums.missing > 0) text += `、丢失 ${sums.missing}`;
  if (sums.replaced > 0) text += `、洗版 ${sums.replaced}`;
  if (offline > 0) text += `（${offline} 个库根离线，已跳过）`;
  return text;
}

export function manualScanNotice(summary: ScanSummary): string {
  let text = `扫描完成：新增 ${summary.added}、更新 ${summary.updated}、未变 ${summary.unchanged}、丢失 ${summary.missing}`;
  if (summary.replaced > 0) text += `、洗版 ${summary.replaced}`;
  if (summary.errors > 0) text += `、跳过 ${summary.errors}`;
  return text;
}

export function replacedCleanupMessage(items: readonly ReplacedItem[]): string {
  const preview = items
    .slice(0, REPLACED_PREVIEW_LIMIT)
    .map((item) => `· ${item.title}：${item.relativePath}`)
    .join("\n");
  const more = items.length > REPLACED_PREVIEW_LIMIT ? `\n…等共 ${items.length} 个` : "";
  return (
    `检测到 ${items.length} 个疑似被洗版顶替的旧版本（新版本已入库、旧文件已从盘上消失）：\n\n` +
    `${preview}${more}\n\n` +
    "是否从索引中清理这些旧记录？仅删除失效的库内记录，不影响观看记录与收藏；磁盘上这些文件本就已不存在。"
  );
}

export function removeRootMessage(name: string): string {
  return `删除库根「${name}」？\n\n仅删除索引记录（不会删除磁盘上的视频文件）；只在此根的作品会一并清除，在其他库根仍有版本的作品保留。`;
}

/** The notice after a confirmed exclude or include; the error case is shown as it comes. */
export function exclusionNotice(
  event: Exclude<ExclusionsChangedEvent, { action: "error" }>,
): string {
  if (event.action === "exclude") {
    return event.removed > 0
      ? `已不再刮削「${event.name}」，从索引移除 ${event.removed} 条记录（磁盘文件保留）。`
      : `已不再刮削「${event.name}」（其下暂无已入库记录）。`;
  }
  return event.added > 0
    ? `已重新纳入「${event.name}」，本次扫描新增 ${event.added} 个文件。`
    : `已重新纳入「${event.name}」（暂无新增文件）。`;
}

/** The progress strip's line for the last lookup; empty for a status it does not know. */
export function scrapeLine(progress: ScrapeProgress): string {
  switch (progress.status) {
    case "started":
      return `正在刮削《${progress.title}》…`;
    case "matched":
      return `刮到《${progress.title}》→ ${progress.matchedTitle ?? ""}`;
    case "notFound":
      return `《${progress.title}》未在 TMDB 找到，保留本地占位`;
    case "failed":
      return `《${progress.title}》刮削失败：${progress.error ?? "未知错误"}`;
    default:
      return "";
  }
}

export function scrapeCountsText(counters: ScrapeCounters): string {
  let text = `刮削：✓${counters.matched} 命中 · ${counters.notFound} 未匹配`;
  if (counters.failed > 0) text += ` · ⚠${counters.failed} 失败`;
  return text;
}

export function rescrapeNotice(summary: RescrapeSummary): string {
  if (summary.total === 0) return "没有需要重刮的未匹配作品。";
  let text = `重刮完成：共 ${summary.total}，匹配 ${summary.matched}`;
  if (summary.merged > 0) text += `、合并 ${summary.merged}`;
  text += `、未找到 ${summary.notFound}`;
  if (summary.failed > 0) text += `、失败 ${summary.failed}`;
  if (summary.skipped > 0) text += `、跳过 ${summary.skipped}`;
  if (summary.aborted) text += "（连续失败已提前停止，请检查网络 / 代理）";
  return text;
}

export const RESCRAPE_MESSAGE =
  "将对所有「未匹配」（刮削失败 / 纯本地占位）且未确认的作品重新联网刮削。\n\n" +
  "已「确认无误」或「重新匹配」过的作品不受影响；观看记录与收藏不会丢失。确定继续？";

export function batchResetMessage(count: number): string {
  return (
    `将把选中的 ${count} 张卡**打回未匹配**：清空它们刮到的在线信息（名称/简介/海报等），但保留观看记录、收藏与版本（卡片不会被删）。\n\n` +
    "已「确认无误 / 重新匹配」过的卡即便被选中也会跳过。重置后点「重刮未匹配项」即可用最新逻辑重新刮削。确定继续？"
  );
}

export function batchResetNotice(count: number): string {
  return count === 0
    ? "选中的卡没有可重置的（可能都已确认/锁定或本就未匹配）。"
    : `已把 ${count} 张卡重置为未匹配。现在点「重刮未匹配项」即可重新刮削。`;
}

export function deleteCardMessage(title: string): string {
  return [
    `仅从库中移除卡片《${title}》，包括它的版本记录、观看记录、收藏与匹配信息。`,
    "",
    "· 不会删除磁盘上的任何视频文件；",
    "· 默认会把这些文件加入「排除清单」，避免下次扫描又把它们扫回、重新生成这张卡；",
    "· 取消勾选则只删卡片——文件下次扫描可能被重新索引（适合想让它重新匹配的卡）；",
    "· 被排除的文件可在左侧库根树重新勾选恢复。",
  ].join("\n");
}

export function deleteCardNotice(title: string, excluded: boolean): string {
  return `已删除卡片《${title}》（磁盘文件未改动）` + (excluded ? "，并已将其文件加入排除清单。" : "。");
}
