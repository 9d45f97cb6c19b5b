// The library sidebar: roots and their actions, the folder trees and their fetches, exclusion
// and re-inclusion with their questions, and the width.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { flushPromises, mount, type VueWrapper } from "@vue/test-utils";
import { nextTick } from "vue";
import LibrarySidebar from "../src/components/LibrarySidebar.vue";
import LibraryTreeNode from "../src/components/LibraryTreeNode.vue";
import { installTransport } from "../src/backend/transport";
import type { LibraryRoot } from "../src/backend/types";
import { answerDialog, appDialogState } from "../src/dialog/appDialog";
import { FakeTransport } from "./support/fakeTransport";
import { layoutFakesPerTest, stubLayout, stubTop } from "./support/observers";
import { dirChild, root, summary } from "./support/records";

let transport: FakeTransport;

beforeEach(() => {
  transport = new FakeTransport().answer("list_exclusions", []).answer("list_dir_children", []);
  installTransport(transport);
  window.localStorage.clear();
});

afterEach(() => {
  installTransport(null);
  appDialogState.current = null;
  appDialogState.queue = [];
});

function mountSidebar(roots: LibraryRoot[] = [root(1)], props: Record<string, unknown> = {}) {
  return mount(LibrarySidebar, {
    props: { roots, selectedRootId: null, scanning: false, ...props },
    attachTo: document.body,
  });
}

const rowNamed = (wrapper: VueWrapper, name: string) =>
  wrapper.findAll('[data-testid="tree-row"]').find((row) => row.get('[data-testid="tree-name"]').text() === name)!;
const checkbox = (wrapper: VueWrapper, name: string) =>
  rowNamed(wrapper, name).get('[data-testid="tree-checkbox"]').element as HTMLInputElement;
const names = (wrapper: VueWrapper) => wrapper.findAll('[data-testid="tree-name"]').map((n) => n.text());

async function openRoot(wrapper: VueWrapper, index = 0): Promise<void> {
  await wrapper.findAll('[data-testid="root-chevron"]')[index].trigger("click");
  await flushPromises();
}

describe("LibrarySidebar roots", () => {
  it("invites to add a root when there is none", () => {
    const wrapper = mountSidebar([]);
    expect(wrapper.get('[data-testid="no-roots"]').text()).toBe(
      "还没有库根。点击右上角「添加库根」选择一个媒体目录开始扫描。",
    );
  });

  it("shows each root by badge, short name and path, and reports its actions", async () => {
    const media = root(3, { currentPath: "/media/me/Movies/" });
    const wrapper = mountSidebar([media], { selectedRootId: 3 });
    expect(wrapper.get('[data-testid="drive-badge"]').text()).toBe("··");
    expect(wrapper.get('[data-testid="root-name"]').text()).toBe("Movies");
    await wrapper.get('[data-testid="scan-root"]').trigger("click");
    await wrapper.get('[data-testid="remove-root"]').trigger("click");
    await wrapper.get('[data-testid="root-chevron"]').trigger("click");
    // Buttons inside the block do not select the root.
    expect(wrapper.emitted("select")).toBeUndefined();
    await wrapper.get('[data-testid="root-block"]').trigger("click");
    await wrapper.get('[data-testid="all-files"]').trigger("click");
    await wrapper.get('[data-testid="add-root"]').trigger("click");
    expect(wrapper.emitted("scan")).toEqual([[3]]);
    expect(wrapper.emitted("remove")).toEqual([[media]]);
    expect(wrapper.emitted("select")).toEqual([[3], [null]]);
    expect(wrapper.emitted("add")).toEqual([[]]);
  });

  it("disables adding, scanning and removing while the page is busy", () => {
    const wrapper = mountSidebar([root(1)], { selectedRootId: 1, scanning: true });
    for (const id of ["add-root", "scan-root", "remove-root"]) {
      expect(wrapper.get(`[data-testid="${id}"]`).attributes("disabled")).toBeDefined();
    }
    expect(wrapper.get('[data-testid="scan-root"]').text()).toBe("扫描中…");
  });
});

