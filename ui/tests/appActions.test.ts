// What the page shell does with its children's events: the sidebar's root actions and scans,
// the settings panel, the detail views and their stack, and the wall actions (selection and
// batch reset, re-scrape, card menu and deletion, rematch).
import { afterEach, describe, expect, it } from "vitest";
import { flushPromises, type VueWrapper } from "@vue/test-utils";
import LibrarySidebar from "../src/components/LibrarySidebar.vue";
import MediaDetailView from "../src/components/MediaDetailView.vue";
import PersonDetailView from "../src/components/PersonDetailView.vue";
import RematchDialog from "../src/components/RematchDialog.vue";
import SettingsPanel from "../src/components/SettingsPanel.vue";
import type { AppConfig } from "../src/backend/types";
import { answerDialog, appDialogState } from "../src/dialog/appDialog";
import type { ExclusionsChangedEvent } from "../src/lib/pageEvents";
import type { FakeTransport } from "./support/fakeTransport";
import { cleanUpApp, commands, emptyLibrary, mountApp, noticeText, savedConfig } from "./support/mountApp";
import { argsSent } from "./support/fakeBackend";
import { root, summary, wallItem } from "./support/records";

let wrapper: VueWrapper | undefined;
afterEach(() => {
  cleanUpApp(wrapper);
  wrapper = undefined;
});

const w = () => wrapper!;
const sidebar = () => w().findComponent(LibrarySidebar);
const mediaView = () => w().findComponent(MediaDetailView);
const personView = () => w().findComponent(PersonDetailView);
const count = (transport: FakeTransport, command: string) => argsSent(transport, command).length;

describe("root actions", () => {
  it("adds the picked folder as a root without scanning it", async () => {
    const transport = emptyLibrary().answer("add_library_root", root(4, { currentPath: "/media/films" }));
    wrapper = await mountApp(transport);
    sidebar().vm.$emit("add");
    await flushPromises();
    expect(commands(transport)).not.toContain("add_library_root");

    transport.pickerAnswer = "/media/films";
    sidebar().vm.$emit("add");
    await flushPromises();
    expect(argsSent(transport, "add_library_root")).toEqual([{ path: "/media/films", label: null }]);
    expect(commands(transport).slice(-1)).toEqual(["list_library_roots"]);
    expect(noticeText(w())).toBe("已添加库根：/media/films");
  });

  it("asks before removing a root, clears its selection and reloads", async () => {
    const transport = emptyLibrary().answer("list_library_roots", [root(2, { label: "剧集盘" })]);
    wrapper = await mountApp(transport);
    sidebar().vm.$emit("select", 2);
    await flushPromises();
    expect(sidebar().props("selectedRootId")).toBe(2);
    sidebar().vm.$emit("remove", root(2, { label: "剧集盘" }));
    await flushPromises();
    expect(appDialogState.current).toMatchObject({
      title: "删除库根",
      message:
        "删除库根「剧集盘」？\n\n仅删除索引记录（不会删除磁盘上的视频文件）；只在此根的作品会一并清除，在其他库根仍有版本的作品保留。",
    });
    const walls = count(transport, "list_media_items");
    answerDialog(true);
    await flushPromises();
    expect(argsSent(transport, "remove_library_root")).toEqual([{ rootId: 2 }]);
    expect(sidebar().props("selectedRootId")).toBeNull();
    expect(count(transport, "list_media_items")).toBe(walls + 1);
    expect(noticeText(w())).toBe("已删除库根：剧集盘");
  });

  it.each([
    [{ action: "exclude", name: "花絮", removed: 4 }, "已不再刮削「花絮」，从索引移除 4 条记录（磁盘文件保留）。"],
    [{ action: "exclude", name: "花絮", removed: 0 }, "已不再刮削「花絮」（其下暂无已入库记录）。"],
    [{ action: "include", name: "花絮", added: 2 }, "已重新纳入「花絮」，本次扫描新增 2 个文件。"],
    [{ action: "include", name: "花絮", added: 0 }, "已重新纳入「花絮」（暂无新增文件）。"],
    [{ action: "error", text: "插入排除项失败: database is locked" }, "插入排除项失败: database is locked"],
  ] as [ExclusionsChangedEvent, string][])("reports %j", async (event, text) => {
    const transport = emptyLibrary();
    wrapper = await mountApp(transport);
    const walls = count(transport, "list_media_items");
    sidebar().vm.$emit("exclusionsChanged", event);
    await flushPromises();
    expect(noticeText(w())).toBe(text);
    expect(count(transport, "list_media_items")).toBe(walls + (event.action === "error" ? 0 : 1));
  });
});

