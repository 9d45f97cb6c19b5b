// Payloads of component events that cross from one part of the page to another.

/** A right-click on a poster card: the work and where the pointer was, in window pixels. */
export interface CardMenuState {
  id: number;
  title: string;
  isEpisodic: boolean;
  x: number;
  y: number;
}

/** What the library sidebar reports after a confirmed exclude or include. */
export type ExclusionsChangedEvent =
  | { action: "exclude"; name: string; removed: number }
  | { action: "include"; name: string; added: number }
  | { action: "error"; text: string };
