// The page's only road to the backend: `backendApi` (one method per command), the three progress
// events with one subscription function each, the two native pickers and `imageUrl`.
// Components call these and never name a command or an event themselves. Everything goes through
// the installed transport (transport.ts); this module keeps no state and adds no caching, retry,
// time-out or translation of errors: a failed command rejects with the backend's text unchanged.

import { currentTransport } from "./transport";
import type {
  AppConfig,
  ApplyMatchOutcome,
  CountryCount,
  DeleteFileResult,
  DeleteSeasonResult,
  DirChild,
  LibraryRoot,
  MediaCredit,
  MediaDetail,
  MediaQuery,
  MediaWallItem,
  MoveFileResult,
  PeopleQuery,
  PeopleWallItem,
  PersonDetail,
  RescrapeSummary,
  ResplitResult,
  RootResolution,
  ScanChange,
  ScanChangeKind,
  ScanExclusion,
  ScanProgress,
  ScanSummary,
  ScrapeProgress,
  TmdbCandidate,
  VideoFileRow,
  WebSyncProgress,
  WebSyncResult,
} from "./types";

export const SCAN_PROGRESS_EVENT = "scan://progress";
export const SCRAPE_PROGRESS_EVENT = "scrape://progress";
export const WEB_SYNC_PROGRESS_EVENT = "web-sync://progress";

/** Where the desktop shell's web view serves the "corvana" image scheme. */
const IMAGE_URL_BASE = "corvana://localhost/";

async function send<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return (await currentTransport().invoke(command, args)) as T;
}

export const backendApi = Object.freeze({
  getConfig: () => send<AppConfig>("get_config"),
  setConfig: (config: AppConfig) => send<null>("set_config", { config }),
  listLibraryRoots: () => send<LibraryRoot[]>("list_library_roots"),
  addLibraryRoot: (path: string, label: string | null) =>
    send<LibraryRoot>("add_library_root", { path, label }),
  removeLibraryRoot: (rootId: number) => send<null>("remove_library_root", { rootId }),
  resolveLibraryRoots: () => send<RootResolution[]>("resolve_library_roots"),
  relocateLibraryRoot: (rootId: number, newPath: string) =>
    send<LibraryRoot>("relocate_library_root", { rootId, newPath }),
  exportBackup: (destDir: string, includeImages: boolean) =>
    send<string>("export_backup", { destDir, includeImages }),
  syncWebsite: () => send<WebSyncResult>("sync_website", { shellOnly: false }),
  updateWebShell: () => send<WebSyncResult>("sync_website", { shellOnly: true }),
  getExeDir: () => send<string>("get_exe_dir"),
  revealPath: (path: string) => send<null>("reveal_path", { path }),
  listVideoFiles: (rootId: number) => send<VideoFileRow[]>("list_video_files", { rootId }),
  listDirChildren: (rootId: number, relativePath: string | null) =>
    send<DirChild[]>("list_dir_children", { rootId, relativePath }),
  listExclusions: (rootId: number) => send<ScanExclusion[]>("list_exclusions", { rootId }),
  excludePath: (rootId: number, relativePath: string, isDir: boolean) =>
    send<number>("exclude_path", { rootId, relativePath, isDir }),
  includePath: (rootId: number, relativePath: string, isDir: boolean) =>
    send<ScanSummary>("include_path", { rootId, relativePath, isDir }),
  listMediaItems: (query: MediaQuery) => send<MediaWallItem[]>("list_media_items", { query }),
  listMediaTypes: () => send<string[]>("list_media_types"),
  listCountries: () => send<CountryCount[]>("list_countries"),
  getMediaDetail: (mediaItemId: number) => send<MediaDetail>("get_media_detail", { mediaItemId }),
  getMediaCredits: (mediaItemId: number) =>
    send<MediaCredit[]>("get_media_credits", { mediaItemId }),
  getPersonDetail: (personId: number) => send<PersonDetail>("get_person_detail", { personId }),
  listPeople: (query: PeopleQuery) => send<PeopleWallItem[]>("list_people", { query }),
  playFile: (videoFileId: number) => send<null>("play_file", { videoFileId }),
  playMediaItem: (mediaItemId: number) => send<null>("play_media_item", { mediaItemId }),
  playEpisode: (episodeId: number) => send<null>("play_episode", { episodeId }),
  revealVideoFile: (videoFileId: number) => send<null>("reveal_video_file", { videoFileId }),
  openInFolder: (videoFileId: number) => send<null>("open_in_folder", { videoFileId }),
  cleanupReplacedFiles: (videoFileIds: number[]) =>
    send<number>("cleanup_replaced_files", { videoFileIds }),
  scanLibrary: (rootId: number) => send<ScanSummary>("scan_library", { rootId }),
  scanLibraryIfOnline: (rootId: number) =>
    send<ScanSummary | null>("scan_library_if_online", { rootId }),
  listScanChanges: (
    since: string,
    kind: ScanChangeKind,
    onlyUnmatched: boolean,
    limit: number,
    offset: number,
  ) => send<ScanChange[]>("list_scan_changes", { since, kind, onlyUnmatched, limit, offset }),
  countScanChanges: (since: string, kind: ScanChangeKind, onlyUnmatched: boolean) =>
    send<number>("count_scan_changes", { since, kind, onlyUnmatched }),
  clearIndex: () => send<null>("clear_index"),
  searchTmdbCandidates: (query: string, year: number | null = null) =>
    send<TmdbCandidate[]>("search_tmdb_candidates", { query, year }),
  lookupTmdbById: (input: string) => send<TmdbCandidate[]>("lookup_tmdb_by_id", { input }),
  applyTmdbMatch: (mediaItemId: number, tmdbId: number, mediaType: string) =>
    send<ApplyMatchOutcome>("apply_tmdb_match", { mediaItemId, tmdbId, mediaType }),
  mergeMediaInto: (fromId: number, intoId: number) =>
    send<null>("merge_media_into", { fromId, intoId }),
  createMediaFromTmdb: (tmdbId: number, mediaType: string, title: string) =>
    send<number>("create_media_from_tmdb", { tmdbId, mediaType, title }),
  rescrapeUnmatched: () => send<RescrapeSummary>("rescrape_unmatched"),
  resetUnconfirmedMatches: () => send<number>("reset_unconfirmed_matches"),
  resetMatchesToUnmatched: (mediaItemIds: number[]) =>
    send<number>("reset_matches_to_unmatched", { mediaItemIds }),
  setMediaConfirmed: (mediaItemId: number, confirmed: boolean) =>
    send<null>("set_media_confirmed", { mediaItemId, confirmed }),
  deleteMediaItem: (mediaItemId: number, excludeFiles: boolean) =>
    send<null>("delete_media_item", { mediaItemId, excludeFiles }),
  setFileEpisode: (videoFileId: number, season: number, episode: number) =>
    send<number>("set_file_episode", { videoFileId, season, episode }),
  deleteVideoFile: (videoFileId: number) =>
    send<DeleteFileResult>("delete_video_file", { videoFileId }),
  moveVideoFile: (
    videoFileId: number,
    targetMediaId: number,
    season: number | null,
    episode: number | null,
  ) => send<MoveFileResult>("move_video_file", { videoFileId, targetMediaId, season, episode }),
  setMediaEpisodic: (mediaItemId: number, episodic: boolean) =>
    send<null>("set_media_episodic", { mediaItemId, episodic }),
  resplitEpisodesByFilename: (mediaItemId: number) =>
    send<ResplitResult>("resplit_episodes_by_filename", { mediaItemId }),
  deleteSeason: (mediaItemId: number, seasonId: number) =>
    send<DeleteSeasonResult>("delete_season", { mediaItemId, seasonId }),
});

