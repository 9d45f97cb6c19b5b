// The JSON records that the backend's commands take and answer, and the payloads of its three
// progress events, as the page sees them. Ids are JSON numbers; an absent value is null.

/** The settings of config.json. */
export interface AppConfig {
  potplayerPath: string | null; // the player program; null means find it
  playerArgs: string[]; // arguments placed after the video path
  tmdbApiKey: string | null; // metadata-service credential; blank means no online lookups
  tmdbLanguage: string; // language of fetched metadata, "zh-CN" by default
  tmdbProxy: string | null; // proxy of the metadata client
  tmdbIncludeAdult: boolean; // automatic lookups include adult titles
  webDistDir: string | null; // site folder; blank means "web-dist" beside the executable
  rclonePath: string | null; // rclone program; blank means "rclone"
  webSyncTarget: string | null; // rclone destination, remote:path
  webSyncMaxDelete: number; // delete limit of the publishing data step
}

export interface LibraryRoot {
  id: number; // the root's row id
  rootUuid: string; // UUID written into the root's marker file
  label: string | null; // a name the user gave the root
  currentPath: string; // absolute path as last known
  volumeSerial: string | null; // "XXXX-XXXX" of the root's volume
  lastSeenAt: string | null; // RFC 3339 time the root was last found
}

export type ResolveOutcome =
  | { kind: "unchanged" }
  | { kind: "relocated"; path: string }
  | { kind: "volumeSerialCandidate"; path: string }
  | { kind: "notFound" };

export interface RootResolution {
  root: LibraryRoot; // the root as now stored
  outcome: ResolveOutcome; // what the check found
}

export interface ScanExclusion {
  relativePath: string; // path relative to the root folder, never empty
  isDir: boolean; // a folder exclusion covering everything below it
}

export interface DirChild {
  name: string; // file or folder name
  relativePath: string; // path relative to the root, "\" separators
  isDir: boolean; // a folder that is not a disc unit
  isDiscUnit: boolean; // a folder holding BDMV or VIDEO_TS
  isVideo: boolean; // a file with a video extension
  excluded: boolean; // exactly one of the root's exclusions
}

export type MediaSort = "title" | "year" | "quality" | "addedAt";
export type SortOrder = "asc" | "desc";

/** The poster wall's query; every key may be absent. */
export interface MediaQuery {
  search?: string | null; // title substring; null lists all
  mediaType?: string | null; // exact media type
  unmatched?: boolean | null; // true: without metadata id; false: with one
  country?: string | null; // production-country code
  sort?: MediaSort; // "title" when absent
  order?: SortOrder; // "asc" when absent
}

export interface PeopleQuery {
  search: string | null; // name substring, trimmed
  role: string | null; // "director", "writer" or "cast"; null takes every credit
}

export interface MediaWallItem {
  id: number; // the work's id
  title: string;
  originalTitle: string | null;
  englishTitle: string | null;
  year: number | null;
  mediaType: string; // "movie" or "tv"
  isEpisodic: boolean; // at least one episode exists
  posterPath: string | null; // relative to the data directory
  versionCount: number; // active video files
  maxQualityRank: number | null; // best quality rank among them
  watched: boolean;
  unmatched: boolean; // no metadata-service id
  addedAt: string | null; // RFC 3339 UTC
  productionCountries: string | null; // JSON text of an array of codes
}

export interface CountryCount {
  code: string; // a production-country code
  count: number; // works holding it
}

export interface VideoVersion {
  id: number; // the video file's id
  relativePath: string; // below its library root, "\" separators
  fileName: string | null;
  fileSize: number | null; // bytes
  container: string | null;
  durationMs: number | null;
  width: number | null;
  height: number | null;
  qualityLabel: string | null;
  qualityRank: number | null;
  videoCodec: string | null;
  hdrFormat: string | null;
  bitrate: number | null;
  audioTracks: string | null; // JSON text of [{codec, channels, lang}]
  subtitleTracks: string | null; // JSON text of [{codec, lang}]
  bindingLocked: boolean; // work or episode set by hand
}

export interface EpisodeVersion {
  videoFileId: number;
  qualityLabel: string | null;
  qualityRank: number | null;
  hdrFormat: string | null;
  container: string | null;
  bindingLocked: boolean;
}

export interface EpisodeDetail {
  id: number;
  episodeNumber: number;
  title: string | null;
  overview: string | null;
  airDate: string | null;
  runtime: number | null; // minutes
  stillPath: string | null;
  watched: boolean;
  resumePositionMs: number; // 0 without play state
  versions: EpisodeVersion[];
}

export interface SeasonDetail {
  id: number;
  seasonNumber: number; // 0 is the specials season
  airDate: string | null;
  overview: string | null;
  posterPath: string | null;
  episodes: EpisodeDetail[];
}

