// The settings panel's drafts and how they become a configuration again, and the texts of its two
// publishing actions. A draft holds what its control holds (trimmed only when it is read back);
// settings the panel has no control for travel from the configuration it started from unchanged.

import type { AppConfig, WebSyncProgress, WebSyncResult } from "../backend/types";
import { fieldText, type FieldValue } from "./editDrafts";

export type SettingsTabKey = "player" | "scraper" | "web" | "backup";

export const SETTINGS_TABS: readonly { key: SettingsTabKey; label: string; icon: string }[] =
  Object.freeze([
    { key: "player", label: "播放器", icon: "▶" },
    { key: "scraper", label: "刮削（TMDB）", icon: "🎬" },
    { key: "web", label: "网页发布", icon: "🌐" },
    { key: "backup", label: "备份", icon: "🗄" },
  ]);

/**
 * How the help texts name the command that builds the website's shell into the site folder: that
 * build belongs to the website, not to this program, so they describe it instead of naming a script.
 */
export const WEB_SHELL_BUILD_COMMAND = "网页外壳的构建命令";

/** The delete limit stored when the field holds nothing usable. */
export const DEFAULT_MAX_DELETE = 100;

/** One draft per setting the panel shows, named after its configuration key. */
export interface SettingsDrafts {
  potplayerPath: string;
  tmdbApiKey: string;
  tmdbProxy: string;
  tmdbIncludeAdult: boolean;
  webSyncTarget: string;
  rclonePath: string;
  webDistDir: string;
  webSyncMaxDelete: FieldValue; // what the number field gives: a number, or text while unusable
}

export function draftsFromConfig(config: AppConfig): SettingsDrafts {
  return {
    potplayerPath: config.potplayerPath ?? "",
    tmdbApiKey: config.tmdbApiKey ?? "",
    tmdbProxy: config.tmdbProxy ?? "",
    tmdbIncludeAdult: config.tmdbIncludeAdult ?? false,
    webSyncTarget: config.webSyncTarget ?? "",
    rclonePath: config.rclonePath ?? "",
    webDistDir: config.webDistDir ?? "",
    webSyncMaxDelete: config.webSyncMaxDelete ?? DEFAULT_MAX_DELETE,
  };
}

// A text setting left blank means "use the default", which the configuration writes as null.
function optionalText(draft: string): string | null {
  const text = draft.trim();
  return text === "" ? null : text;
}

/**
 * The delete limit as stored: 0, an empty field or text that is no number give the default
 * (an emptied field is no request to delete nothing); otherwise the whole part, at least 1.
 */
export function maxDeleteOf(draft: FieldValue): number {
  const value = Number(fieldText(draft));
  if (value === 0 || Number.isNaN(value)) return DEFAULT_MAX_DELETE;
  return Math.max(1, Math.trunc(value));
}

/** `config` with the drafts in place of the settings the panel shows. */
export function buildConfigFromDrafts(config: AppConfig, drafts: SettingsDrafts): AppConfig {
  return {
    ...config,
    potplayerPath: optionalText(drafts.potplayerPath),
    tmdbApiKey: optionalText(drafts.tmdbApiKey),
    tmdbProxy: optionalText(drafts.tmdbProxy),
    tmdbIncludeAdult: drafts.tmdbIncludeAdult,
    webDistDir: optionalText(drafts.webDistDir),
    rclonePath: optionalText(drafts.rclonePath),
    webSyncTarget: optionalText(drafts.webSyncTarget),
    webSyncMaxDelete: maxDeleteOf(drafts.webSyncMaxDelete),
  };
}

export const MISSING_TARGET_MESSAGE = "请先填写 rclone 远端目标（如 corvana-vps:/var/www/corvana）。";

/** The two publishing actions: a full publish, or the website's shell alone. */
export interface PublishKind {
  shellOnly: boolean;
  title: string; // title of the question
  okLabel: string;
  startLine: string; // the progress line until the first event arrives
  question(target: string): string;
  resultText(result: WebSyncResult): string;
}

export const FULL_PUBLISH: PublishKind = Object.freeze({
  shellOnly: false,
  title: "发布网页版",
  okLabel: "发布",
  startLine: "准备发布…",
  question: (target: string) =>
    [
      "将把最新展示数据发布到远端：",
      target,
      "",
      "数据 / 图片会更新，已删除的作品也会从线上移除（受「删除上限」保护）。",
      "确定发布？",
    ].join("\n"),
  resultText: (result: WebSyncResult) =>
    `已发布到 ${result.target}：作品 ${result.mediaCount} / 影人 ${result.peopleCount}。` +
    (result.shellUploaded
      ? ""
      : `（本次未含 App 外壳，只更新了数据/图片，沿用远端已有外壳；首次发布请先 ${WEB_SHELL_BUILD_COMMAND} 再发一次。）`),
});

export const SHELL_UPDATE: PublishKind = Object.freeze({
  shellOnly: true,
  title: "仅更新网页界面",
  okLabel: "更新",
  startLine: "更新网页界面…",
  question: (target: string) =>
    [
      "将更新远端的网页界面（外壳）到：",
      target,
      "",
      "不改动线上数据 / 图片。",
      `（需已先在项目里跑过 ${WEB_SHELL_BUILD_COMMAND} 生成新外壳。）`,
      "确定更新？",
    ].join("\n"),
  resultText: (result: WebSyncResult) => `网页界面已更新到 ${result.target}。`,
});

/** The progress line for one event: the export's own message, each upload line marked. */
export function progressLineOf(progress: WebSyncProgress): string {
  return progress.phase === "generating" ? progress.message : `上传中：${progress.message}`;
}
