// Values the detail views derive from the catalogue's records: quality tabs and the versions an
// episode shows under a chosen tab, season labels, the rating chip, credit groups and a person's
// role line in one work. Pure functions; the views own the state they are applied to.

import type {
  EpisodeDetail,
  EpisodeVersion,
  MediaCredit,
  PersonWork,
  SeasonDetail,
  VideoVersion,
} from "../backend/types";
import { creditRoles } from "./display";

/** What the media detail view asks its host to rematch. */
export interface RematchRequest {
  id: number;
  title: string;
  year: number | null;
  isEpisodic: boolean;
}

/** A file of a work, as the user knows it: its name, else its path. */
export function fileLabelOf(version: Pick<VideoVersion, "fileName" | "relativePath">): string {
  return version.fileName || version.relativePath;
}

export const UNKNOWN_QUALITY = "未知画质";

export function qualityOf(version: Pick<EpisodeVersion, "qualityLabel">): string {
  return version.qualityLabel || UNKNOWN_QUALITY;
}

export interface QualityTab {
  label: string; // a distinct `qualityOf` value of the season
  rank: number; // quality rank of the version that first brought it, -1 for none
}

/** One tab per quality of the season's files, best rank first, ties in the order first met. */
export function qualityTabsOf(season: SeasonDetail | null | undefined): QualityTab[] {
  if (!season) return [];
  const tabs: QualityTab[] = [];
  const seen = new Set<string>();
  for (const episode of season.episodes) {
    for (const version of episode.versions) {
      const label = qualityOf(version);
      if (seen.has(label)) continue;
      seen.add(label);
      tabs.push({ label, rank: version.qualityRank ?? -1 });
    }
  }
  // Array sort is stable, so equal ranks keep the order first met.
  return tabs.sort((a, b) => b.rank - a.rank);
}

/** The tab to keep selected after the tabs changed: the current one while it exists. */
export function validQuality(tabs: readonly QualityTab[], selected: string | null): string | null {
  if (tabs.length === 0) return null;
  if (selected !== null && tabs.some((tab) => tab.label === selected)) return selected;
  return tabs[0].label;
}

/** The episode's versions of the chosen quality; its best one alone when none matches. */
export function shownVersions(
  episode: EpisodeDetail,
  selectedQuality: string | null,
): EpisodeVersion[] {
  if (episode.versions.length === 0) return [];
  const matching = episode.versions.filter((version) => qualityOf(version) === selectedQuality);
  return matching.length > 0 ? matching : [episode.versions[0]];
}

export function isFallback(episode: EpisodeDetail, selectedQuality: string | null): boolean {
  return (
    episode.versions.length > 0 &&
    selectedQuality !== null &&
    !episode.versions.some((version) => qualityOf(version) === selectedQuality)
  );
}

export function seasonLabel(seasonNumber: number): string {
  return seasonNumber === 0 ? "SP" : `第 ${seasonNumber} 季`;
}

/** "★7.3" for a rating; null when there is none or it is 0. */
export function ratingChip(voteAverage: number | null): string | null {
  return voteAverage ? `★${voteAverage.toFixed(1)}` : null;
}

export interface CreditGroups {
  directors: MediaCredit[];
  writers: MediaCredit[];
  cast: MediaCredit[];
}

/** The credits by role, each group in the order received. */
export function creditGroups(credits: readonly MediaCredit[]): CreditGroups {
  const of = (type: string) => credits.filter((credit) => credit.creditType === type);
  return { directors: of("director"), writers: of("writer"), cast: of("cast") };
}

/** "导演 / 编剧", or "演员 · 饰 {character}" for a cast credit with a role name. */
export function workRoleLine(work: Pick<PersonWork, "creditTypes" | "character">): string {
  const roles = creditRoles(work.creditTypes);
  return work.creditTypes.includes("cast") && work.character
    ? `${roles} · 饰 ${work.character}`
    : roles;
}

/** How many versions the loaded work already holds in that season and episode. */
export function versionsInEpisode(
  seasons: readonly SeasonDetail[],
  seasonNumber: number,
  episodeNumber: number,
): number {
  const season = seasons.find((candidate) => candidate.seasonNumber === seasonNumber);
  const episode = season?.episodes.find((candidate) => candidate.episodeNumber === episodeNumber);
  return episode?.versions.length ?? 0;
}
