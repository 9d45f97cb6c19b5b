import { describe, expect, it, vi } from "vitest";
import {
  countryLabel,
  creditRoles,
  departmentLabel,
  formatDuration,
  formatFileSize,
  isDiscUnitContainer,
  mediaTypeLabel,
  parseJsonStringArray,
  titleHue,
  titleInitial,
  versionLabel,
} from "../src/lib/display";

describe("formatFileSize", () => {
  it.each([
    [null, "—"],
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1_048_575, "1024.0 KB"],
    [1_048_576, "1.0 MB"],
    [4 * 1024 ** 3, "4.0 GB"],
    [1024 ** 4, "1.0 TB"],
    [5 * 1024 ** 5, "5120.0 TB"],
  ])("%j gives %j", (bytes, text) => {
    expect(formatFileSize(bytes)).toBe(text);
  });
});

describe("formatDuration", () => {
  it.each([
    [null, "—"],
    [0, "—"],
    [-5, "—"],
    [29_999, "0分"],
    [30_000, "1分"],
    [(59 * 60 + 29) * 1000, "59分"],
    [3_570_000, "1小时0分"],
    [3_600_000, "1小时0分"],
    [5_400_000, "1小时30分"],
    [(25 * 60 + 7) * 60_000, "25小时7分"],
  ])("%j ms gives %j", (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });
});

describe("parseJsonStringArray", () => {
  it.each([
    [null, []],
    ["", []],
    ['["剧情","犯罪"]', ["剧情", "犯罪"]],
    ["[1,2]", ["1", "2"]],
    ["[1.5,\"US\"]", ["1.5", "US"]],
    ['{"a":1}', []],
    ["drama", []],
    ['["unclosed"', []],
    ['"US"', []],
  ])("%j gives %j", (text, list) => {
    expect(parseJsonStringArray(text)).toEqual(list);
  });
});

describe("isDiscUnitContainer", () => {
  it.each([
    ["iso", true],
    ["bdmv", true],
    ["dvd", true],
    ["ISO", false],
    ["mkv", false],
    [null, false],
  ])("%j is %j", (container, expected) => {
    expect(isDiscUnitContainer(container)).toBe(expected);
  });
});

describe("countryLabel", () => {
  it.each([
    ["us", "美国"],
    ["US", "美国"],
    ["United States of America", "美国"],
    [" Japan ", "日本"],
    ["Hong Kong", "香港"],
    ["hk", "香港"],
    ["HK", "香港"],
    ["Taiwan", "台湾"],
    ["Macau", "澳门"],
    ["Macao", "澳门"],
    ["japan", "japan"],
    ["United  Kingdom", "United  Kingdom"],
    [" Atlantis ", "Atlantis"],
    ["constructor", "constructor"],
    ["   ", "   "],
    ["", ""],
  ])("%j gives %j", (country, label) => {
    expect(countryLabel(country)).toBe(label);
  });

  it("gives the code for a region the platform does not name", () => {
    expect(countryLabel("QX")).toBe("QX");
  });

  it("gives the trimmed text when the platform has no region names", async () => {
    vi.resetModules();
    vi.stubGlobal("Intl", { ...Intl, DisplayNames: undefined });
    try {
      const fresh = await import("../src/lib/display");
      expect(fresh.countryLabel(" Japan ")).toBe("Japan");
      expect(fresh.countryLabel("us")).toBe("us");
      expect(fresh.countryLabel("hk")).toBe("香港");
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe("titleHue", () => {
  it.each([
    ["A", 65],
    ["AB", 281],
    ["你好", 149],
    // U+1F3AC counts as one character whose first UTF-16 unit is 0xD83C.
    ["🎬", 0xd83c % 360],
    ["A🎬", (65 * 31 + 0xd83c) % 360],
    ["", 0],
    [null, 0],
  ])("%j gives %j", (title, hue) => {
    expect(titleHue(title)).toBe(hue);
  });
});

describe("titleInitial", () => {
  it.each([
    ["  Heat", "H"],
    ["盗火线", "盗"],
    ["🎬 片名", "🎬"],
    ["", "?"],
    ["   ", "?"],
    [null, "?"],
  ])("%j gives %j", (text, initial) => {
    expect(titleInitial(text)).toBe(initial);
  });
});

describe("versionLabel", () => {
  it.each([
    [{ qualityLabel: "2160p", width: 3840, height: 2160 }, "2160p"],
    [{ qualityLabel: "", width: 3840, height: 2160 }, "3840×2160"],
    [{ qualityLabel: null, width: 1920, height: 1080 }, "1920×1080"],
    [{ qualityLabel: null, width: 0, height: 2160 }, "—"],
    [{ qualityLabel: null, width: 3840, height: null }, "—"],
  ])("%j gives %j", (version, label) => {
    expect(versionLabel(version)).toBe(label);
  });
});

describe("label tables", () => {
  it.each([
    ["movie", "电影"],
    ["tv", "剧集"],
    ["concert", "演唱会"],
    ["short", "short"],
    ["toString", "toString"],
  ])("media type %j is %j", (type, label) => {
    expect(mediaTypeLabel(type)).toBe(label);
  });

  it.each([
    [["cast", "director", "writer"], "导演 / 编剧 / 演员"],
    [["writer", "cast", "director"], "导演 / 编剧 / 演员"],
    [["cast", "producer"], "producer / 演员"],
    [["cast"], "演员"],
    [[], ""],
  ])("credit types %j are %j", (types, text) => {
    expect(creditRoles(types)).toBe(text);
  });

  it("leaves the caller's list of credit types unsorted", () => {
    const types = ["cast", "director"];
    creditRoles(types);
    expect(types).toEqual(["cast", "director"]);
  });

  it.each([
    ["Directing", "导演"],
    ["Visual Effects", "视觉特效"],
    ["Lighting", "Lighting"],
    ["", null],
    [null, null],
  ])("department %j is %j", (department, label) => {
    expect(departmentLabel(department)).toBe(label);
  });
});
