// Display labels and formats: the short Chinese texts and colours the page makes of raw catalogue
// values (sizes, durations, JSON lists held as text, countries, media types, credit roles,
// departments, poster placeholders). Pure functions over constant tables; only the region-name
// source of `countryLabel` is created once, on its first use.

import type { VideoVersion } from "../backend/types";

/** `container` values of a disc unit (a Blu-ray folder, a DVD folder, a disc image); exact case. */
export const DISC_UNIT_CONTAINERS: ReadonlySet<string> = new Set(["bdmv", "dvd", "iso"]);

/** Country names as the metadata service writes them, with their two-letter codes. */
export const TMDB_COUNTRY_CODES: Readonly<Record<string, string>> = Object.freeze({
  "United States of America": "US",
  "United Kingdom": "GB",
  Japan: "JP",
  China: "CN",
  "Hong Kong": "HK",
  Taiwan: "TW",
  Macao: "MO",
  Macau: "MO",
  "South Korea": "KR",
  France: "FR",
  Germany: "DE",
  Italy: "IT",
  Spain: "ES",
  Canada: "CA",
  Australia: "AU",
  India: "IN",
  Russia: "RU",
  "Soviet Union": "SU",
  Brazil: "BR",
  Mexico: "MX",
  Netherlands: "NL",
  Sweden: "SE",
  Denmark: "DK",
  Norway: "NO",
  Finland: "FI",
  Belgium: "BE",
  Switzerland: "CH",
  Austria: "AT",
  Poland: "PL",
  Ireland: "IE",
  "New Zealand": "NZ",
  Argentina: "AR",
  Thailand: "TH",
  Iran: "IR",
  Turkey: "TR",
  Greece: "GR",
  Portugal: "PT",
  "Czech Republic": "CZ",
  Hungary: "HU",
  Israel: "IL",
  "South Africa": "ZA",
  Indonesia: "ID",
  Philippines: "PH",
  Vietnam: "VN",
  Singapore: "SG",
  Malaysia: "MY",
  Ukraine: "UA",
  Romania: "RO",
});

/** Region names that win over the platform's own. */
export const REGION_NAME_OVERRIDES: Readonly<Record<string, string>> = Object.freeze({
  HK: "香港",
  TW: "台湾",
  MO: "澳门",
});

export const MEDIA_TYPE_LABELS: Readonly<Record<string, string>> = Object.freeze({
  movie: "电影",
  tv: "剧集",
  anime: "动画",
  documentary: "纪录片",
  concert: "演唱会",
});

export const CREDIT_TYPE_LABELS: Readonly<Record<string, string>> = Object.freeze({
  director: "导演",
  writer: "编剧",
  cast: "演员",
});

export const CREDIT_TYPE_ORDER: readonly string[] = Object.freeze(["director", "writer", "cast"]);

/** The metadata service's English department names. */
export const DEPARTMENT_LABELS: Readonly<Record<string, string>> = Object.freeze({
  Acting: "演员",
  Directing: "导演",
  Writing: "编剧",
  Production: "制片",
  Sound: "音效",
  Camera: "摄影",
  Editing: "剪辑",
  Art: "美术",
  "Visual Effects": "视觉特效",
  Crew: "剧组",
});

const NO_VALUE = "—";

// Own keys only: a title such as "constructor" must not find Object.prototype members.
function lookup(table: Readonly<Record<string, string>>, key: string): string | undefined {
  return Object.hasOwn(table, key) ? table[key] : undefined;
}

const SIZE_UNITS = ["B", "KB", "MB", "GB", "TB"] as const;

export function formatFileSize(bytes: number | null | undefined): string {
  if (bytes == null) return NO_VALUE;
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < SIZE_UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return unit === 0 ? `${value.toFixed(0)} B` : `${value.toFixed(1)} ${SIZE_UNITS[unit]}`;
}

export function formatDuration(ms: number | null | undefined): string {
  if (ms == null || !(ms > 0)) return NO_VALUE;
  const totalMinutes = Math.round(ms / 60000);
  const hours = Math.floor(totalMinutes / 60);
  const minutes = totalMinutes % 60;
  return hours >= 1 ? `${hours}小时${minutes}分` : `${minutes}分`;
}

/** Reads a JSON array held as text; anything else (or broken JSON) is an empty list. */
export function parseJsonStringArray(text: string | null | undefined): string[] {
  if (!text) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return [];
  }
  return Array.isArray(parsed) ? parsed.map((element) => String(element)) : [];
}

export function isDiscUnitContainer(container: string | null | undefined): boolean {
  return container != null && DISC_UNIT_CONTAINERS.has(container);
}

// undefined: not set up yet; null: the platform offers no region names.
let regionNames: Intl.DisplayNames | null | undefined;

function regionNameSource(): Intl.DisplayNames | null {
  if (regionNames === undefined) {
    try {
      regionNames =
        typeof Intl.DisplayNames === "function"
          ? new Intl.DisplayNames(["zh-CN"], { type: "region", fallback: "code" })
          : null;
    } catch {
      regionNames = null;
    }
  }
  return regionNames;
}

/** A country code ("us", "HK") or an English country name ("Japan") as a Chinese region name. */
export function countryLabel(country: string): string {
  const trimmed = country.trim();
  if (trimmed === "") return country;
  const code = /^[A-Za-z]{2}$/.test(trimmed)
    ? trimmed.toUpperCase()
    : lookup(TMDB_COUNTRY_CODES, trimmed);
  if (code === undefined) return trimmed;
  const override = lookup(REGION_NAME_OVERRIDES, code);
  if (override !== undefined) return override;
  const source = regionNameSource();
  if (source === null) return trimmed;
  try {
    return source.of(code) ?? code;
  } catch {
    return code;
  }
}

/** Hue in degrees (0 to 359) of a title's placeholder colour hsl(hue 38% 30%). */
export function titleHue(title: string | null | undefined): number {
  let hue = 0;
  // for…of walks whole characters; charCodeAt(0) is the first UTF-16 unit of each.
  for (const character of title ?? "") {
    hue = (hue * 31 + character.charCodeAt(0)) % 360;
  }
  return hue;
}

/** The first whole character of the trimmed text, "?" when there is none. */
export function titleInitial(text: string | null | undefined): string {
  const trimmed = (text ?? "").trim();
  const first = trimmed.codePointAt(0);
  return first === undefined ? "?" : String.fromCodePoint(first);
}

export function versionLabel(
  version: Pick<VideoVersion, "qualityLabel" | "width" | "height">,
): string {
  if (version.qualityLabel) return version.qualityLabel;
  if (version.width && version.height) return `${version.width}×${version.height}`;
  return NO_VALUE;
}

export function mediaTypeLabel(mediaType: string): string {
  return lookup(MEDIA_TYPE_LABELS, mediaType) ?? mediaType;
}

/** Credit types in the order director, writer, cast (unknown types first), as "导演 / 演员". */
export function creditRoles(types: readonly string[]): string {
  const rank = (type: string) => CREDIT_TYPE_ORDER.indexOf(type);
  return [...types]
    .sort((a, b) => rank(a) - rank(b))
    .map((type) => lookup(CREDIT_TYPE_LABELS, type) ?? type)
    .join(" / ");
}

/** The department's Chinese label; null for no department. */
export function departmentLabel(department: string | null | undefined): string | null {
  if (!department) return null;
  return lookup(DEPARTMENT_LABELS, department) ?? department;
}
