// Everything `App` does, gathered over one state: the core loaders and notices, start-up and
// scans, the root actions, the wall actions, the view stack, the tabs, the settings and the
// detail views' file actions. Created once in App's setup, so its watchers live and die with
// App; `dispose` ends what outlives a watcher (the debounce timer, the subscriptions).

import { watch } from "vue";
import { backendApi } from "../backend/api";
import type { AppConfig } from "../backend/types";
import { createAppCore, type AppCore } from "./core";
import { popView, pushMediaView, pushPersonView } from "./navigation";
import { createRootActions, type RootActions } from "./rootActions";
import { createScans, type AppScans } from "./scans";
import { createStartup, type AppStartup } from "./startup";
import { createAppState, MEDIA_QUERY_DEBOUNCE_MS, type WallTab } from "./state";
import { createWallActions, type WallActions } from "./wallActions";

export interface AppStore
  extends AppCore,
    AppScans,
    Omit<AppStartup, "dispose">,
    RootActions,
    WallActions {
  pushMediaView(id: number): void;
  pushPersonView(id: number): void;
  popView(): void;
  selectTab(tab: WallTab): void;
  saveSettings(config: AppConfig): Promise<void>;
  playVersion(videoFileId: number): Promise<void>;
  revealVersion(videoFileId: number): Promise<void>;
  openFolder(videoFileId: number): Promise<void>;
  dispose(): void;
}

export function createAppStore(): AppStore {
  const state = createAppState();
  const core = createAppCore(state);
  const scans = createScans(core);
  const startup = createStartup(core, scans);
  const rootActions = createRootActions(core);
  const wallActions = createWallActions(core, scans);

  // A burst of query changes gives one reload, a quiet interval after the last change.
  let debounceTimer: ReturnType<typeof setTimeout> | null = null;
  watch(
    () => state.query,
    () => {
      if (debounceTimer !== null) clearTimeout(debounceTimer);
      debounceTimer = setTimeout(() => {
        debounceTimer = null;
        void core.loadWall();
      }, MEDIA_QUERY_DEBOUNCE_MS);
    },
    { deep: true },
  );

  watch(
    () => [state.peopleQuery.search, state.peopleQuery.role],
    () => {
      if (state.tab === "people") void core.loadPeople();
    },
  );

  function selectTab(tab: WallTab): void {
    if (state.tab === tab) return;
    state.tab = tab;
    if (tab === "people") void core.loadPeople();
  }

  async function saveSettings(config: AppConfig): Promise<void> {
    try {
      await backendApi.setConfig(config);
    } catch (error) {
      core.showError(error);
      return;
    }
    state.config = config;
    state.settingsOpen = false;
    core.showInfo("设置已保存。");
  }

  // The detail view's file buttons: success shows nothing, a failure its message.
  function fileAction(send: (videoFileId: number) => Promise<unknown>) {
    return async (videoFileId: number): Promise<void> => {
      try {
        await send(videoFileId);
      } catch (error) {
        core.showError(error);
      }
    };
  }

  function dispose(): void {
    if (debounceTimer !== null) clearTimeout(debounceTimer);
    debounceTimer = null;
    startup.dispose();
  }

  return {
    ...core,
    ...scans,
    runStartupSequence: startup.runStartupSequence,
    resolveRootsAtStartup: startup.resolveRootsAtStartup,
    relocateRoot: startup.relocateRoot,
    ...rootActions,
    ...wallActions,
    pushMediaView: (id) => pushMediaView(state.navStack, id),
    pushPersonView: (id) => pushPersonView(state.navStack, id),
    popView: () => popView(state.navStack),
    selectTab,
    saveSettings,
    playVersion: fileAction(backendApi.playFile),
    revealVersion: fileAction(backendApi.revealVideoFile),
    openFolder: fileAction(backendApi.openInFolder),
    dispose,
  };
}
