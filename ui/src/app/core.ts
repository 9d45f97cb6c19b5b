// The shell's core operations that every other part of `App` uses: the notice bar and the
// loaders of roots, settings, the poster wall with its facets, and the people wall. A loader
// never throws: a failure becomes an error notice and leaves its list as it was. Loaders whose
// calls can overlap drop an answer that is older than their newest request (latestRequest.ts).

import { backendApi } from "../backend/api";
import { errorText } from "../lib/errorText";
import { requestSequence, type BeginRequest } from "../lib/latestRequest";
import type { AppState, ScanChangesRef } from "./state";

export interface AppCore {
  state: AppState;
  showError(error: unknown): void;
  showInfo(text: string, scan?: ScanChangesRef): void;
  loadRoots(): Promise<void>;
  loadConfig(): Promise<void>;
  loadWall(): Promise<void>;
  loadFacets(): Promise<void>;
  loadPeople(): Promise<void>;
  /** `loadWall` and `loadFacets` side by side. */
  reloadWallAndFacets(): Promise<void>;
}

/**
 * Runs one request of a loader: `apply` sees the answer, `fail` the error, and `settle` runs
 * after either; all three only when no newer request of the same loader has started meanwhile.
 */
async function latestOnly<T>(
  begin: BeginRequest,
  request: () => Promise<T>,
  apply: (value: T) => void,
  fail: (error: unknown) => void,
  settle: () => void = () => {},
): Promise<void> {
  const isLatest = begin();
  try {
    const value = await request();
    if (!isLatest()) return;
    apply(value);
  } catch (error) {
    if (!isLatest()) return;
    fail(error);
  }
  settle();
}

export function createAppCore(state: AppState): AppCore {
  const rootsSequence = requestSequence();
  const configSequence = requestSequence();
  const wallSequence = requestSequence();
  const facetsSequence = requestSequence();
  const peopleSequence = requestSequence();

  function showError(error: unknown): void {
    state.notice = { text: errorText(error), kind: "error" };
  }

  function showInfo(text: string, scan?: ScanChangesRef): void {
    state.notice = scan === undefined ? { text, kind: "info" } : { text, kind: "info", scan };
  }

  const loadRoots = () =>
    latestOnly(
      rootsSequence,
      () => backendApi.listLibraryRoots(),
      (roots) => (state.roots = roots),
      showError,
    );

  const loadConfig = () =>
    latestOnly(
      configSequence,
      () => backendApi.getConfig(),
      (config) => (state.config = config),
      showError,
    );

  // A wall's list with its loading flag, which only the newest request switches off again.
  function loadWithFlag<T>(
    sequence: BeginRequest,
    flag: "wallLoading" | "peopleLoading",
    request: () => Promise<T>,
    apply: (value: T) => void,
  ): Promise<void> {
    state[flag] = true;
    return latestOnly(sequence, request, apply, showError, () => (state[flag] = false));
  }

  function loadWall(): Promise<void> {
    const query = { ...state.query };
    return loadWithFlag(
      wallSequence,
      "wallLoading",
      () => backendApi.listMediaItems(query),
      (items) => (state.wallItems = items),
    );
  }

  const loadFacets = () =>
    latestOnly(
      facetsSequence,
      () => Promise.all([backendApi.listMediaTypes(), backendApi.listCountries()]),
      ([mediaTypes, countries]) => {
        state.mediaTypes = mediaTypes;
        state.countries = countries;
      },
      showError,
    );

  function loadPeople(): Promise<void> {
    const query = { ...state.peopleQuery };
    return loadWithFlag(
      peopleSequence,
      "peopleLoading",
      () => backendApi.listPeople(query),
      (people) => (state.people = people),
    );
  }

  async function reloadWallAndFacets(): Promise<void> {
    await Promise.all([loadWall(), loadFacets()]);
  }

  return {
    state,
    showError,
    showInfo,
    loadRoots,
    loadConfig,
    loadWall,
    loadFacets,
    loadPeople,
    reloadWallAndFacets,
  };
}