export interface MediaDetail {
  id: number;
  tmdbId: number | null; // null for a work never matched
  title: string;
  originalTitle: string | null;
  englishTitle: string | null;
  year: number | null;
  mediaType: string;
  isEpisodic: boolean; // a season holds an episode
  overview: string | null;
  posterPath: string | null;
  voteAverage: number | null;
  runtime: number | null; // minutes
  genres: string | null; // JSON text of an array of names
  productionCountries: string | null; // JSON text of an array of codes
  metadataLocked: boolean; // confirmed or matched by hand
  versions: VideoVersion[]; // files bound to no episode
  seasons: SeasonDetail[];
}

export interface MediaCredit {
  personId: number;
  tmdbId: number | null;
  name: string;
  originalName: string | null;
  profilePath: string | null;
  creditType: string; // "director", "writer" or "cast"
  character: string | null; // the role played
  sortOrder: number | null; // billing order
}

export interface PeopleWallItem {
  id: number; // the person's id
  name: string;
  originalName: string | null;
  profilePath: string | null;
  workCount: number; // distinct works credited
  creditTypes: string[];
}

export interface PersonWork {
  mediaItemId: number;
  title: string;
  year: number | null;
  posterPath: string | null;
  mediaType: string;
  isEpisodic: boolean; // the work has at least one season
  creditTypes: string[]; // director, writer, cast as first met
  character: string | null;
}

export interface PersonDetail {
  id: number;
  tmdbId: number | null;
  name: string;
  originalName: string | null;
  profilePath: string | null;
  biography: string | null;
  birthday: string | null;
  placeOfBirth: string | null;
  knownForDepartment: string | null;
  chineseAlias: string | null;
  works: PersonWork[];
}

export interface VideoFileRow {
  id: number;
  mediaItemId: number;
  title: string; // the work's title
  relativePath: string;
  fileName: string | null;
  fileSize: number | null;
  status: string; // "active", "missing" or "replaced"
}

export type ScanChangeKind = "added" | "updated" | "missing" | "replaced";

export interface ScanChange {
  videoFileId: number;
  mediaItemId: number; // the work the file is bound to
  relativePath: string;
  fileName: string | null;
  title: string; // the work's title
  year: number | null;
  matched: boolean; // the work has a metadata-service id
}

export interface ReplacedItem {
  videoFileId: number;
  mediaItemId: number;
  title: string;
  relativePath: string;
}

export interface ScanSummary {
  scanStartedAt: string; // UTC RFC 3339, whole seconds, "Z"
  scanned: number;
  added: number;
  updated: number;
  unchanged: number;
  missing: number;
  replaced: number;
  replacedItems: ReplacedItem[];
  errors: number; // entries that failed to be read or handled
}

export interface TmdbCandidate {
  tmdbId: number;
  mediaType: "movie" | "tv";
  title: string;
  originalTitle: string | null;
  year: number | null;
  overview: string | null;
}

export type ApplyMatchOutcome = { kind: "applied" } | { kind: "conflictNeedsMerge"; intoId: number };

export interface RescrapeSummary {
  total: number; // works examined
  matched: number;
  merged: number; // merged into a work already holding the match
  notFound: number;
  failed: number;
  skipped: number;
  aborted: boolean; // stopped after three failures in a row
}

export interface DeleteFileResult {
  mediaItemId: number; // the work that owned the record
  remainingTotal: number; // its records left, any status
  remainingActive: number; // those of them active
}

export interface MoveFileResult {
  sourceMediaItemId: number; // the work the file was bound to before
  sourceRemainingTotal: number;
  sourceRemainingActive: number;
}

export interface DeleteSeasonResult {
  remainingSeasons: number;
  orphanedFiles: number; // files now bound to no episode
}

export interface ResplitResult {
  reassigned: number;
  skippedLocked: number;
  unparsed: number;
}

export interface WebSyncResult {
  target: string; // the rclone destination used
  webDist: string; // the site folder used
  mediaCount: number;
  peopleCount: number;
  shellUploaded: boolean;
  lastStats: string; // rclone's last statistics line, possibly empty
}

/** Payload of "scan://progress". */
export interface ScanProgress {
  scanned: number; // files handled so far
  currentRelative: string; // that file's path relative to its root
}

export type ScrapeStatus = "started" | "matched" | "notFound" | "failed";

/** Payload of "scrape://progress". */
export interface ScrapeProgress {
  title: string;
  status: ScrapeStatus;
  matchedTitle: string | null; // with "matched"
  error: string | null; // with "failed"
}

/** Payload of "web-sync://progress". */
export interface WebSyncProgress {
  phase: "generating" | "uploading";
  message: string;
}
