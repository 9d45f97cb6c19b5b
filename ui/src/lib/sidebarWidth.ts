// The library sidebar's width: kept between a fixed minimum and half the window, stored as
// decimal text under one local-storage key (the only value the page stores there).

export const SIDEBAR_WIDTH_KEY = "corvana.sidebarWidth";
export const DEFAULT_SIDEBAR_WIDTH = 288;
export const MIN_SIDEBAR_WIDTH = 180;

export function clampSidebarWidth(width: number, windowWidth: number): number {
  const upper = Math.max(MIN_SIDEBAR_WIDTH, Math.floor(windowWidth / 2));
  return Math.min(Math.max(Math.round(width), MIN_SIDEBAR_WIDTH), upper);
}

/** The width to start with from the stored text (null when nothing is stored). */
export function initialSidebarWidth(stored: string | null, windowWidth: number): number {
  const value = stored === null || stored.trim() === "" ? NaN : Number(stored);
  return Number.isFinite(value) && value > 0
    ? clampSidebarWidth(value, windowWidth)
    : DEFAULT_SIDEBAR_WIDTH;
}
