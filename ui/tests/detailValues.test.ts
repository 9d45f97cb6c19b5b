import { describe, expect, it } from "vitest";
import {
  isFallback,
  qualityTabsOf,
  ratingChip,
  seasonLabel,
  shownVersions,
  validQuality,
  versionsInEpisode,
  workRoleLine,
} from "../src/lib/detail";
import {
  EPISODE_DRAFT_MESSAGE,
  SEASON_FIELD_MESSAGE,
  fillSeasonOf,
  fillStartOf,
  numberFieldText,
  readDraft,
  versionsByFileName,
  type FieldValue,
} from "../src/lib/editDrafts";
import { searchYearOf } from "../src/lib/rematch";
import { firstKindWithChanges } from "../src/lib/scanChanges";
import { episode, episodeVersion, season, videoVersion } from "./support/detailRecords";

describe("quality tabs", () => {
  // 1080p (rank 3), no label (unknown, -1), 2160p (rank 4), spread over two episodes.
  const mixed = season(1, 1, [
    episode(11, 1, [episodeVersion(1, { qualityLabel: "1080p", qualityRank: 3 })]),
    episode(12, 2, [
      episodeVersion(2, { qualityLabel: null, qualityRank: null }),
      episodeVersion(3, { qualityLabel: "2160p", qualityRank: 4 }),
      episodeVersion(4, { qualityLabel: "1080p", qualityRank: 9 }),
    ]),
  ]);

  it("orders the season's qualities by the rank of the file that first brought them", () => {
    expect(qualityTabsOf(mixed).map((tab) => tab.label)).toEqual(["2160p", "1080p", "未知画质"]);
  });

  it("keeps equal ranks in the order first met and gives no tabs without a season", () => {
    const tied = season(1, 1, [
      episode(11, 1, [episodeVersion(1, { qualityLabel: "B", qualityRank: 2 })]),
      episode(12, 2, [episodeVersion(2, { qualityLabel: "A", qualityRank: 2 })]),
    ]);
    expect(qualityTabsOf(tied).map((tab) => tab.label)).toEqual(["B", "A"]);
    expect(qualityTabsOf(null)).toEqual([]);
  });

  it.each([
    { selected: null, expected: "2160p" },
    { selected: "1080p", expected: "1080p" },
    { selected: "720p", expected: "2160p" },
  ])("keeps a selected tab only while it exists ($selected)", ({ selected, expected }) => {
    expect(validQuality(qualityTabsOf(mixed), selected)).toBe(expected);
    expect(validQuality([], selected)).toBeNull();
  });

  it("shows the matching versions, else the best one with the fallback flag", () => {
    const only1080 = episode(21, 1, [episodeVersion(5, { qualityLabel: "1080p" })]);
    const two2160 = episode(22, 2, [
      episodeVersion(6, { qualityLabel: "2160p" }),
      episodeVersion(7, { qualityLabel: "1080p" }),
      episodeVersion(8, { qualityLabel: "2160p" }),
    ]);
    const none = episode(23, 3, []);
    expect(shownVersions(only1080, "2160p").map((v) => v.videoFileId)).toEqual([5]);
    expect(isFallback(only1080, "2160p")).toBe(true);
    expect(shownVersions(two2160, "2160p").map((v) => v.videoFileId)).toEqual([6, 8]);
    expect(isFallback(two2160, "2160p")).toBe(false);
    expect(shownVersions(none, "2160p")).toEqual([]);
    expect(isFallback(none, "2160p")).toBe(false);
    expect(isFallback(only1080, null)).toBe(false);
  });

  it("counts the versions already in a season's episode", () => {
    const seasons = [season(1, 1, [episode(11, 5, [episodeVersion(1), episodeVersion(2)])])];
    expect(versionsInEpisode(seasons, 1, 5)).toBe(2);
    expect(versionsInEpisode(seasons, 1, 6)).toBe(0);
    expect(versionsInEpisode(seasons, 2, 5)).toBe(0);
  });
});

describe("labels", () => {
  it.each([
    [0, "SP"],
    [1, "第 1 季"],
    [12, "第 12 季"],
  ])("season %i reads %s", (number, label) => {
    expect(seasonLabel(number)).toBe(label);
  });

  it.each([
    [7.25, "★7.3"],
    [8, "★8.0"],
    [0, null],
    [null, null],
  ])("rating %s gives %s", (vote, chip) => {
    expect(ratingChip(vote)).toBe(chip);
  });

  it.each([
    { creditTypes: ["writer", "director"], character: null, line: "导演 / 编剧" },
    { creditTypes: ["cast"], character: "陈永仁", line: "演员 · 饰 陈永仁" },
    { creditTypes: ["cast"], character: null, line: "演员" },
    { creditTypes: ["director", "cast"], character: "路人", line: "导演 / 演员 · 饰 路人" },
    { creditTypes: ["writer"], character: "旁白", line: "编剧" },
  ])("role line of $creditTypes with $character", ({ creditTypes, character, line }) => {
    expect(workRoleLine({ creditTypes, character })).toBe(line);
  });
});