describe("LibrarySidebar trees", () => {
  it("shows … while a root's lists load, then the entries; an empty root says so", async () => {
    transport.hold("list_dir_children").hold("list_exclusions");
    const wrapper = mountSidebar([root(1), root(2)]);
    await wrapper.findAll('[data-testid="root-chevron"]')[0].trigger("click");
    expect(wrapper.find('[data-testid="root-loading"]').exists()).toBe(true);
    expect(wrapper.find('[data-testid="root-tree"]').exists()).toBe(false);
    expect(transport.pendingOf("list_dir_children")[0].args).toEqual({ rootId: 1, relativePath: null });
    transport.pendingOf("list_dir_children")[0].resolve([dirChild("Films"), dirChild("x.mkv", { isDir: false, isVideo: true })]);
    transport.pendingOf("list_exclusions")[0].resolve([]);
    await flushPromises();
    expect(wrapper.find('[data-testid="root-loading"]').exists()).toBe(false);
    expect(names(wrapper)).toEqual(["Films", "x.mkv"]);

    await wrapper.findAll('[data-testid="root-chevron"]')[1].trigger("click");
    transport.pendingOf("list_dir_children")[0].resolve([]);
    transport.pendingOf("list_exclusions")[0].resolve([]);
    await flushPromises();
    expect(wrapper.findAll('[data-testid="root-tree"]')[1].text()).toBe("（无可扫描的子项）");
  });

  it("drops a root's older answer that arrives after its newer one", async () => {
    transport.hold("list_dir_children").hold("list_exclusions");
    const wrapper = mountSidebar();
    const chevron = wrapper.get('[data-testid="root-chevron"]');
    await chevron.trigger("click");
    await chevron.trigger("click");
    const [oldChildren, newChildren] = transport.pendingOf("list_dir_children");
    const [oldExclusions, newExclusions] = transport.pendingOf("list_exclusions");
    newChildren.resolve([dirChild("New")]);
    newExclusions.resolve([{ relativePath: "New", isDir: true }]);
    await flushPromises();
    oldChildren.resolve([dirChild("Old")]);
    oldExclusions.reject("读取目录失败（盘是否离线？）：/media/disk1/Movies");
    await flushPromises();
    expect(names(wrapper)).toEqual(["New"]);
    expect(wrapper.find('[data-testid="root-tree-error"]').exists()).toBe(false);
    expect(checkbox(wrapper, "New").checked).toBe(false);
  });

  it("shows a failed reopening's error above the entries loaded before", async () => {
    transport.answerOnce("list_dir_children", [dirChild("Films")]);
    const wrapper = mountSidebar();
    await openRoot(wrapper);
    await openRoot(wrapper); // closes without fetching
    expect(transport.invocations().filter((c) => c.command === "list_dir_children")).toHaveLength(1);
    transport.failOnce("list_exclusions", "读取目录失败（盘是否离线？）：/media/disk1/Movies: No such device");
    await openRoot(wrapper);
    expect(wrapper.get('[data-testid="root-tree-error"]').text()).toBe(
      "无法读取目录（盘是否离线？）：读取目录失败（盘是否离线？）：/media/disk1/Movies: No such device",
    );
    expect(names(wrapper)).toEqual(["Films"]);
  });

  it("opens a folder with its own fetch, shows its errors and its emptiness", async () => {
    transport.answerOnce("list_dir_children", [dirChild("A"), dirChild("B")]);
    const wrapper = mountSidebar();
    await openRoot(wrapper);

    transport.answerOnce("list_dir_children", [dirChild("A\\Disc", { isDir: false, isDiscUnit: true })]);
    await rowNamed(wrapper, "A").get('[data-testid="tree-chevron"]').trigger("click");
    await flushPromises();
    expect(transport.invocations().at(-1)).toEqual({ command: "list_dir_children", args: { rootId: 1, relativePath: "A" } });
    expect(names(wrapper)).toEqual(["A", "Disc", "B"]);
    expect(rowNamed(wrapper, "Disc").text()).toContain("💿");

    transport.failOnce("list_dir_children", "读取目录失败（盘是否离线？）：/media/disk1/Movies/B: Permission denied");
    await rowNamed(wrapper, "B").get('[data-testid="tree-name"]').trigger("click");
    await flushPromises();
    expect(wrapper.get('[data-testid="tree-error"]').text()).toBe(
      "无法读取目录：读取目录失败（盘是否离线？）：/media/disk1/Movies/B: Permission denied",
    );

    transport.answerOnce("list_dir_children", []);
    await rowNamed(wrapper, "A").get('[data-testid="tree-chevron"]').trigger("click"); // close
    await rowNamed(wrapper, "A").get('[data-testid="tree-chevron"]').trigger("click"); // reopen, fetch anew
    await flushPromises();
    expect(wrapper.text()).toContain("（无可扫描的子项）");
  });

  it("fails at once for a tree node outside a sidebar", () => {
    expect(() => mount(LibraryTreeNode, { props: { rootId: 1, node: dirChild("A"), depth: 0 } })).toThrow(
      "LibraryTreeNode 必须在提供 TREE_CTX 的库根树内使用",
    );
  });
});

