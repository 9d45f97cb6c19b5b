// Reading the manual match's inputs: the year that narrows a title search.

/** The metadata service's web site, as its page addresses are pasted into the lookup field. */
export const TMDB_SITE_DOMAIN = "themoviedb.org";

export const FIRST_FILM_YEAR = 1888;
export const LAST_SEARCH_YEAR = 2100;

/**
 * The year typed beside a search: a decimal integer read from the start of the trimmed text
 * (what follows the digits is ignored, so "2006年" is 2006); null unless it is 1888 to 2100.
 */
export function searchYearOf(text: string): number | null {
  const match = /^[+-]?\d+/.exec(text.trim());
  if (match === null) return null;
  const year = Number(match[0]);
  return year >= FIRST_FILM_YEAR && year <= LAST_SEARCH_YEAR ? year : null;
}
