import { describe, expect, it } from "vitest";
import type { AppConfig } from "../src/backend/types";
import type { FieldValue } from "../src/lib/editDrafts";
import {
  FULL_PUBLISH,
  SHELL_UPDATE,
  buildConfigFromDrafts,
  draftsFromConfig,
  progressLineOf,
} from "../src/lib/settings";

const stored: AppConfig = {
  potplayerPath: "/usr/bin/mpv",
  playerArgs: ["--fs", "--really-quiet"],
  tmdbApiKey: "key",
  tmdbLanguage: "ja-JP",
  tmdbProxy: null,
  tmdbIncludeAdult: true,
  webDistDir: null,
  rclonePath: null,
  webSyncTarget: "vps:/srv/site",
  webSyncMaxDelete: 40,
};

describe("buildConfigFromDrafts", () => {
  it.each<[FieldValue, number]>([
    [0, 100],
    ["", 100],
    ["  ", 100],
    [null, 100],
    ["abc", 100],
    [0.5, 1],
    [-0.5, 1],
    [-5, 1],
    [2.9, 2],
    ["2.9", 2],
    [250, 250],
  ])("reads the delete limit %j as %i", (draft, stored_) => {
    const drafts = { ...draftsFromConfig(stored), webSyncMaxDelete: draft };
    expect(buildConfigFromDrafts(stored, drafts).webSyncMaxDelete).toBe(stored_);
  });

  it("trims every text draft and stores a blank one as null", () => {
    const drafts = {
      ...draftsFromConfig(stored),
      potplayerPath: "  ",
      tmdbApiKey: "\u3000",
      tmdbProxy: " socks5://127.0.0.1:7891 ",
      webSyncTarget: "\tvps:/srv/site/ ",
      rclonePath: "",
      webDistDir: "\u00a0/opt/site\n",
      tmdbIncludeAdult: false,
    };
    expect(buildConfigFromDrafts(stored, drafts)).toEqual({
      ...stored,
      potplayerPath: null,
      tmdbApiKey: null,
      tmdbProxy: "socks5://127.0.0.1:7891",
      webSyncTarget: "vps:/srv/site/",
      rclonePath: null,
      webDistDir: "/opt/site",
      tmdbIncludeAdult: false,
    });
  });

  it("passes on the settings without a control, also ones it does not know", () => {
    const withExtra = { ...stored, futureSetting: [1, 2] } as AppConfig;
    const built = buildConfigFromDrafts(withExtra, draftsFromConfig(withExtra));
    expect(built.playerArgs).toBe(withExtra.playerArgs);
    expect(built.tmdbLanguage).toBe("ja-JP");
    expect((built as unknown as Record<string, unknown>).futureSetting).toEqual([1, 2]);
    expect(Object.keys(built).slice(0, 10)).toEqual(Object.keys(stored));
  });

  it("starts the drafts from null settings as empty text", () => {
    expect(draftsFromConfig({ ...stored, potplayerPath: null, webSyncTarget: null })).toMatchObject({
      potplayerPath: "",
      webSyncTarget: "",
      webSyncMaxDelete: 40,
    });
  });
});

describe("publishing texts", () => {
  const result = {
    target: "vps:/srv/site",
    webDist: "/opt/site",
    mediaCount: 12,
    peopleCount: 340,
    shellUploaded: true,
    lastStats: "",
  };

  it("adds the note about the missing shell only when the shell was not uploaded", () => {
    expect(FULL_PUBLISH.resultText(result)).toBe("已发布到 vps:/srv/site：作品 12 / 影人 340。");
    expect(FULL_PUBLISH.resultText({ ...result, shellUploaded: false })).toBe(
      "已发布到 vps:/srv/site：作品 12 / 影人 340。（本次未含 App 外壳，只更新了数据/图片，沿用远端已有外壳；首次发布请先 网页外壳的构建命令 再发一次。）",
    );
    expect(SHELL_UPDATE.resultText({ ...result, shellUploaded: false })).toBe(
      "网页界面已更新到 vps:/srv/site。",
    );
  });

  it.each([
    ["generating", "正在生成网页数据…", "正在生成网页数据…"],
    ["uploading", "同步数据…", "上传中：同步数据…"],
    ["uploading", "", "上传中："],
  ] as const)("shows a %s event %j as %j", (phase, message, line) => {
    expect(progressLineOf({ phase, message })).toBe(line);
  });
});