describe("episode drafts", () => {
  it.each<{ season: FieldValue; episode: FieldValue; reading: unknown }>([
    { season: "", episode: "5", reading: { ok: true, season: 1, episode: 5 } },
    { season: 0, episode: "1", reading: { ok: true, season: 0, episode: 1 } },
    { season: " 2 ", episode: 5, reading: { ok: true, season: 2, episode: 5 } },
    { season: "05", episode: "3.0", reading: { ok: true, season: 5, episode: 3 } },
    { season: "", episode: "", reading: { ok: false, message: EPISODE_DRAFT_MESSAGE } },
    { season: "", episode: "-1", reading: { ok: false, message: EPISODE_DRAFT_MESSAGE } },
    { season: "", episode: "2.5", reading: { ok: false, message: EPISODE_DRAFT_MESSAGE } },
    { season: "", episode: "abc", reading: { ok: false, message: EPISODE_DRAFT_MESSAGE } },
    { season: "-2", episode: "3", reading: { ok: false, message: SEASON_FIELD_MESSAGE } },
    { season: "1.5", episode: "3", reading: { ok: false, message: SEASON_FIELD_MESSAGE } },
    { season: Number.NaN, episode: "3", reading: { ok: false, message: SEASON_FIELD_MESSAGE } },
  ])("season $season, episode $episode", ({ season: s, episode: e, reading }) => {
    expect(readDraft({ season: s, episode: e })).toEqual(reading);
  });

  it("reads a file without a draft as an empty episode", () => {
    expect(readDraft(undefined)).toEqual({ ok: false, message: EPISODE_DRAFT_MESSAGE });
  });

  it.each<[FieldValue, number | null]>([
    ["", 1],
    [null, 1],
    [1, 1],
    [" 4 ", 4],
    [0, 0],
    ["-1", null],
    ["1.5", null],
  ])("batch start %s gives %s", (start, expected) => {
    expect(fillStartOf(start)).toBe(expected);
  });

  it("writes the batch season only when one is given", () => {
    expect(fillSeasonOf("")).toBeNull();
    expect(fillSeasonOf(0)).toBe(0);
    expect(fillSeasonOf(" 2 ")).toBe(2);
  });

  it("treats text that is not a number as an empty move field", () => {
    expect(numberFieldText("abc")).toBe("");
    expect(numberFieldText(" 5 ")).toBe("5");
    expect(numberFieldText("-1")).toBe("-1");
  });

  it("orders files by name naturally, ignoring case and accents, paths standing in for names", () => {
    const files = [
      videoVersion(1, { fileName: "Show.E10.mkv" }),
      videoVersion(2, { fileName: "show.e2.mkv" }),
      videoVersion(3, { fileName: "Show.E1.mkv" }),
      videoVersion(4, { fileName: null, relativePath: "Shows\\Show.E3.mkv" }),
      videoVersion(5, { fileName: "Éclair 2.mkv" }),
      videoVersion(6, { fileName: "eclair 10.mkv" }),
    ];
    expect(versionsByFileName(files).map((file) => file.id)).toEqual([5, 6, 3, 2, 1, 4]);
  });
});

describe("search year", () => {
  it.each([
    ["2006", 2006],
    [" 2006年", 2006],
    ["1888", 1888],
    ["2100", 2100],
    ["1887", null],
    ["2101", null],
    ["abc", null],
    ["-5", null],
    ["", null],
    ["年2006", null],
  ])("%j gives %s", (text, year) => {
    expect(searchYearOf(text)).toBe(year);
  });
});

describe("scan change tabs", () => {
  it.each([
    [{ added: 0, updated: 0, missing: 3, replaced: 0 }, "missing"],
    [{ added: 0, updated: 0, missing: 0, replaced: 0 }, "added"],
    [{ added: 0, updated: 2, missing: 3, replaced: 1 }, "updated"],
    [{ added: 0, updated: 0, missing: 0, replaced: 4 }, "replaced"],
  ])("counts %o open on %s", (counts, kind) => {
    expect(firstKindWithChanges(counts)).toBe(kind);
  });
});
