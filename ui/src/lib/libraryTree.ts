// What the library sidebar shares with every node of its folder trees (`TreeContext`, provided
// under `TREE_CTX`), and the questions it asks before excluding an entry from the index or
// taking it back in.

import type { InjectionKey } from "vue";
import type { DirChild, ScanExclusion } from "../backend/types";
import type { TreeNodes } from "./treeNodes";

export interface TreeContext {
  /** Each root's exclusion list, shared, so a change shows at once in every node of the root. */
  exclusions: Record<number, ScanExclusion[] | undefined>;
  /** What each entry is doing; it outlives the entry's row, which only exists while in view. */
  nodes: TreeNodes;
  /** Asks, then excludes the entry or takes it back in and scans it; never rejects. */
  toggle(rootId: number, node: DirChild, exclude: boolean): Promise<void>;
}

export const TREE_CTX: InjectionKey<TreeContext> = Symbol("corvana-tree-ctx");

export const TREE_CTX_MISSING = "LibraryTreeNode 必须在提供 TREE_CTX 的库根树内使用";

type TreeEntry = Pick<DirChild, "name" | "isDir" | "isDiscUnit">;

/** "目录", "圆盘" or "文件". */
export function entryKindWord(node: TreeEntry): string {
  if (node.isDir) return "目录";
  if (node.isDiscUnit) return "圆盘";
  return "文件";
}

export function excludeQuestion(node: TreeEntry): { title: string; message: string } {
  const kind = entryKindWord(node);
  const lines = node.isDir
    ? [
        `确定不再扫描 / 刮削目录「${node.name}」吗？`,
        "",
        "· 其下已入库的作品记录会从索引移除（含这些作品的观看记录与收藏）；",
        "· 磁盘上的视频文件不会被删除；",
        "· 下次扫描会跳过该目录。",
        "",
        "之后在树里重新勾选即可恢复。",
      ]
    : [
        `确定不再扫描 / 刮削${kind}「${node.name}」吗？`,
        "",
        "· 该项已入库的记录会从索引移除（磁盘文件不删）；",
        "· 下次扫描会跳过它。",
        "",
        "之后重新勾选即可恢复。",
      ];
  return { title: `不再刮削此${kind}`, message: lines.join("\n") };
}

export function includeQuestion(node: TreeEntry): { title: string; message: string } {
  const target = node.isDir ? "该目录" : "它";
  return {
    title: "重新纳入并扫描",
    message: `重新勾选「${node.name}」?\n\n将立即扫描${target}并刮削新内容（可能联网请求 TMDB），完成后显示在媒体墙。`,
  };
}