describe("manual scan", () => {
  it.each([
    [summary({ added: 1, unchanged: 9, replaced: 2, errors: 1 }), "扫描完成：新增 1、更新 0、未变 9、丢失 0、洗版 2、跳过 1", true],
    [summary({ unchanged: 9 }), "扫描完成：新增 0、更新 0、未变 9、丢失 0", false],
    [summary({ scanStartedAt: "", added: 1 }), "扫描完成：新增 1、更新 0、未变 0、丢失 0", false],
  ])("reports %j", async (result, text, details) => {
    const transport = emptyLibrary().answer("list_library_roots", [root(1)]).answer("scan_library", result);
    wrapper = await mountApp(transport);
    sidebar().vm.$emit("scan", 1);
    await flushPromises();
    expect(argsSent(transport, "scan_library")).toEqual([{ rootId: 1 }]);
    expect(noticeText(w())).toBe(text);
    expect(w().find('[data-testid="notice-details"]').exists()).toBe(details);
  });

  it("shows a failure and releases the page", async () => {
    const transport = emptyLibrary()
      .answer("list_library_roots", [root(1)])
      .fail("scan_library", "库根路径不可访问（盘是否离线？）：/media/disk1/Movies");
    wrapper = await mountApp(transport);
    sidebar().vm.$emit("scan", 1);
    await flushPromises();
    expect(noticeText(w())).toBe("库根路径不可访问（盘是否离线？）：/media/disk1/Movies");
    expect(sidebar().props("scanning")).toBe(false);
    await w().get('[data-testid="notice-close"]').trigger("click");
    expect(noticeText(w())).toBeNull();
  });
});

describe("settings", () => {
  const changed: AppConfig = { ...savedConfig, tmdbProxy: "http://127.0.0.1:7890" };

  it("opens the panel with the page's settings, saves, and closes it", async () => {
    const transport = emptyLibrary();
    wrapper = await mountApp(transport);
    await w().get('[data-testid="open-settings"]').trigger("click");
    const panel = w().findComponent(SettingsPanel);
    expect(panel.props("config")).toEqual(savedConfig);
    panel.vm.$emit("save", changed);
    await flushPromises();
    expect(argsSent(transport, "set_config")).toEqual([{ config: changed }]);
    expect(w().findComponent(SettingsPanel).exists()).toBe(false);
    expect(noticeText(w())).toBe("设置已保存。");
  });

  it("keeps the panel open when saving fails, and takes settings the panel stored itself", async () => {
    const transport = emptyLibrary().fail("set_config", "写入配置文件失败: Read-only file system");
    wrapper = await mountApp(transport);
    await w().get('[data-testid="open-settings"]').trigger("click");
    w().findComponent(SettingsPanel).vm.$emit("save", changed);
    await flushPromises();
    expect(noticeText(w())).toBe("写入配置文件失败: Read-only file system");
    expect(w().findComponent(SettingsPanel).props("config")).toEqual(savedConfig);
    w().findComponent(SettingsPanel).vm.$emit("persisted", changed);
    await flushPromises();
    expect(w().findComponent(SettingsPanel).props("config")).toEqual(changed);
    w().findComponent(SettingsPanel).vm.$emit("close");
    await flushPromises();
    expect(w().findComponent(SettingsPanel).exists()).toBe(false);
  });

  it("starts from empty player arguments when the settings cannot be read", async () => {
    const transport = emptyLibrary().fail("get_config", "读取配置文件失败：/x/config.json: Permission denied");
    wrapper = await mountApp(transport);
    await w().get('[data-testid="open-settings"]').trigger("click");
    expect(w().findComponent(SettingsPanel).props("config")).toMatchObject({ playerArgs: [], tmdbApiKey: null });
  });
});

