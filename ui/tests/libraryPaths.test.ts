// The sidebar's pure rules: path containment, root badges and names, widths, and the checkbox
// state of a tree entry.
import { describe, expect, it } from "vitest";
import type { ScanExclusion } from "../src/backend/types";
import { exclusionState } from "../src/lib/exclusionState";
import { driveBadge, isSameOrDescendantPath, rootDisplayName } from "../src/lib/libraryPaths";
import { clampSidebarWidth, initialSidebarWidth } from "../src/lib/sidebarWidth";

describe("library paths", () => {
  it.each([
    ["A\\B", "A\\B", true],
    ["A\\B\\C", "A\\B", true],
    ["A\\B/C", "A\\B", true],
    ["A\\BC", "A\\B", false],
    ["a\\b", "A\\B", false],
    ["A", "A\\B", false],
  ])("%s lies at or below %s: %s", (path, base, expected) => {
    expect(isSameOrDescendantPath(path, base)).toBe(expected);
  });

  it.each([
    ["d:\\Movies", "D:"],
    ["E:", "E:"],
    ["\\\\server\\share", "··"],
    ["/media/me/Movies", "··"],
    ["", "··"],
  ])("badges %j as %j", (path, badge) => {
    expect(driveBadge(path)).toBe(badge);
  });

  it.each([
    [{ label: "电影", currentPath: "/media/me/Movies" }, "电影"],
    [{ label: "", currentPath: "/media/me/Movies/" }, "Movies"],
    [{ label: null, currentPath: "/media/me/Movies/" }, "Movies"],
    [{ label: null, currentPath: "/" }, "/"],
    [{ label: null, currentPath: "D:\\Movies\\" }, "Movies"],
    [{ label: null, currentPath: "D:\\" }, "D:"],
  ])("names %j %j", (root, name) => {
    expect(rootDisplayName(root)).toBe(name);
  });
});

describe("sidebar width", () => {
  it.each([
    ["100", 1280, 180],
    ["5000", 1280, 640],
    ["300.6", 1280, 301],
    ["abc", 1280, 288],
    ["0", 1280, 288],
    ["-5", 1280, 288],
    ["", 1280, 288],
    [null, 1280, 288],
    ["500", 300, 180],
  ])("starts from the stored %j on a %i px window at %i", (stored, windowWidth, width) => {
    expect(initialSidebarWidth(stored, windowWidth)).toBe(width);
  });

  it("keeps a drag between 180 and half the window", () => {
    expect(clampSidebarWidth(179.4, 1280)).toBe(180);
    expect(clampSidebarWidth(641, 1280)).toBe(640);
    expect(clampSidebarWidth(1000, 300)).toBe(180);
  });
});

describe("exclusion states", () => {
  const folder = (relativePath: string): ScanExclusion => ({ relativePath, isDir: true });
  const file = (relativePath: string): ScanExclusion => ({ relativePath, isDir: false });

  it.each([
    ["A\\B", true, [], "included"],
    ["A\\B", true, [folder("A\\B")], "excluded"],
    ["A\\BC", true, [folder("A\\B")], "included"],
    ["A\\B\\C", true, [folder("A\\B")], "parentExcluded"],
    ["A\\B/C", false, [folder("A\\B")], "parentExcluded"],
    ["A\\B", true, [file("A\\B\\x.mkv")], "partial"],
    ["A\\B", true, [folder("A\\B"), file("A\\B\\x.mkv")], "excluded"],
    ["A\\B\\x.mkv", false, [folder("A\\B"), file("A\\B\\x.mkv")], "excluded"],
    // A disc unit is excluded as a file: only its own path matches.
    ["A\\Disc", false, [file("A\\Disc")], "excluded"],
    ["A\\Disc\\BDMV", true, [file("A\\Disc")], "included"],
    ["A\\x.mkv", false, [file("A\\x.mkv\\y")], "included"],
  ])("%s (folder %s) under %j is %s", (path, isDir, exclusions, state) => {
    expect(exclusionState(path, isDir, exclusions)).toBe(state);
  });
});
