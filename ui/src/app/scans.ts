// Scans started by the page: the automatic incremental scan of every root after start-up, the
// manual scan of one root, and the clean-up question for versions a scan found replaced. Each
// scan holds `busy` while it runs and always releases it, whatever failed.

import { backendApi } from "../backend/api";
import type { ReplacedItem, ScanSummary } from "../backend/types";
import { confirmDialog } from "../dialog/appDialog";
import type { AppCore } from "./core";
import type { ScanChangesRef } from "./state";
import {
  autoScanNotice,
  hasChanges,
  manualScanNotice,
  replacedCleanupMessage,
  rootName,
  type ScanSums,
} from "./texts";

export interface AppScans {
  /** Clears the last scan progress, the last lookup line and the lookup counters. */
  resetScanDisplay(): void;
  runAutoIncrementalScan(): Promise<void>;
  runManualScan(rootId: number): Promise<void>;
  promptCleanupReplaced(items: readonly ReplacedItem[]): Promise<void>;
}

function changesRef(since: string, sums: ScanSums): ScanChangesRef {
  return {
    since,
    added: sums.added,
    updated: sums.updated,
    missing: sums.missing,
    replaced: sums.replaced,
  };
}

export function createScans(core: AppCore): AppScans {
  const { state } = core;

  function resetScanDisplay(): void {
    state.lastScanProgress = null;
    state.lastScrapeProgress = null;
    state.scrapeCounters = { matched: 0, notFound: 0, failed: 0 };
  }

  async function promptCleanupReplaced(items: readonly ReplacedItem[]): Promise<void> {
    if (items.length === 0) return;
    const ok = await confirmDialog(replacedCleanupMessage(items), "清理被顶替的旧版本");
    if (!ok) return;
    try {
      const count = await backendApi.cleanupReplacedFiles(items.map((item) => item.videoFileId));
      core.showInfo(`已清理 ${count} 条被顶替的旧版本记录。`);
      await core.loadWall();
    } catch (error) {
      core.showError(error);
    }
  }

  async function runAutoIncrementalScan(): Promise<void> {
    if (state.busy || state.roots.length === 0) return;
    state.busy = true;
    resetScanDisplay();
    try {
      const sums: ScanSums = { added: 0, updated: 0, missing: 0, replaced: 0 };
      let offline = 0;
      let earliest: string | null = null;
      const replaced: ReplacedItem[] = [];
      for (const root of [...state.roots]) {
        let summary: ScanSummary | null;
        try {
          summary = await backendApi.scanLibraryIfOnline(root.id);
        } catch (error) {
          // One unreachable or failing root must not keep the others from being scanned.
          console.error(`自动扫描库根失败（${rootName(root)}）`, error);
          continue;
        }
        if (summary === null) {
          offline += 1;
          continue;
        }
        sums.added += summary.added;
        sums.updated += summary.updated;
        sums.missing += summary.missing;
        sums.replaced += summary.replaced;
        if (summary.scanStartedAt !== "" && (earliest === null || summary.scanStartedAt < earliest)) {
          earliest = summary.scanStartedAt;
        }
        replaced.push(...summary.replacedItems);
      }
      if (hasChanges(sums)) {
        await core.reloadWallAndFacets();
        core.showInfo(
          autoScanNotice(sums, offline),
          earliest === null ? undefined : changesRef(earliest, sums),
        );
      }
      await promptCleanupReplaced(replaced);
    } finally {
      state.busy = false;
      state.lastScanProgress = null;
    }
  }

  async function runManualScan(rootId: number): Promise<void> {
    state.busy = true;
    resetScanDisplay();
    try {
      const summary = await backendApi.scanLibrary(rootId);
      const withDetails = summary.scanStartedAt !== "" && hasChanges(summary);
      core.showInfo(
        manualScanNotice(summary),
        withDetails ? changesRef(summary.scanStartedAt, summary) : undefined,
      );
      await core.reloadWallAndFacets();
      await promptCleanupReplaced(summary.replacedItems);
    } catch (error) {
      core.showError(error);
    } finally {
      state.busy = false;
      state.lastScanProgress = null;
    }
  }

  return { resetScanDisplay, runAutoIncrementalScan, runManualScan, promptCleanupReplaced };
}