describe("detail views", () => {
  async function withWall() {
    const transport = emptyLibrary().answer("list_media_items", [wallItem(5), wallItem(6)]);
    wrapper = await mountApp(transport);
    return transport;
  }
  const openCard = (index: number) => w().findAll('[data-testid="movie-card"]')[index].trigger("click");

  it("opens a work, reloads it when opened again on top, and stacks the people and works opened from it", async () => {
    await withWall();
    await openCard(0);
    expect(mediaView().props()).toEqual({ mediaItemId: 5, refreshSignal: 0 });
    await openCard(0);
    expect(mediaView().props()).toEqual({ mediaItemId: 5, refreshSignal: 1 });

    mediaView().vm.$emit("openPerson", 8);
    await flushPromises();
    expect(mediaView().exists()).toBe(false);
    expect(personView().props()).toEqual({ personId: 8 });
    personView().vm.$emit("openMedia", 6);
    await flushPromises();
    expect(mediaView().props()).toEqual({ mediaItemId: 6, refreshSignal: 0 });

    mediaView().vm.$emit("close");
    await flushPromises();
    expect(personView().props()).toEqual({ personId: 8 });
    personView().vm.$emit("close");
    await flushPromises();
    expect(mediaView().props()).toEqual({ mediaItemId: 5, refreshSignal: 1 });
  });

  it("plays, reveals and opens folders, showing only failures; reloads the wall after changes", async () => {
    const transport = await withWall();
    transport.fail("reveal_video_file", "打开文件所在目录失败：no file manager");
    await openCard(0);
    mediaView().vm.$emit("playVersion", 31);
    mediaView().vm.$emit("openFolder", 32);
    await flushPromises();
    expect(noticeText(w())).toBeNull();
    mediaView().vm.$emit("revealVersion", 33);
    await flushPromises();
    expect(noticeText(w())).toBe("打开文件所在目录失败：no file manager");
    expect(transport.invocations().slice(-3)).toEqual([
      { command: "play_file", args: { videoFileId: 31 } },
      { command: "open_in_folder", args: { videoFileId: 32 } },
      { command: "reveal_video_file", args: { videoFileId: 33 } },
    ]);
    const walls = count(transport, "list_media_items");
    const facets = count(transport, "list_media_types");
    mediaView().vm.$emit("updated");
    await flushPromises();
    expect([count(transport, "list_media_items"), count(transport, "list_media_types")]).toEqual([walls + 1, facets + 1]);
  });
});