export type BackendApi = typeof backendApi;

/** Stops a subscription: the page drops the listener and the shell stops delivering it. */
export type Unsubscribe = () => void;

async function subscribe<T>(event: string, callback: (payload: T) => void): Promise<Unsubscribe> {
  const transport = currentTransport();
  let active = true;
  const listenerId = await transport.listen(event, (payload) => {
    // A payload already queued when the caller unsubscribed is dropped here.
    if (active) callback(payload as T);
  });
  return () => {
    if (!active) return;
    active = false;
    transport.unlisten(event, listenerId);
  };
}

export function onScanProgress(callback: (progress: ScanProgress) => void): Promise<Unsubscribe> {
  return subscribe(SCAN_PROGRESS_EVENT, callback);
}

export function onScrapeProgress(
  callback: (progress: ScrapeProgress) => void,
): Promise<Unsubscribe> {
  return subscribe(SCRAPE_PROGRESS_EVENT, callback);
}

export function onWebSyncProgress(
  callback: (progress: WebSyncProgress) => void,
): Promise<Unsubscribe> {
  return subscribe(WEB_SYNC_PROGRESS_EVENT, callback);
}

// Any answer but a single text (null, a list, nothing) is a cancel.
function singlePath(answer: unknown): string | null {
  return typeof answer === "string" ? answer : null;
}

/** The native picker for one folder; null when the user cancels. */
export async function pickDirectory(
  defaultPath?: string | null,
  title = "选择媒体库目录",
): Promise<string | null> {
  const answer = await currentTransport().openPicker({
    directory: true,
    title,
    defaultPath: defaultPath ?? null,
    filters: [],
  });
  return singlePath(answer);
}

/**
 * The native picker for one existing file; null when the user cancels. Programs on Linux carry
 * no extension, so every file is offered.
 */
export async function pickExecutable(title = "选择可执行文件"): Promise<string | null> {
  const answer = await currentTransport().openPicker({
    directory: false,
    title,
    defaultPath: null,
    filters: [],
  });
  return singlePath(answer);
}

/** The address under which the web view loads a stored image path; null for no image. */
export function imageUrl(path: string | null | undefined): string | null {
  if (!path) return null;
  return IMAGE_URL_BASE + path.replace(/^\/+/, "");
}
