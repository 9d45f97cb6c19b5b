// The page shell's texts that hold values, rule by rule.
import { describe, expect, it } from "vitest";
import type { RescrapeSummary, ScrapeProgress } from "../src/backend/types";
import { autoScanNotice, rescrapeNotice, rootName, scrapeCountsText, scrapeLine } from "../src/app/texts";

describe("page shell texts", () => {
  it.each([
    [{ title: "英雄", status: "started", matchedTitle: null, error: null }, "正在刮削《英雄》…"],
    [{ title: "英雄", status: "matched", matchedTitle: "英雄", error: null }, "刮到《英雄》→ 英雄"],
    [{ title: "英雄", status: "matched", matchedTitle: null, error: null }, "刮到《英雄》→ "],
    [{ title: "x", status: "notFound", matchedTitle: null, error: null }, "《x》未在 TMDB 找到，保留本地占位"],
    [{ title: "x", status: "failed", matchedTitle: null, error: "timed out" }, "《x》刮削失败：timed out"],
    [{ title: "x", status: "queued", matchedTitle: null, error: null }, ""],
  ] as [ScrapeProgress, string][])("shows lookup %j as %j", (progress, line) => {
    expect(scrapeLine(progress)).toBe(line);
  });

  it.each([
    [{ matched: 3, notFound: 1, failed: 0 }, "刮削：✓3 命中 · 1 未匹配"],
    [{ matched: 0, notFound: 0, failed: 2 }, "刮削：✓0 命中 · 0 未匹配 · ⚠2 失败"],
  ])("counts lookups %j as %j", (counters, text) => {
    expect(scrapeCountsText(counters)).toBe(text);
  });

  it.each([
    [{ added: 0, updated: 3, missing: 0, replaced: 0 }, 0, "自动增量扫描：新增 0、更新 3"],
    [{ added: 1, updated: 0, missing: 2, replaced: 3 }, 2, "自动增量扫描：新增 1、更新 0、丢失 2、洗版 3（2 个库根离线，已跳过）"],
  ])("sums scans %j with %i roots offline", (sums, offline, text) => {
    expect(autoScanNotice(sums, offline)).toBe(text);
  });

  const rescrape = (overrides: Partial<RescrapeSummary>): RescrapeSummary => ({
    total: 5, matched: 2, merged: 0, notFound: 3, failed: 0, skipped: 0, aborted: false, ...overrides,
  });
  it.each([
    [rescrape({ total: 0, matched: 0, notFound: 0 }), "没有需要重刮的未匹配作品。"],
    [rescrape({}), "重刮完成：共 5，匹配 2、未找到 3"],
    [rescrape({ notFound: 0 }), "重刮完成：共 5，匹配 2、未找到 0"],
  ])("reports re-scrape %j", (summary, text) => {
    expect(rescrapeNotice(summary)).toBe(text);
  });

  it("names a root by its label, else its whole path", () => {
    expect(rootName({ label: "电影", currentPath: "/media/a" })).toBe("电影");
    expect(rootName({ label: null, currentPath: "/media/a/Movies/" })).toBe("/media/a/Movies/");
  });
});
