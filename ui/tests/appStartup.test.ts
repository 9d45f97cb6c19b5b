// The page shell's start-up: subscriptions, roots and settings, the check of the roots' places,
// the walls, the automatic scan with its notice and the clean-up of replaced versions, and the
// progress strip while a scan runs.
import { afterEach, describe, expect, it, vi } from "vitest";
import { flushPromises, type VueWrapper } from "@vue/test-utils";
import MediaDetailView from "../src/components/MediaDetailView.vue";
import ScanChangesDialog from "../src/components/ScanChangesDialog.vue";
import type { ReplacedItem, RootResolution } from "../src/backend/types";
import { answerDialog, appDialogState } from "../src/dialog/appDialog";
import { cleanUpApp, commands, emptyLibrary, mountApp, noticeText } from "./support/mountApp";
import { argsSent } from "./support/fakeBackend";
import { root, summary } from "./support/records";

let wrapper: VueWrapper | undefined;
afterEach(() => {
  cleanUpApp(wrapper);
  wrapper = undefined;
});

const resolution = (r: ReturnType<typeof root>, outcome: RootResolution["outcome"]): RootResolution => ({
  root: r,
  outcome,
});

describe("start-up", () => {
  it("with no roots loads an empty wall, scans nothing and shows no notice", async () => {
    const transport = emptyLibrary();
    wrapper = await mountApp(transport);
    expect(transport.calls.slice(0, 2).map((c) => c.kind === "listen" && c.event)).toEqual([
      "scan://progress",
      "scrape://progress",
    ]);
    expect(commands(transport)).toEqual([
      "list_library_roots",
      "get_config",
      "resolve_library_roots",
      "list_library_roots",
      "list_media_items",
      "list_media_types",
      "list_countries",
    ]);
    expect(argsSent(transport, "list_media_items")).toEqual([
      { query: { search: null, mediaType: null, unmatched: null, sort: "title", order: "asc" } },
    ]);
    expect(noticeText(wrapper)).toBeNull();
    expect(wrapper.find('[data-testid="wall-empty"]').exists()).toBe(true);
    expect(wrapper.text()).toContain("0 部");
  });

  it("goes on after failed loads and shows the last failure", async () => {
    const transport = emptyLibrary()
      .fail("get_config", "解析配置文件失败（JSON 格式损坏？）：/home/me/.local/share/Corvana/data/config.json: expected value")
      .fail("list_countries", "查询产地列表失败: disk I/O error");
    wrapper = await mountApp(transport);
    expect(commands(transport)).toContain("list_media_items");
    expect(noticeText(wrapper)).toBe("查询产地列表失败: disk I/O error");
  });

  it("removes its subscriptions when the page goes away", async () => {
    const transport = emptyLibrary();
    wrapper = await mountApp(transport);
    wrapper.unmount();
    expect(transport.calls.filter((c) => c.kind === "unlisten").map((c) => c.kind === "unlisten" && c.event)).toEqual([
      "scan://progress",
      "scrape://progress",
    ]);
    wrapper = undefined;
  });
});

describe("roots at start-up", () => {
  it("announces roots found at a new place and reads the roots again", async () => {
    const transport = emptyLibrary().answer("resolve_library_roots", [
      resolution(root(1), { kind: "relocated", path: "/media/new1" }),
      resolution(root(2), { kind: "unchanged" }),
      resolution(root(3), { kind: "relocated", path: "/media/new3" }),
    ]);
    wrapper = await mountApp(transport);
    expect(noticeText(wrapper)).toBe("已自动重定位 2 个库根的新位置。");
    expect(commands(transport).filter((c) => c === "list_library_roots")).toHaveLength(2);
  });

  it("asks one question per lost root in order; a cancelled picker changes nothing and the next is asked", async () => {
    const transport = emptyLibrary().answer("resolve_library_roots", [
      resolution(root(1, { label: "电影" }), { kind: "volumeSerialCandidate", path: "/media/usb" }),
      resolution(root(2, { currentPath: "/media/old/Series" }), { kind: "notFound" }),
    ]);
    wrapper = await mountApp(transport);
    expect(appDialogState.current).toMatchObject({
      title: "重新定位库根",
      message: "库根「电影」的位置标记丢失，但检测到盘 /media/usb 的卷序列号与记录一致。\n是否在该盘下手动指认该库根目录？",
    });
    expect(appDialogState.queue).toHaveLength(0);
    transport.pickerAnswer = null;
    answerDialog(true);
    await flushPromises();
    expect(commands(transport)).not.toContain("relocate_library_root");

    expect(appDialogState.current).toMatchObject({
      title: "库根丢失",
      message:
        "库根「/media/old/Series」找不到了（原路径 /media/old/Series 不可访问）。\n挂载点变化 / 换电脑后可手动指认它现在的位置来修复（不会丢失观看记录）。是否现在指认？",
    });
    transport.pickerAnswer = "/media/new/Series";
    answerDialog(true);
    await flushPromises();
    expect(argsSent(transport, "relocate_library_root")).toEqual([{ rootId: 2, newPath: "/media/new/Series" }]);
    const picker = transport.calls.find((c) => c.kind === "openPicker");
    expect(picker).toMatchObject({ options: { directory: true, title: "选择媒体库目录" } });
    expect(noticeText(wrapper)).toBe("库根已重定位到：/media/new/Series");
    // The walls load only after the questions.
    expect(commands(transport).slice(-4)).toEqual(["list_library_roots", "list_media_items", "list_media_types", "list_countries"]);
  });

  it("stops the check on a failure without reading the roots again", async () => {
    const transport = emptyLibrary().fail("resolve_library_roots", "查询库根失败: database is locked");
    wrapper = await mountApp(transport);
    expect(commands(transport).filter((c) => c === "list_library_roots")).toHaveLength(1);
    expect(noticeText(wrapper)).toBe("查询库根失败: database is locked");
  });
});

