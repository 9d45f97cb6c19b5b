// What the entries of the library roots' folder trees are doing, and the rows a tree shows.
// A tree creates only the rows in view (one folder may hold thousands of entries), so a row's
// component comes and goes with scrolling; an entry's state (open, its children, a fetch or a
// toggle under way, its error) is therefore kept here, per root and relative path, and a row
// shown again finds it as it was. An entry without a record is closed and idle. Closing an entry
// forgets the records below it, so a folder opened again shows its content closed; closing a
// root's tree forgets every record of that root.
//
// `rows` walks the open entries in the order of the `list_dir_children` answers: each entry's
// row, and below an open folder its error or emptiness line, then its children's rows. A tree of
// many thousand rows is walked again only when an entry is opened, closed or loaded, or a record
// is made or forgotten: a row's busy flag, say, changes that row alone. So the records of a root
// sit in a plain map whose changes bump the root's `version`, and only their fields are reactive.

import { ref, shallowReactive, toRaw, type Ref } from "vue";
import type { DirChild } from "../backend/types";
import { isSameOrDescendantPath } from "./libraryPaths";

export interface TreeNodeState {
  open: boolean;
  children: DirChild[] | null; // null until first loaded; kept while closed and after a failure
  loading: boolean; // its children are being fetched
  busy: boolean; // an exclude or include of the entry is under way
  error: string | null; // the last fetch's failure
}

/** One row of a tree; `depth` is 0 for a root's top level and sets the indent. */
export type TreeRow =
  | { kind: "node"; key: string; depth: number; node: DirChild }
  | { kind: "error"; key: string; depth: number; message: string }
  | { kind: "empty"; key: string; depth: number };

export interface TreeNodes {
  /** The entry's state; a closed, idle one when it has no record. */
  stateOf(rootId: number, relativePath: string): Readonly<TreeNodeState>;
  /** The entry's record, made when it has none, to be changed in place. */
  edit(rootId: number, relativePath: string): TreeNodeState;
  /** Closes the entry and forgets the records below it; its own children and error stay. */
  close(rootId: number, relativePath: string): void;
  /** Forgets every record of the root. */
  forgetRoot(rootId: number): void;
  /** The rows of the root's tree whose top level is `entries`. */
  rows(rootId: number, entries: readonly DirChild[]): TreeRow[];
}

const IDLE: Readonly<TreeNodeState> = Object.freeze({
  open: false,
  children: null,
  loading: false,
  busy: false,
  error: null,
});

// Cannot occur in a relative path, so a line's key never equals an entry's.
const KEY_SEPARATOR = "\u0000";

interface RootRecords {
  records: Map<string, TreeNodeState>; // by relative path
  version: Ref<number>; // bumped whenever a record is made or forgotten
}

export function createTreeNodes(): TreeNodes {
  const roots = shallowReactive(new Map<number, RootRecords>());

  function rootOf(rootId: number): RootRecords {
    let root = roots.get(rootId);
    if (root === undefined) {
      root = { records: new Map(), version: ref(0) };
      roots.set(rootId, root);
    }
    return root;
  }

  // The records of a root, read so that a record made or forgotten later is noticed.
  function watchedRecords(rootId: number): Map<string, TreeNodeState> | undefined {
    const root = roots.get(rootId);
    if (root === undefined) return undefined;
    void root.version.value;
    return root.records;
  }

  function rows(rootId: number, entries: readonly DirChild[]): TreeRow[] {
    const records = watchedRecords(rootId);
    const shown: TreeRow[] = [];
    const walk = (nodes: readonly DirChild[], depth: number): void => {
      for (const node of nodes) {
        const path = node.relativePath;
        shown.push({ kind: "node", key: path, depth, node });
        const state = records?.get(path);
        if (state === undefined || !state.open) continue;
        if (state.error !== null) {
          const key = `${path}${KEY_SEPARATOR}error`;
          shown.push({ kind: "error", key, depth: depth + 1, message: state.error });
        } else if (state.children !== null && state.children.length === 0 && !state.loading) {
          shown.push({ kind: "empty", key: `${path}${KEY_SEPARATOR}empty`, depth: depth + 1 });
        }
        if (state.children !== null) walk(state.children, depth + 1);
      }
    };
    // The entries themselves need no tracking: a new list comes as a new array.
    walk(toRaw(entries), 0);
    return shown;
  }

  return {
    stateOf: (rootId, relativePath) => watchedRecords(rootId)?.get(relativePath) ?? IDLE,
    edit(rootId, relativePath) {
      const root = rootOf(rootId);
      let state = root.records.get(relativePath);
      if (state === undefined) {
        state = shallowReactive({ ...IDLE });
        root.records.set(relativePath, state);
        root.version.value += 1;
      }
      return state;
    },
    close(rootId, relativePath) {
      const root = roots.get(rootId);
      if (root === undefined) return;
      const state = root.records.get(relativePath);
      if (state !== undefined) state.open = false;
      let forgotten = false;
      for (const path of [...root.records.keys()]) {
        if (path !== relativePath && isSameOrDescendantPath(path, relativePath)) {
          root.records.delete(path);
          forgotten = true;
        }
      }
      if (forgotten) root.version.value += 1;
    },
    forgetRoot: (rootId) => void roots.delete(rootId),
    rows,
  };
}