describe("LibrarySidebar exclusions", () => {
  async function openWith(exclusions: { relativePath: string; isDir: boolean }[]) {
    transport.answerOnce("list_dir_children", [dirChild("A"), dirChild("A\\x.mkv", { isDir: false, isVideo: true })]);
    transport.answerOnce("list_exclusions", exclusions);
    const wrapper = mountSidebar();
    await openRoot(wrapper);
    return wrapper;
  }

  it("asks before excluding a folder, excludes it, reports it and closes it", async () => {
    const wrapper = await openWith([]);
    transport.answerOnce("list_dir_children", [dirChild("A\\Sub")]);
    await rowNamed(wrapper, "A").get('[data-testid="tree-chevron"]').trigger("click");
    await flushPromises();
    expect(names(wrapper)).toContain("Sub");

    transport.answerOnce("exclude_path", 5);
    await rowNamed(wrapper, "A").get('[data-testid="tree-checkbox"]').trigger("click");
    // Busy from the click until the question is answered and the command done.
    expect(checkbox(wrapper, "A").disabled).toBe(true);
    expect(rowNamed(wrapper, "A").find('[data-testid="tree-busy"]').exists()).toBe(true);
    expect(appDialogState.current).toMatchObject({
      title: "不再刮削此目录",
      okLabel: "不再刮削",
      cancelLabel: "取消",
      message:
        "确定不再扫描 / 刮削目录「A」吗？\n\n· 其下已入库的作品记录会从索引移除（含这些作品的观看记录与收藏）；\n· 磁盘上的视频文件不会被删除；\n· 下次扫描会跳过该目录。\n\n之后在树里重新勾选即可恢复。",
    });
    answerDialog(true);
    await flushPromises();
    expect(transport.invocations().at(-1)).toEqual({ command: "exclude_path", args: { rootId: 1, relativePath: "A", isDir: true } });
    expect(wrapper.emitted("exclusionsChanged")).toEqual([[{ action: "exclude", name: "A", removed: 5 }]]);
    expect(checkbox(wrapper, "A")).toMatchObject({ checked: false, disabled: false });
    expect(rowNamed(wrapper, "A").get('[data-testid="tree-name"]').classes()).toContain("line-through");
    expect(names(wrapper)).not.toContain("Sub");
    // The covered folder can no longer be opened.
    expect(rowNamed(wrapper, "A").get('[data-testid="tree-chevron"]').attributes("title")).toBe("已排除的目录不可展开");
  });

  it("asks about a file in its own words and closes nothing when declined", async () => {
    const wrapper = await openWith([]);
    await rowNamed(wrapper, "x.mkv").get('[data-testid="tree-checkbox"]').trigger("click");
    expect(appDialogState.current).toMatchObject({
      title: "不再刮削此文件",
      message: "确定不再扫描 / 刮削文件「x.mkv」吗？\n\n· 该项已入库的记录会从索引移除（磁盘文件不删）；\n· 下次扫描会跳过它。\n\n之后重新勾选即可恢复。",
    });
    answerDialog(false);
    await flushPromises();
    expect(wrapper.emitted("exclusionsChanged")).toBeUndefined();
    expect(transport.invocations().some((c) => c.command === "exclude_path")).toBe(false);
    expect(checkbox(wrapper, "x.mkv")).toMatchObject({ checked: true, disabled: false });
  });

  it("closes a folder whose exclusion was declined", async () => {
    const wrapper = await openWith([]);
    transport.answerOnce("list_dir_children", [dirChild("A\\Sub")]);
    await rowNamed(wrapper, "A").get('[data-testid="tree-chevron"]').trigger("click");
    await flushPromises();
    await rowNamed(wrapper, "A").get('[data-testid="tree-checkbox"]').trigger("click");
    answerDialog(false);
    await flushPromises();
    expect(names(wrapper)).not.toContain("Sub");
  });

  it("keeps the excluded look when taking an entry back in is refused", async () => {
    const wrapper = await openWith([{ relativePath: "A", isDir: true }]);
    expect(checkbox(wrapper, "A")).toMatchObject({ checked: false, disabled: false });
    expect(checkbox(wrapper, "x.mkv")).toMatchObject({ checked: false, disabled: true });

    transport.failOnce("include_path", "库根路径不可访问（盘是否离线？）：/media/disk1/Movies");
    await rowNamed(wrapper, "A").get('[data-testid="tree-checkbox"]').trigger("click");
    expect(appDialogState.current).toMatchObject({
      title: "重新纳入并扫描",
      okLabel: "扫描并纳入",
      message: "重新勾选「A」?\n\n将立即扫描该目录并刮削新内容（可能联网请求 TMDB），完成后显示在媒体墙。",
    });
    answerDialog(true);
    await flushPromises();
    expect(wrapper.emitted("exclusionsChanged")).toEqual([
      [{ action: "error", text: "库根路径不可访问（盘是否离线？）：/media/disk1/Movies" }],
    ]);
    expect(checkbox(wrapper, "A")).toMatchObject({ checked: false, disabled: false });
    expect(rowNamed(wrapper, "A").get('[data-testid="tree-name"]').classes()).toContain("line-through");
  });

  it("takes a folder back in and leaves a file excluded inside it partly excluded", async () => {
    const wrapper = await openWith([
      { relativePath: "A", isDir: true },
      { relativePath: "A\\x.mkv", isDir: false },
    ]);
    transport.answerOnce("include_path", summary({ added: 3 }));
    await rowNamed(wrapper, "A").get('[data-testid="tree-checkbox"]').trigger("click");
    answerDialog(true);
    await flushPromises();
    expect(wrapper.emitted("exclusionsChanged")).toEqual([[{ action: "include", name: "A", added: 3 }]]);
    expect(checkbox(wrapper, "A")).toMatchObject({ checked: false, indeterminate: true, disabled: false });
    expect(checkbox(wrapper, "A").title).toBe("此目录下有部分内容被排除；点击可排除整个目录");
    expect(checkbox(wrapper, "x.mkv")).toMatchObject({ checked: false, disabled: false });
  });
});