describe("wall actions", () => {
  async function withCards(transport = emptyLibrary()) {
    transport.answer("list_media_items", [wallItem(5, { title: "英雄" }), wallItem(6), wallItem(7)]);
    wrapper = await mountApp(transport);
    return transport;
  }
  const cards = () => w().findAll('[data-testid="movie-card"]');

  it("picks cards in selection mode, resets them and leaves selection mode even when none was reset", async () => {
    const transport = await withCards();
    transport.answer("reset_matches_to_unmatched", 0);
    await w().get('[data-testid="selection-toggle"]').trigger("click");
    expect(w().get('[data-testid="selection-toggle"]').text()).toBe("退出选择");
    expect(w().get('[data-testid="batch-reset"]').attributes("disabled")).toBeDefined();
    await cards()[2].trigger("click");
    await cards()[0].trigger("click");
    await cards()[1].trigger("click");
    await cards()[1].trigger("click");
    expect(w().text()).toContain("已选 2 项");
    expect(mediaView().exists()).toBe(false);

    await w().get('[data-testid="batch-reset"]').trigger("click");
    expect(appDialogState.current).toMatchObject({
      title: "重置选中为未匹配",
      message:
        "将把选中的 2 张卡**打回未匹配**：清空它们刮到的在线信息（名称/简介/海报等），但保留观看记录、收藏与版本（卡片不会被删）。\n\n已「确认无误 / 重新匹配」过的卡即便被选中也会跳过。重置后点「重刮未匹配项」即可用最新逻辑重新刮削。确定继续？",
    });
    answerDialog(true);
    await flushPromises();
    expect(argsSent(transport, "reset_matches_to_unmatched")).toEqual([{ mediaItemIds: [7, 5] }]);
    expect(noticeText(w())).toBe("选中的卡没有可重置的（可能都已确认/锁定或本就未匹配）。");
    expect(w().find('[data-testid="selection-bar"]').exists()).toBe(false);
    expect(w().get('[data-testid="selection-toggle"]').text()).toBe("选择");
  });

  it("keeps the selection when the reset fails, and empties it on request", async () => {
    const transport = await withCards();
    transport.fail("reset_matches_to_unmatched", "开启事务失败: database is locked");
    await w().get('[data-testid="selection-toggle"]').trigger("click");
    await cards()[0].trigger("click");
    await w().get('[data-testid="batch-reset"]').trigger("click");
    answerDialog(true);
    await flushPromises();
    expect(noticeText(w())).toBe("开启事务失败: database is locked");
    expect(w().text()).toContain("已选 1 项");
    await w().get('[data-testid="clear-selection"]').trigger("click");
    expect(w().text()).toContain("已选 0 项");
    expect(w().find('[data-testid="selection-bar"]').exists()).toBe(true);
  });

  it("asks nothing and calls nothing for a re-scrape without a credential", async () => {
    const transport = emptyLibrary().answer("get_config", { ...savedConfig, tmdbApiKey: "" });
    wrapper = await mountApp(transport);
    await w().get('[data-testid="rescrape"]').trigger("click");
    await flushPromises();
    expect(appDialogState.current).toBeNull();
    expect(commands(transport)).not.toContain("rescrape_unmatched");
    expect(noticeText(w())).toBe("未配置 TMDB API Key，请先在设置中填写后再重刮。");
  });

  it("re-scrapes after asking, with its own progress line, and reports the summary", async () => {
    const transport = emptyLibrary().hold("rescrape_unmatched");
    wrapper = await mountApp(transport);
    await w().get('[data-testid="rescrape"]').trigger("click");
    expect(appDialogState.current).toMatchObject({
      title: "重刮未匹配项",
      message:
        "将对所有「未匹配」（刮削失败 / 纯本地占位）且未确认的作品重新联网刮削。\n\n已「确认无误」或「重新匹配」过的作品不受影响；观看记录与收藏不会丢失。确定继续？",
    });
    answerDialog(true);
    await flushPromises();
    expect(w().get('[data-testid="progress-line"]').text()).toBe("重刮未匹配项中…");
    expect(w().get('[data-testid="rescrape"]').text()).toBe("重刮中…");
    transport.pendingOf("rescrape_unmatched")[0].resolve({
      total: 9, matched: 4, merged: 1, notFound: 2, failed: 1, skipped: 1, aborted: true,
    });
    await flushPromises();
    expect(noticeText(w())).toBe("重刮完成：共 9，匹配 4、合并 1、未找到 2、失败 1、跳过 1（连续失败已提前停止，请检查网络 / 代理）");
    expect(w().find('[data-testid="progress-strip"]').exists()).toBe(false);
    expect(w().get('[data-testid="rescrape"]').text()).toBe("重刮未匹配项");
  });

  it("releases the page after a failed re-scrape", async () => {
    const transport = emptyLibrary().fail("rescrape_unmatched", "重刮任务异常退出：panicked");
    wrapper = await mountApp(transport);
    await w().get('[data-testid="rescrape"]').trigger("click");
    answerDialog(true);
    await flushPromises();
    expect(noticeText(w())).toBe("重刮任务异常退出：panicked");
    expect(w().find('[data-testid="progress-strip"]').exists()).toBe(false);
    expect(w().get('[data-testid="rescrape"]').attributes("disabled")).toBeUndefined();
    expect(w().get('[data-testid="rescrape"]').text()).toBe("重刮未匹配项");
  });

  it("plays a work from its card and shows a failure", async () => {
    const transport = await withCards();
    transport.fail("play_media_item", "未找到播放器");
    await cards()[0].get('[data-testid="play-button"]').trigger("click");
    await flushPromises();
    expect(argsSent(transport, "play_media_item")).toEqual([{ mediaItemId: 5 }]);
    expect(noticeText(w())).toBe("未找到播放器");
  });

  it("opens the card menu where the pointer was, and opens the work from it", async () => {
    await withCards();
    cards()[0].element.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 200, clientY: 150 }));
    await flushPromises();
    const menu = w().get('[data-testid="card-menu"]');
    expect((menu.element as HTMLElement).style.left).toBe("200px");
    expect((menu.element as HTMLElement).style.top).toBe("150px");
    expect(menu.text()).toContain("英雄");
    await menu.trigger("click");
    expect(w().find('[data-testid="card-menu"]').exists()).toBe(true);
    await w().get('[data-testid="card-menu-layer"]').trigger("click");
    expect(w().find('[data-testid="card-menu"]').exists()).toBe(false);

    cards()[0].element.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true }));
    await flushPromises();
    await w().get('[data-testid="card-menu-open"]').trigger("click");
    expect(w().find('[data-testid="card-menu"]').exists()).toBe(false);
    expect(mediaView().props("mediaItemId")).toBe(5);
  });

  it("deletes a card after asking, and removes every view of it from the stack", async () => {
    const transport = await withCards();
    await cards()[0].trigger("click");
    mediaView().vm.$emit("openPerson", 8);
    await flushPromises();
    personView().vm.$emit("openMedia", 5);
    await flushPromises();
    mediaView().vm.$emit("openPerson", 9);
    await flushPromises();

    cards()[0].element.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true }));
    await flushPromises();
    await w().get('[data-testid="card-menu-delete"]').trigger("click");
    expect(appDialogState.current).toMatchObject({
      title: "删除卡片",
      okLabel: "删除卡片",
      cancelLabel: "取消",
      checkboxLabel: "同时不再索引这些文件（推荐）",
      checked: true,
      message: [
        "仅从库中移除卡片《英雄》，包括它的版本记录、观看记录、收藏与匹配信息。",
        "",
        "· 不会删除磁盘上的任何视频文件；",
        "· 默认会把这些文件加入「排除清单」，避免下次扫描又把它们扫回、重新生成这张卡；",
        "· 取消勾选则只删卡片——文件下次扫描可能被重新索引（适合想让它重新匹配的卡）；",
        "· 被排除的文件可在左侧库根树重新勾选恢复。",
      ].join("\n"),
    });
    expect(w().find('[data-testid="card-menu"]').exists()).toBe(false);
    answerDialog(true);
    await flushPromises();
    expect(argsSent(transport, "delete_media_item")).toEqual([{ mediaItemId: 5, excludeFiles: true }]);
    expect(noticeText(w())).toBe("已删除卡片《英雄》（磁盘文件未改动），并已将其文件加入排除清单。");
    // Stack was work 5, person 8, work 5, person 9: the persons remain.
    expect(personView().props()).toEqual({ personId: 9 });
    personView().vm.$emit("close");
    await flushPromises();
    expect(personView().props()).toEqual({ personId: 8 });
    personView().vm.$emit("close");
    await flushPromises();
    expect(personView().exists()).toBe(false);
    expect(mediaView().exists()).toBe(false);
  });

  it("deletes only the card when the box is cleared, and leaves the stack alone on failure", async () => {
    const transport = await withCards();
    cards()[1].element.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true }));
    await flushPromises();
    await w().get('[data-testid="card-menu-delete"]').trigger("click");
    appDialogState.current!.checked = false;
    answerDialog(true);
    await flushPromises();
    expect(argsSent(transport, "delete_media_item")).toEqual([{ mediaItemId: 6, excludeFiles: false }]);
    expect(noticeText(w())).toBe("已删除卡片《作品6》（磁盘文件未改动）。");

    transport.fail("delete_media_item", "作品不存在（可能已被移除）：#7");
    await cards()[2].trigger("click");
    cards()[2].element.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true }));
    await flushPromises();
    await w().get('[data-testid="card-menu-delete"]').trigger("click");
    answerDialog(true);
    await flushPromises();
    expect(noticeText(w())).toBe("作品不存在（可能已被移除）：#7");
    expect(mediaView().props("mediaItemId")).toBe(7);
  });

  it("turns the views of a merged work into the surviving work's and reloads them", async () => {
    const transport = await withCards();
    await cards()[1].trigger("click"); // work 6, the one that survives
    mediaView().vm.$emit("openPerson", 8);
    await flushPromises();
    personView().vm.$emit("openMedia", 5);
    await flushPromises();
    mediaView().vm.$emit("rematch", { id: 5, title: "英雄", year: 2002, isEpisodic: false });
    await flushPromises();
    const dialog = w().findComponent(RematchDialog);
    expect(dialog.props()).toEqual({ mediaItemId: 5, title: "英雄", year: 2002 });

    const walls = count(transport, "list_media_items");
    dialog.vm.$emit("applied", 6);
    dialog.vm.$emit("close");
    await flushPromises();
    expect(w().findComponent(RematchDialog).exists()).toBe(false);
    expect(count(transport, "list_media_items")).toBe(walls + 1);
    expect(noticeText(w())).toBe("已并入已存在的作品：版本与观看记录已合并，原卡片已移除。");
    expect(mediaView().props()).toEqual({ mediaItemId: 6, refreshSignal: 1 });
    mediaView().vm.$emit("close");
    await flushPromises();
    personView().vm.$emit("close");
    await flushPromises();
    expect(mediaView().props()).toEqual({ mediaItemId: 6, refreshSignal: 1 });
  });

  it("reloads the corrected work's view after a plain rematch", async () => {
    await withCards();
    await cards()[0].trigger("click");
    mediaView().vm.$emit("rematch", { id: 5, title: "英雄", year: null, isEpisodic: false });
    await flushPromises();
    w().findComponent(RematchDialog).vm.$emit("applied");
    w().findComponent(RematchDialog).vm.$emit("close");
    await flushPromises();
    expect(noticeText(w())).toBe("已重新匹配并锁定该作品（自动刮削不再覆盖；观看记录与版本不变）。");
    expect(mediaView().props()).toEqual({ mediaItemId: 5, refreshSignal: 1 });
  });
});
