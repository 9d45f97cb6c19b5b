// The state of a folder tree's entries apart from their rows: the rows an open tree shows, what
// closing forgets, and which changes lay the rows out again.
import { describe, expect, it } from "vitest";
import { computed } from "vue";
import { createTreeNodes, type TreeNodes, type TreeRow } from "../src/lib/treeNodes";
import { dirChild } from "./support/records";

const file = (path: string) => dirChild(path, { isDir: false, isVideo: true });
const TOP = [dirChild("A"), dirChild("B"), file("c.mkv")];

// One line per row: indent by depth, then the entry's name or the line's kind.
const layout = (rows: TreeRow[]) =>
  rows.map((row) => "  ".repeat(row.depth) + (row.kind === "node" ? row.node.name : `(${row.kind})`));

function opened(nodes: TreeNodes, path: string, children: ReturnType<typeof dirChild>[] | null, error: string | null = null) {
  Object.assign(nodes.edit(1, path), { open: true, children, error });
}

describe("tree rows", () => {
  it.each([
    { name: "nothing open", open: [], rows: ["A", "B", "c.mkv"] },
    { name: "an open folder", open: [["A", [file("A\\x.mkv"), dirChild("A\\D")]]], rows: ["A", "  x.mkv", "  D", "B", "c.mkv"] },
    { name: "an open empty folder", open: [["B", []]], rows: ["A", "B", "  (empty)", "c.mkv"] },
    { name: "open folders inside each other", open: [["A", [dirChild("A\\D")]], ["A\\D", [file("A\\D\\y.mkv")]]], rows: ["A", "  D", "    y.mkv", "B", "c.mkv"] },
    { name: "a failed fetch after one that answered", open: [["A", [file("A\\x.mkv")], "无法访问"]], rows: ["A", "  (error)", "  x.mkv", "B", "c.mkv"] },
  ] as { name: string; open: [string, ReturnType<typeof dirChild>[], string?][]; rows: string[] }[])(
    "lays out $name",
    ({ open, rows }) => {
      const nodes = createTreeNodes();
      for (const [path, children, error] of open) opened(nodes, path, children, error ?? null);
      expect(layout(nodes.rows(1, TOP))).toEqual(rows);
    },
  );

  it("shows no emptiness line while the children load, and keeps each root apart", () => {
    const nodes = createTreeNodes();
    opened(nodes, "B", []);
    nodes.edit(1, "B").loading = true;
    expect(layout(nodes.rows(1, TOP))).toEqual(["A", "B", "c.mkv"]);
    expect(layout(nodes.rows(2, TOP))).toEqual(["A", "B", "c.mkv"]);
  });

  it("forgets what lay below an entry that closes, and everything of a root whose tree closes", () => {
    const nodes = createTreeNodes();
    opened(nodes, "A", [dirChild("A\\D")]);
    opened(nodes, "A\\D", [file("A\\D\\y.mkv")]);
    opened(nodes, "AB", []);
    nodes.close(1, "A");
    expect(nodes.stateOf(1, "A")).toMatchObject({ open: false, children: [dirChild("A\\D")] });
    expect(nodes.stateOf(1, "A\\D")).toMatchObject({ open: false, children: null });
    expect(nodes.stateOf(1, "AB").open).toBe(true);
    nodes.forgetRoot(1);
    expect(nodes.stateOf(1, "AB").open).toBe(false);
  });

  it("lays the rows out again when an entry opens or closes, not when one turns busy", () => {
    const nodes = createTreeNodes();
    let walks = 0;
    const rows = computed(() => {
      walks += 1;
      return nodes.rows(1, TOP);
    });
    expect(rows.value).toHaveLength(3);
    const record = nodes.edit(1, "A");
    expect(rows.value).toHaveLength(3);
    const walked = walks;
    record.busy = true;
    expect(rows.value).toHaveLength(3);
    record.busy = false;
    expect(rows.value).toHaveLength(3);
    expect(walks).toBe(walked);

    Object.assign(record, { children: [file("A\\x.mkv")], open: true });
    expect(rows.value).toHaveLength(4);
    nodes.close(1, "A");
    expect(rows.value).toHaveLength(3);
    expect(walks).toBe(walked + 2);
  });
});