describe("LibrarySidebar with a folder of thousands of entries", () => {
  // The sidebar's list is 600 px high and the root's tree starts 120 px below its top; "Big"
  // holds a folder and 20,000 files, and "Next" follows it: 20,003 rows of 20 px.
  const ROW = 20;
  const ROWS = 20_003;
  layoutFakesPerTest();

  const files = Array.from({ length: 20_000 }, (_, i) =>
    dirChild(`Big\\f${i}.mkv`, { isDir: false, isVideo: true }),
  );

  async function openBig(): Promise<VueWrapper> {
    transport.answerOnce("list_dir_children", [dirChild("Big"), dirChild("Next")]);
    const wrapper = mountSidebar();
    await openRoot(wrapper);
    transport.answerOnce("list_dir_children", [dirChild("Big\\Sub"), ...files]);
    await rowNamed(wrapper, "Big").get('[data-testid="tree-chevron"]').trigger("click");
    await flushPromises();
    return wrapper;
  }

  async function scrollSidebar(wrapper: VueWrapper, scrolled: number): Promise<void> {
    const list = wrapper.get('[data-testid="sidebar-list"]').element as HTMLElement;
    stubLayout(list, { clientHeight: 600 });
    stubTop(list, 0);
    stubTop(wrapper.get('[data-testid="virtual-list"]').element as HTMLElement, 120 - scrolled);
    list.dispatchEvent(new Event("scroll"));
    vi.advanceTimersToNextFrame();
    await nextTick();
  }

  const rowCount = (wrapper: VueWrapper) => wrapper.findAll('[data-testid="tree-row"]').length;

  it("creates only the rows in view, and the last entry can be scrolled to and excluded", async () => {
    const wrapper = await openBig();
    await scrollSidebar(wrapper, 0);
    expect(rowCount(wrapper)).toBeLessThan(100);
    expect(names(wrapper).slice(0, 4)).toEqual(["Big", "Sub", "f0.mkv", "f1.mkv"]);

    await scrollSidebar(wrapper, 120 + ROWS * ROW - 600);
    expect(rowCount(wrapper)).toBeLessThan(100);
    expect(names(wrapper).slice(-2)).toEqual(["f19999.mkv", "Next"]);
    // Indented below its folder.
    expect((rowNamed(wrapper, "f19999.mkv").element as HTMLElement).style.paddingLeft).toBe("18px");

    transport.answerOnce("exclude_path", 1);
    await rowNamed(wrapper, "f19999.mkv").get('[data-testid="tree-checkbox"]').trigger("click");
    answerDialog(true);
    await flushPromises();
    expect(transport.invocations().at(-1)).toEqual({
      command: "exclude_path",
      args: { rootId: 1, relativePath: "Big\\f19999.mkv", isDir: false },
    });
    expect(checkbox(wrapper, "f19999.mkv")).toMatchObject({ checked: false, disabled: false });
  });

  it("shows an entry as it left it when its row comes back into view", async () => {
    const wrapper = await openBig();
    await scrollSidebar(wrapper, 0);
    transport.answerOnce("list_dir_children", [dirChild("Big\\Sub\\x.mkv", { isDir: false, isVideo: true })]);
    await rowNamed(wrapper, "Sub").get('[data-testid="tree-name"]').trigger("click");
    await flushPromises();
    // A question about f3 waits while its row leaves the view and comes back.
    await rowNamed(wrapper, "f3.mkv").get('[data-testid="tree-checkbox"]').trigger("click");
    expect(appDialogState.current?.title).toBe("不再刮削此文件");

    await scrollSidebar(wrapper, 10_000 * ROW);
    expect(names(wrapper)).not.toContain("Sub");
    await scrollSidebar(wrapper, 0);
    expect(names(wrapper).slice(0, 4)).toEqual(["Big", "Sub", "x.mkv", "f0.mkv"]);
    expect(rowNamed(wrapper, "Sub").get('[data-testid="tree-chevron"]').text()).toBe("▾");
    expect(checkbox(wrapper, "f3.mkv").disabled).toBe(true);
    expect(rowNamed(wrapper, "f3.mkv").find('[data-testid="tree-busy"]').exists()).toBe(true);

    answerDialog(false);
    await flushPromises();
    expect(checkbox(wrapper, "f3.mkv")).toMatchObject({ checked: true, disabled: false });
    // Closing "Big" forgets what lay below it: opened again, "Sub" is closed.
    transport.answerOnce("list_dir_children", [dirChild("Big\\Sub"), ...files]);
    await rowNamed(wrapper, "Big").get('[data-testid="tree-chevron"]').trigger("click");
    await rowNamed(wrapper, "Big").get('[data-testid="tree-chevron"]').trigger("click");
    await flushPromises();
    expect(names(wrapper).slice(0, 3)).toEqual(["Big", "Sub", "f0.mkv"]);
  });
});

