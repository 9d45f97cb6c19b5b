// The page's one long-lived state, held by `App`: roots, the two walls with their queries, the
// settings, the progress of scans and lookups, the notice, the stack of detail views, and the
// wall actions' selection, card menu and rematch target. Every list is replaced whole.

import { reactive } from "vue";
import type {
  AppConfig,
  CountryCount,
  LibraryRoot,
  MediaQuery,
  MediaWallItem,
  PeopleQuery,
  PeopleWallItem,
  ScanProgress,
  ScrapeProgress,
} from "../backend/types";
import type { CardMenuState } from "../lib/pageEvents";

/** How many replaced versions the clean-up question lists by name. */
export const REPLACED_PREVIEW_LIMIT = 8;
/** Quiet time after the last change of the wall's query before the wall loads. */
export const MEDIA_QUERY_DEBOUNCE_MS = 250;

/** What a scan changed, for the scan changes dialog: its start time and four counts. */
export interface ScanChangesRef {
  since: string;
  added: number;
  updated: number;
  missing: number;
  replaced: number;
}

export interface Notice {
  text: string; // shown as plain text
  kind: "info" | "error";
  scan?: ScanChangesRef; // gives the notice a "查看明细" button
}

export interface ScrapeCounters {
  matched: number;
  notFound: number;
  failed: number;
}

export type NavEntry =
  | { kind: "media"; id: number; refresh: number } // `refresh` reloads the open view when it rises
  | { kind: "person"; id: number };

/** The work whose match is being corrected by hand. */
export interface RematchTarget {
  id: number;
  title: string | null;
  year: number | null;
}

export type WallTab = "media" | "people";

export interface AppState {
  roots: LibraryRoot[];
  selectedRootId: number | null; // null is "全部文件"
  wallItems: MediaWallItem[];
  wallLoading: boolean;
  mediaTypes: string[];
  countries: CountryCount[];
  query: MediaQuery;
  config: AppConfig;
  busy: boolean; // a scan, the re-scrape or a batch reset runs
  rescraping: boolean;
  lastScanProgress: ScanProgress | null;
  lastScrapeProgress: ScrapeProgress | null;
  scrapeCounters: ScrapeCounters;
  settingsOpen: boolean;
  navStack: NavEntry[]; // last entry on top
  tab: WallTab;
  people: PeopleWallItem[];
  peopleLoading: boolean;
  peopleQuery: PeopleQuery;
  notice: Notice | null;
  openScanChanges: ScanChangesRef | null;
  selectionMode: boolean;
  selectedIds: number[]; // in the order picked
  cardMenu: CardMenuState | null;
  rematchTarget: RematchTarget | null;
}

/**
 * The settings the page assumes until "get_config" answers. The player's arguments start empty,
 * as the settings file's own default on this platform, so that saving after a failed read never
 * writes another platform's player switch.
 */
export function initialConfig(): AppConfig {
  return {
    potplayerPath: null,
    playerArgs: [],
    tmdbApiKey: null,
    tmdbLanguage: "zh-CN",
    tmdbProxy: null,
    tmdbIncludeAdult: false,
    webDistDir: null,
    rclonePath: null,
    webSyncTarget: null,
    webSyncMaxDelete: 100,
  };
}

export function createAppState(): AppState {
  return reactive<AppState>({
    roots: [],
    selectedRootId: null,
    wallItems: [],
    wallLoading: false,
    mediaTypes: [],
    countries: [],
    // No `country` key until the toolbar first sets one.
    query: { search: null, mediaType: null, unmatched: null, sort: "title", order: "asc" },
    config: initialConfig(),
    busy: false,
    rescraping: false,
    lastScanProgress: null,
    lastScrapeProgress: null,
    scrapeCounters: { matched: 0, notFound: 0, failed: 0 },
    settingsOpen: false,
    navStack: [],
    tab: "media",
    people: [],
    peopleLoading: false,
    peopleQuery: { search: null, role: null },
    notice: null,
    openScanChanges: null,
    selectionMode: false,
    selectedIds: [],
    cardMenu: null,
    rematchTarget: null,
  });
}
