// Small builders of the backend's records for the walls, the sidebar and the page shell's
// tests: every key present, overrides on top.
import type {
  DirChild,
  LibraryRoot,
  MediaWallItem,
  PeopleWallItem,
  ScanSummary,
} from "../../src/backend/types";
import { wallItem } from "./detailRecords";

export { wallItem };

export function wallItems(count: number): MediaWallItem[] {
  return Array.from({ length: count }, (_, index) => wallItem(index));
}

export function person(id: number, overrides: Partial<PeopleWallItem> = {}): PeopleWallItem {
  return {
    id,
    name: `影人 ${id}`,
    originalName: null,
    profilePath: null,
    workCount: 1,
    creditTypes: ["cast"],
    ...overrides,
  };
}

export function root(id: number, overrides: Partial<LibraryRoot> = {}): LibraryRoot {
  return {
    id,
    rootUuid: `uuid-${id}`,
    label: null,
    currentPath: `/media/disk${id}/Movies`,
    volumeSerial: "ABCD-1234",
    lastSeenAt: null,
    ...overrides,
  };
}

export function summary(overrides: Partial<ScanSummary> = {}): ScanSummary {
  return {
    scanStartedAt: "2026-01-01T00:00:00Z",
    scanned: 0,
    added: 0,
    updated: 0,
    unchanged: 0,
    missing: 0,
    replaced: 0,
    replacedItems: [],
    errors: 0,
    ...overrides,
  };
}

export function dirChild(relativePath: string, overrides: Partial<DirChild> = {}): DirChild {
  const name = relativePath.split("\\").pop() ?? relativePath;
  return {
    name,
    relativePath,
    isDir: true,
    isDiscUnit: false,
    isVideo: false,
    excluded: false,
    ...overrides,
  };
}