describe("the automatic scan", () => {
  const roots = [root(1, { label: "电影" }), root(2), root(3)];

  it("scans every root in turn and sums the changes into one notice from the earliest start", async () => {
    const transport = emptyLibrary()
      .answer("list_library_roots", roots)
      .answerOnce("scan_library_if_online", summary({ scanStartedAt: "2026-03-02T10:00:00Z", added: 2, updated: 1, unchanged: 40, errors: 3 }))
      .answerOnce("scan_library_if_online", null)
      .answerOnce("scan_library_if_online", summary({ scanStartedAt: "2026-03-02T09:59:58Z", missing: 4, replaced: 1 }));
    wrapper = await mountApp(transport);
    expect(argsSent(transport, "scan_library_if_online")).toEqual([{ rootId: 1 }, { rootId: 2 }, { rootId: 3 }]);
    expect(noticeText(wrapper)).toBe("自动增量扫描：新增 2、更新 1、丢失 4、洗版 1（1 个库根离线，已跳过）");
    // The wall was reloaded after the scan.
    expect(commands(transport).filter((c) => c === "list_media_items")).toHaveLength(2);

    await wrapper.get('[data-testid="notice-details"]').trigger("click");
    const dialog = wrapper.findComponent(ScanChangesDialog);
    expect(dialog.props()).toEqual({
      since: "2026-03-02T09:59:58Z",
      counts: { since: "2026-03-02T09:59:58Z", added: 2, updated: 1, missing: 4, replaced: 1 },
    });
    expect(noticeText(wrapper)).not.toBeNull();
    dialog.vm.$emit("close");
    await flushPromises();
    expect(wrapper.findComponent(ScanChangesDialog).exists()).toBe(false);

    // A row of the list closes the dialog and opens its work.
    await wrapper.get('[data-testid="notice-details"]').trigger("click");
    wrapper.findComponent(ScanChangesDialog).vm.$emit("openMedia", 12);
    await flushPromises();
    expect(wrapper.findComponent(ScanChangesDialog).exists()).toBe(false);
    expect(wrapper.findComponent(MediaDetailView).props()).toEqual({ mediaItemId: 12, refreshSignal: 0 });
  });

  it("shows no notice when every root is offline and nothing changed", async () => {
    const transport = emptyLibrary().answer("list_library_roots", roots).answer("scan_library_if_online", null);
    wrapper = await mountApp(transport);
    expect(argsSent(transport, "scan_library_if_online")).toHaveLength(3);
    expect(noticeText(wrapper)).toBeNull();
  });

  it("goes on with the other roots when one fails, and writes that one to the console", async () => {
    const console = vi.spyOn(globalThis.console, "error").mockImplementation(() => {});
    const transport = emptyLibrary()
      .answer("list_library_roots", roots)
      .failOnce("scan_library_if_online", "扫描任务异常退出：panicked")
      .answerOnce("scan_library_if_online", summary({ added: 1 }))
      .answerOnce("scan_library_if_online", summary({ scanStartedAt: "", updated: 2 }));
    wrapper = await mountApp(transport);
    expect(argsSent(transport, "scan_library_if_online")).toHaveLength(3);
    expect(console).toHaveBeenCalledWith("自动扫描库根失败（电影）", "扫描任务异常退出：panicked");
    expect(noticeText(wrapper)).toBe("自动增量扫描：新增 1、更新 2");
    expect(wrapper.find('[data-testid="notice-details"]').exists()).toBe(true);
    expect(wrapper.find('[data-testid="progress-strip"]').exists()).toBe(false);
  });

  it("lists eight of eleven replaced versions and cleans up all eleven", async () => {
    const replacedItems: ReplacedItem[] = Array.from({ length: 11 }, (_, i) => ({
      videoFileId: 100 + i,
      mediaItemId: 1,
      title: "无间道",
      relativePath: `无间道\\old-${i}.mkv`,
    }));
    const transport = emptyLibrary()
      .answer("list_library_roots", [root(1)])
      .answer("scan_library_if_online", summary({ replaced: 11, replacedItems }))
      .answer("cleanup_replaced_files", 11);
    wrapper = await mountApp(transport);
    const lines = replacedItems.slice(0, 8).map((item) => `· 无间道：${item.relativePath}`);
    expect(appDialogState.current).toMatchObject({
      title: "清理被顶替的旧版本",
      message: [
        "检测到 11 个疑似被洗版顶替的旧版本（新版本已入库、旧文件已从盘上消失）：",
        "",
        ...lines,
        "…等共 11 个",
        "",
        "是否从索引中清理这些旧记录？仅删除失效的库内记录，不影响观看记录与收藏；磁盘上这些文件本就已不存在。",
      ].join("\n"),
    });
    // The scan still holds the page busy while it asks.
    expect(wrapper.find('[data-testid="progress-strip"]').exists()).toBe(true);
    const wallLoads = commands(transport).filter((c) => c === "list_media_items").length;
    const facetLoads = commands(transport).filter((c) => c === "list_countries").length;
    answerDialog(true);
    await flushPromises();
    expect(argsSent(transport, "cleanup_replaced_files")).toEqual([{ videoFileIds: replacedItems.map((i) => i.videoFileId) }]);
    expect(noticeText(wrapper)).toBe("已清理 11 条被顶替的旧版本记录。");
    expect(commands(transport).filter((c) => c === "list_media_items")).toHaveLength(wallLoads + 1);
    expect(commands(transport).filter((c) => c === "list_countries")).toHaveLength(facetLoads);
    expect(wrapper.find('[data-testid="progress-strip"]').exists()).toBe(false);
  });

  it("releases the page after a failed clean-up", async () => {
    const transport = emptyLibrary()
      .answer("list_library_roots", [root(1)])
      .answer("scan_library_if_online", summary({ replaced: 1, replacedItems: [{ videoFileId: 1, mediaItemId: 1, title: "a", relativePath: "a.mkv" }] }))
      .fail("cleanup_replaced_files", "提交事务失败: disk full");
    wrapper = await mountApp(transport);
    answerDialog(true);
    await flushPromises();
    expect(noticeText(wrapper)).toBe("提交事务失败: disk full");
    expect(wrapper.find('[data-testid="progress-strip"]').exists()).toBe(false);
    expect(wrapper.get('[data-testid="selection-toggle"]').attributes("disabled")).toBeUndefined();
  });

  it("shows the scan's and the lookups' progress while it runs", async () => {
    const transport = emptyLibrary().answer("list_library_roots", [root(1)]).hold("scan_library_if_online");
    wrapper = await mountApp(transport);
    const strip = () => wrapper!.get('[data-testid="progress-strip"]');
    expect(strip().text()).toContain("扫描中，已处理 0 个文件");
    expect(wrapper.find('[data-testid="scrape-line"]').exists()).toBe(false);
    for (const id of ["selection-toggle", "rescrape", "add-root"]) {
      expect(wrapper.get(`[data-testid="${id}"]`).attributes("disabled")).toBeDefined();
    }
    expect(wrapper.get('[data-testid="open-settings"]').attributes("disabled")).toBeUndefined();

    transport.emit("scan://progress", { scanned: 3, currentRelative: "华语\\英雄.mkv" });
    transport.emit("scrape://progress", { title: "英雄", status: "started", matchedTitle: null, error: null });
    transport.emit("scrape://progress", { title: "英雄", status: "matched", matchedTitle: "英雄 (2002)", error: null });
    transport.emit("scrape://progress", { title: "无名", status: "failed", matchedTitle: null, error: null });
    await flushPromises();
    expect(strip().text()).toContain("扫描中，已处理 3 个文件");
    expect(strip().text()).toContain("华语\\英雄.mkv");
    expect(wrapper.get('[data-testid="scrape-line"]').text()).toBe("《无名》刮削失败：未知错误");
    expect(wrapper.get('[data-testid="scrape-counts"]').text()).toBe("刮削：✓1 命中 · 0 未匹配 · ⚠1 失败");

    transport.pendingOf("scan_library_if_online")[0].resolve(summary());
    await flushPromises();
    expect(wrapper.find('[data-testid="progress-strip"]').exists()).toBe(false);
  });
});
