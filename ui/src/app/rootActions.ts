// What the library sidebar's events do: add and remove a root, and the notices after a folder
// or file was excluded from the index or taken back in.

import { backendApi, pickDirectory } from "../backend/api";
import type { LibraryRoot } from "../backend/types";
import { confirmDialog } from "../dialog/appDialog";
import type { ExclusionsChangedEvent } from "../lib/pageEvents";
import type { AppCore } from "./core";
import { exclusionNotice, removeRootMessage, rootName } from "./texts";

export interface RootActions {
  addRoot(): Promise<void>;
  removeRoot(root: LibraryRoot): Promise<void>;
  onExclusionsChanged(event: ExclusionsChangedEvent): Promise<void>;
}

export function createRootActions(core: AppCore): RootActions {
  const { state } = core;

  async function addRoot(): Promise<void> {
    const folder = await pickDirectory();
    if (folder === null) return;
    try {
      const root = await backendApi.addLibraryRoot(folder, null);
      await core.loadRoots();
      core.showInfo(`已添加库根：${root.currentPath}`);
    } catch (error) {
      core.showError(error);
    }
  }

  async function removeRoot(root: LibraryRoot): Promise<void> {
    const name = rootName(root);
    if (!(await confirmDialog(removeRootMessage(name), "删除库根"))) return;
    try {
      await backendApi.removeLibraryRoot(root.id);
      if (state.selectedRootId === root.id) state.selectedRootId = null;
      await Promise.all([core.loadRoots(), core.loadWall(), core.loadFacets()]);
      core.showInfo(`已删除库根：${name}`);
    } catch (error) {
      core.showError(error);
    }
  }

  async function onExclusionsChanged(event: ExclusionsChangedEvent): Promise<void> {
    if (event.action === "error") {
      core.showError(event.text);
      return;
    }
    await core.reloadWallAndFacets();
    core.showInfo(exclusionNotice(event));
  }

  return { addRoot, removeRoot, onExclusionsChanged };
}
