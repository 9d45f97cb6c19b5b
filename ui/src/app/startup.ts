// The page's start-up: progress subscriptions, roots and settings, the check of every root's
// place (asking the user about roots that moved without their marker or went missing), the
// walls, and then the automatic scan, which runs on without being waited for.

import {
  backendApi,
  onScanProgress,
  onScrapeProgress,
  pickDirectory,
  type Unsubscribe,
} from "../backend/api";
import { confirmDialog } from "../dialog/appDialog";
import type { AppCore } from "./core";
import type { AppScans } from "./scans";
import { relocationCandidateMessage, rootLostMessage, rootName } from "./texts";

export interface AppStartup {
  runStartupSequence(): Promise<void>;
  resolveRootsAtStartup(): Promise<void>;
  relocateRoot(rootId: number): Promise<void>;
  /** Removes the progress subscriptions, also those still being registered. */
  dispose(): void;
}

export function createStartup(core: AppCore, scans: AppScans): AppStartup {
  const { state } = core;
  const unsubscribes: Unsubscribe[] = [];
  let disposed = false;

  async function subscribe(register: () => Promise<Unsubscribe>): Promise<void> {
    try {
      const unsubscribe = await register();
      if (disposed) unsubscribe();
      else unsubscribes.push(unsubscribe);
    } catch (error) {
      core.showError(error);
    }
  }

  async function relocateRoot(rootId: number): Promise<void> {
    const folder = await pickDirectory();
    if (folder === null) return;
    try {
      await backendApi.relocateLibraryRoot(rootId, folder);
      core.showInfo(`库根已重定位到：${folder}`);
    } catch (error) {
      core.showError(error);
    }
  }

  async function resolveRootsAtStartup(): Promise<void> {
    let resolutions;
    try {
      resolutions = await backendApi.resolveLibraryRoots();
    } catch (error) {
      core.showError(error);
      return;
    }
    let relocated = 0;
    // One question at a time: each is answered, and its relocation done, before the next.
    for (const { root, outcome } of resolutions) {
      const name = rootName(root);
      if (outcome.kind === "relocated") {
        relocated += 1;
      } else if (outcome.kind === "volumeSerialCandidate") {
        if (await confirmDialog(relocationCandidateMessage(name, outcome.path), "重新定位库根")) {
          await relocateRoot(root.id);
        }
      } else if (outcome.kind === "notFound") {
        if (await confirmDialog(rootLostMessage(name, root.currentPath), "库根丢失")) {
          await relocateRoot(root.id);
        }
      }
    }
    if (relocated > 0) core.showInfo(`已自动重定位 ${relocated} 个库根的新位置。`);
    await core.loadRoots();
  }

  async function runStartupSequence(): Promise<void> {
    await subscribe(() =>
      onScanProgress((progress) => {
        state.lastScanProgress = progress;
      }),
    );
    await subscribe(() =>
      onScrapeProgress((progress) => {
        state.lastScrapeProgress = progress;
        const status = progress.status;
        if (status === "matched" || status === "notFound" || status === "failed") {
          state.scrapeCounters[status] += 1;
        }
      }),
    );
    await Promise.all([core.loadRoots(), core.loadConfig()]);
    await resolveRootsAtStartup();
    await core.reloadWallAndFacets();
    void scans.runAutoIncrementalScan();
  }

  function dispose(): void {
    disposed = true;
    for (const unsubscribe of unsubscribes.splice(0)) unsubscribe();
  }

  return { runStartupSequence, resolveRootsAtStartup, relocateRoot, dispose };
}