describe("LibrarySidebar width", () => {
  const sidebar = (wrapper: VueWrapper) => wrapper.get('[data-testid="library-sidebar"]').element as HTMLElement;

  it("starts from the stored width, clamped to the window", () => {
    window.localStorage.setItem("corvana.sidebarWidth", "100");
    expect(sidebar(mountSidebar()).style.width).toBe("180px");
    window.localStorage.setItem("corvana.sidebarWidth", "abc");
    expect(sidebar(mountSidebar()).style.width).toBe("288px");
  });

  it("follows a drag of the handle and stores the width only when it ends", async () => {
    const wrapper = mountSidebar();
    const handle = wrapper.get('[data-testid="sidebar-resize"]');
    const pointer = (type: string, clientX: number) =>
      handle.element.dispatchEvent(new PointerEvent(type, { pointerId: 7, clientX, bubbles: true, cancelable: true }));
    pointer("pointerdown", 300);
    expect(handle.element.hasPointerCapture(7)).toBe(true);
    pointer("pointermove", 340);
    await flushPromises();
    expect(sidebar(wrapper).style.width).toBe("328px");
    expect(window.localStorage.getItem("corvana.sidebarWidth")).toBeNull();
    pointer("pointermove", 0);
    await flushPromises();
    expect(sidebar(wrapper).style.width).toBe("180px");
    pointer("pointerup", 0);
    expect(window.localStorage.getItem("corvana.sidebarWidth")).toBe("180");
    pointer("pointermove", 500);
    await flushPromises();
    expect(sidebar(wrapper).style.width).toBe("180px");

    await handle.trigger("dblclick");
    expect(sidebar(wrapper).style.width).toBe("288px");
    expect(window.localStorage.getItem("corvana.sidebarWidth")).toBe("288");
  });
});
