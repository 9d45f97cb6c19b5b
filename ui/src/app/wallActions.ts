// The actions on the poster wall itself: selection mode and the batch reset to unmatched, the
// re-scrape of every unmatched work, playing a work from its card, the card menu with card
// deletion, and what follows a rematch. `busy` keeps them, and the scans, from running together.

import { backendApi } from "../backend/api";
import { askDialog, confirmDialog } from "../dialog/appDialog";
import type { RematchRequest } from "../lib/detail";
import type { CardMenuState } from "../lib/pageEvents";
import type { AppCore } from "./core";
import { pushMediaView, refreshAfterRematch, removeMediaViews } from "./navigation";
import type { AppScans } from "./scans";
import {
  batchResetMessage,
  batchResetNotice,
  deleteCardMessage,
  deleteCardNotice,
  RESCRAPE_MESSAGE,
  rescrapeNotice,
} from "./texts";

export interface WallActions {
  toggleSelectionMode(): void;
  toggleSelected(id: number): void;
  clearSelection(): void;
  runBatchReset(): Promise<void>;
  runRescrape(): Promise<void>;
  playWork(id: number): Promise<void>;
  openCardMenu(menu: CardMenuState): void;
  closeCardMenu(): void;
  openFromCardMenu(): void;
  deleteCardFromMenu(): Promise<void>;
  requestRematch(work: RematchRequest): void;
  onRematchApplied(intoId?: number | null): Promise<void>;
  onRematchClosed(): void;
}

export function createWallActions(core: AppCore, scans: AppScans): WallActions {
  const { state } = core;

  function toggleSelectionMode(): void {
    state.selectionMode = !state.selectionMode;
    if (!state.selectionMode) state.selectedIds = [];
  }

  function toggleSelected(id: number): void {
    const at = state.selectedIds.indexOf(id);
    if (at >= 0) state.selectedIds.splice(at, 1);
    else state.selectedIds.push(id);
  }

  function clearSelection(): void {
    state.selectedIds = [];
  }

  async function runBatchReset(): Promise<void> {
    if (state.busy || state.rescraping) return;
    const ids = [...state.selectedIds];
    if (ids.length === 0) return;
    if (!(await confirmDialog(batchResetMessage(ids.length), "重置选中为未匹配"))) return;
    // The question may have waited while something else started.
    if (state.busy) return;
    state.busy = true;
    state.lastScanProgress = null;
    try {
      const count = await backendApi.resetMatchesToUnmatched(ids);
      await core.reloadWallAndFacets();
      state.selectionMode = false;
      state.selectedIds = [];
      core.showInfo(batchResetNotice(count));
    } catch (error) {
      core.showError(error);
    } finally {
      state.busy = false;
    }
  }

  async function runRescrape(): Promise<void> {
    if (state.busy || state.rescraping) return;
    if (!state.config.tmdbApiKey) {
      core.showInfo("未配置 TMDB API Key，请先在设置中填写后再重刮。");
      return;
    }
    if (!(await confirmDialog(RESCRAPE_MESSAGE, "重刮未匹配项"))) return;
    if (state.busy || state.rescraping) return;
    state.busy = true;
    state.rescraping = true;
    scans.resetScanDisplay();
    try {
      const summary = await backendApi.rescrapeUnmatched();
      await core.reloadWallAndFacets();
      core.showInfo(rescrapeNotice(summary));
    } catch (error) {
      core.showError(error);
    } finally {
      state.busy = false;
      state.rescraping = false;
      state.lastScanProgress = null;
    }
  }

  async function playWork(id: number): Promise<void> {
    try {
      await backendApi.playMediaItem(id);
    } catch (error) {
      core.showError(error);
    }
  }

  function openCardMenu(menu: CardMenuState): void {
    state.cardMenu = menu;
  }

  function closeCardMenu(): void {
    state.cardMenu = null;
  }

  function openFromCardMenu(): void {
    const menu = state.cardMenu;
    if (menu === null) return;
    state.cardMenu = null;
    pushMediaView(state.navStack, menu.id);
  }

  async function deleteCardFromMenu(): Promise<void> {
    const menu = state.cardMenu;
    if (menu === null) return;
    const { id, title } = menu;
    state.cardMenu = null;
    const answer = await askDialog(deleteCardMessage(title), "删除卡片", {
      okLabel: "删除卡片",
      cancelLabel: "取消",
      checkbox: { label: "同时不再索引这些文件（推荐）", default: true },
    });
    if (!answer.ok) return;
    try {
      await backendApi.deleteMediaItem(id, answer.checked);
    } catch (error) {
      core.showError(error);
      return;
    }
    removeMediaViews(state.navStack, id);
    await core.reloadWallAndFacets();
    core.showInfo(deleteCardNotice(title, answer.checked));
  }

  function requestRematch(work: RematchRequest): void {
    state.rematchTarget = { id: work.id, title: work.title, year: work.year };
  }

  async function onRematchApplied(intoId?: number | null): Promise<void> {
    const target = state.rematchTarget;
    await core.reloadWallAndFacets();
    if (target === null) return;
    const merged = intoId !== undefined && intoId !== null;
    refreshAfterRematch(state.navStack, target.id, merged ? intoId : null);
    core.showInfo(
      merged
        ? "已并入已存在的作品：版本与观看记录已合并，原卡片已移除。"
        : "已重新匹配并锁定该作品（自动刮削不再覆盖；观看记录与版本不变）。",
    );
  }

  function onRematchClosed(): void {
    state.rematchTarget = null;
  }

  return {
    toggleSelectionMode,
    toggleSelected,
    clearSelection,
    runBatchReset,
    runRescrape,
    playWork,
    openCardMenu,
    closeCardMenu,
    openFromCardMenu,
    deleteCardFromMenu,
    requestRematch,
    onRematchApplied,
    onRematchClosed,
  };
}
