// Records of the catalogue for the detail views' tests, each with plain defaults that a test
// overrides where the case needs it.
import type {
  EpisodeDetail,
  EpisodeVersion,
  MediaCredit,
  MediaDetail,
  MediaWallItem,
  PersonDetail,
  PersonWork,
  ScanChange,
  SeasonDetail,
  TmdbCandidate,
  VideoVersion,
} from "../../src/backend/types";

export function videoVersion(id: number, overrides: Partial<VideoVersion> = {}): VideoVersion {
  return {
    id,
    relativePath: `Films\\file-${id}.mkv`,
    fileName: `file-${id}.mkv`,
    fileSize: 1024,
    container: "matroska",
    durationMs: 5_400_000,
    width: 1920,
    height: 1080,
    qualityLabel: "1080p",
    qualityRank: 3,
    videoCodec: null,
    hdrFormat: null,
    bitrate: null,
    audioTracks: null,
    subtitleTracks: null,
    bindingLocked: false,
    ...overrides,
  };
}

export function episodeVersion(
  videoFileId: number,
  overrides: Partial<EpisodeVersion> = {},
): EpisodeVersion {
  return {
    videoFileId,
    qualityLabel: "1080p",
    qualityRank: 3,
    hdrFormat: null,
    container: "matroska",
    bindingLocked: false,
    ...overrides,
  };
}

export function episode(
  id: number,
  episodeNumber: number,
  versions: EpisodeVersion[],
  overrides: Partial<EpisodeDetail> = {},
): EpisodeDetail {
  return {
    id,
    episodeNumber,
    title: null,
    overview: null,
    airDate: null,
    runtime: null,
    stillPath: null,
    watched: false,
    resumePositionMs: 0,
    versions,
    ...overrides,
  };
}

export function season(id: number, seasonNumber: number, episodes: EpisodeDetail[]): SeasonDetail {
  return { id, seasonNumber, airDate: null, overview: null, posterPath: null, episodes };
}

export function mediaDetail(overrides: Partial<MediaDetail> = {}): MediaDetail {
  return {
    id: 7,
    tmdbId: 100,
    title: "无间道",
    originalTitle: null,
    englishTitle: null,
    year: 2002,
    mediaType: "movie",
    isEpisodic: false,
    overview: "卧底的故事。",
    posterPath: null,
    voteAverage: null,
    runtime: null,
    genres: null,
    productionCountries: null,
    metadataLocked: false,
    versions: [],
    seasons: [],
    ...overrides,
  };
}

export function credit(
  personId: number,
  creditType: string,
  name: string,
  character: string | null = null,
): MediaCredit {
  return {
    personId,
    tmdbId: null,
    name,
    originalName: null,
    profilePath: null,
    creditType,
    character,
    sortOrder: null,
  };
}

export function personWork(mediaItemId: number, overrides: Partial<PersonWork> = {}): PersonWork {
  return {
    mediaItemId,
    title: `作品${mediaItemId}`,
    year: 2000,
    posterPath: null,
    mediaType: "movie",
    isEpisodic: false,
    creditTypes: ["cast"],
    character: null,
    ...overrides,
  };
}

export function personDetail(overrides: Partial<PersonDetail> = {}): PersonDetail {
  return {
    id: 30,
    tmdbId: null,
    name: "梁朝伟",
    originalName: "Tony Leung",
    profilePath: null,
    biography: null,
    birthday: null,
    placeOfBirth: null,
    knownForDepartment: null,
    chineseAlias: null,
    works: [],
    ...overrides,
  };
}

export function wallItem(id: number, overrides: Partial<MediaWallItem> = {}): MediaWallItem {
  return {
    id,
    title: `作品${id}`,
    originalTitle: null,
    englishTitle: null,
    year: null,
    mediaType: "movie",
    isEpisodic: false,
    posterPath: null,
    versionCount: 1,
    maxQualityRank: null,
    watched: false,
    unmatched: false,
    addedAt: null,
    productionCountries: null,
    ...overrides,
  };
}

export function candidate(
  tmdbId: number,
  mediaType: "movie" | "tv",
  overrides: Partial<TmdbCandidate> = {},
): TmdbCandidate {
  return {
    tmdbId,
    mediaType,
    title: `条目${tmdbId}`,
    originalTitle: null,
    year: null,
    overview: null,
    ...overrides,
  };
}

export function scanChange(videoFileId: number, overrides: Partial<ScanChange> = {}): ScanChange {
  return {
    videoFileId,
    mediaItemId: 1000 + videoFileId,
    relativePath: `Films\\f${videoFileId}.mkv`,
    fileName: `f${videoFileId}.mkv`,
    title: `作品${videoFileId}`,
    year: null,
    matched: true,
    ...overrides,
  };
}
