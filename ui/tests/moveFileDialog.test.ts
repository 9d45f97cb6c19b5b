import { beforeEach, describe, expect, it, vi } from "vitest";
import { flushPromises, mount, type VueWrapper } from "@vue/test-utils";
import { nextTick } from "vue";
import MoveFileDialog from "../src/components/MoveFileDialog.vue";
import type { MediaWallItem, TmdbCandidate } from "../src/backend/types";
import type { FakeTransport } from "./support/fakeTransport";
import { argsSent, fakeBackendPerTest } from "./support/fakeBackend";
import { button, pointerClick } from "./support/page";
import { candidate, wallItem } from "./support/detailRecords";
import { FakeResizeObserver, layoutFakesPerTest, stubLayout } from "./support/observers";
import { wallItems } from "./support/records";

const backend = fakeBackendPerTest();
let transport: FakeTransport;
beforeEach(() => (transport = backend.transport));

const sent = (command: string) => argsSent(transport, command);

function openDialog(): VueWrapper {
  return mount(MoveFileDialog, {
    props: { videoFileId: 41, fileLabel: "Show.E03.mkv", sourceMediaItemId: 7 },
  });
}

async function search(wrapper: VueWrapper, text: string): Promise<void> {
  await wrapper.get('[data-testid="search-text"]').setValue(text);
  await button(wrapper, "搜索").trigger("click");
  await flushPromises();
}

async function chooseLocal(wrapper: VueWrapper, work: MediaWallItem): Promise<void> {
  transport.answer("list_media_items", [work]);
  await search(wrapper, work.title);
  await button(wrapper, "选它").trigger("click");
}

async function chooseService(wrapper: VueWrapper, entry: TmdbCandidate): Promise<void> {
  transport.answer("list_media_items", []).answer("search_tmdb_candidates", [entry]);
  await search(wrapper, entry.title);
  await button(wrapper, "新建并选它").trigger("click");
}

async function fill(wrapper: VueWrapper, season: string, episode: string): Promise<void> {
  await wrapper.get('[data-testid="move-season"]').setValue(season);
  await wrapper.get('[data-testid="move-episode"]').setValue(episode);
}

async function confirm(wrapper: VueWrapper): Promise<void> {
  await wrapper.get('[data-testid="move-confirm"]').trigger("click");
  await flushPromises();
}

const squeezed = (text: string) => text.replace(/\s+/g, "");
const error = (wrapper: VueWrapper) => wrapper.find('[data-testid="move-error"]');

describe("MoveFileDialog search", () => {
  it("names the file to move", () => {
    const wrapper = openDialog();
    expect(wrapper.get('[data-testid="move-file-label"]').text()).toBe("Show.E03.mkv");
  });

  it("offers works of the library and never asks the metadata service while there are some", async () => {
    const wrapper = openDialog();
    transport.answer("list_media_items", [
      wallItem(7, { title: "繁花" }),
      wallItem(8, { title: "繁花", englishTitle: "Blossoms", year: 2023, isEpisodic: true }),
    ]);
    await search(wrapper, "  繁花 ");
    expect(sent("list_media_items")).toEqual([{ query: { search: "繁花", sort: "title", order: "asc" } }]);
    expect(Object.keys(sent("list_media_items")[0].query as object)).toEqual(["search", "sort", "order"]);
    expect(sent("search_tmdb_candidates")).toEqual([]);
    const hits = wrapper.findAll('[data-testid="move-local-hit"]');
    expect(hits.map((hit) => squeezed(hit.text()))).toEqual(["剧集繁花（2023）Blossoms选它"]);
  });

  it("searches the metadata service when the only local hit is the file's own work", async () => {
    const wrapper = openDialog();
    transport
      .answer("list_media_items", [wallItem(7, { title: "繁花" })])
      .answer("search_tmdb_candidates", [candidate(9, "tv", { title: "繁花", year: 2023 })]);
    await search(wrapper, "繁花");
    expect(sent("search_tmdb_candidates")).toEqual([{ query: "繁花", year: null }]);
    expect(wrapper.text()).toContain("本地没有这部作品，以下是 TMDB 在线结果（选中将新建卡再搬入）：");
    expect(squeezed(wrapper.get('[data-testid="move-service-hit"]').text())).toBe("剧集繁花（2023）新建并选它");
  });

  it.each([
    { name: "nothing anywhere", local: [], service: [], failure: null, message: "本地与 TMDB 都没搜到，换个关键词试试。" },
    { name: "a failed service search", local: [], service: null, failure: "未配置 TMDB API Key，请先在设置中填写", message: "未配置 TMDB API Key，请先在设置中填写" },
  ])("shows $name in the error line", async ({ local, service, failure, message }) => {
    const wrapper = openDialog();
    transport.answer("list_media_items", local);
    if (failure) transport.fail("search_tmdb_candidates", failure);
    else transport.answer("search_tmdb_candidates", service);
    await search(wrapper, "无名");
    expect(error(wrapper).text()).toBe(message);
    expect(wrapper.find('[data-testid="move-local-hit"]').exists()).toBe(false);
    expect(wrapper.find('[data-testid="move-service-hit"]').exists()).toBe(false);
  });

  it("does nothing for blank text and starts no second search while one runs", async () => {
    const wrapper = openDialog();
    await search(wrapper, "   ");
    expect(transport.calls).toEqual([]);
    transport.hold("list_media_items");
    await wrapper.get('[data-testid="search-text"]').setValue("繁花");
    await wrapper.get('[data-testid="search-text"]').trigger("keydown", { key: "Enter" });
    expect(button(wrapper, "搜索中…").element.disabled).toBe(true);
    await wrapper.get('[data-testid="search-text"]').trigger("keydown", { key: "Enter" });
    expect(sent("list_media_items")).toHaveLength(1);
  });
});

describe("MoveFileDialog target", () => {
  it.each([
    { name: "film, empty fields", series: false, season: "", episode: "", sp: false, args: { season: null, episode: null } },
    { name: "film after SP, empty episode", series: false, season: "", episode: "", sp: true, args: { season: null, episode: null } },
    { name: "episode 3, empty season", series: true, season: "", episode: "3", sp: false, args: { season: 1, episode: 3 } },
    { name: "SP with episode 2", series: true, season: "", episode: "2", sp: true, args: { season: 0, episode: 2 } },
    { name: "a film given season and episode", series: false, season: "2", episode: "5", sp: false, args: { season: 2, episode: 5 } },
  ])("moves onto a local work: $name", async ({ series, season, episode, sp, args }) => {
    const wrapper = openDialog();
    await chooseLocal(wrapper, wallItem(8, { title: "目标", isEpisodic: series }));
    await fill(wrapper, season, episode);
    if (sp) await button(wrapper, "特别篇 (SP)").trigger("click");
    const result = { sourceMediaItemId: 7, sourceRemainingTotal: 0, sourceRemainingActive: 0 };
    transport.answer("move_video_file", result);
    await confirm(wrapper);
    expect(sent("create_media_from_tmdb")).toEqual([]);
    expect(sent("move_video_file")).toEqual([{ videoFileId: 41, targetMediaId: 8, ...args }]);
    expect(wrapper.emitted("moved")).toEqual([[result]]);
    expect(wrapper.emitted("close")).toEqual([[]]);
  });

  it.each([
    { series: true, season: "", episode: "", message: "目标是剧集：请填写集号（非负整数），季号留空默认第 1 季，特别篇按「SP」。" },
    { series: false, season: "", episode: "-1", message: "集号需为非负整数。" },
    { series: true, season: "", episode: "2.5", message: "集号需为非负整数。" },
    { series: true, season: "-1", episode: "3", message: "季号需为非负整数，或留空默认第 1 季。" },
  ])("refuses season $season, episode $episode (series: $series) and sends nothing", async ({ series, season, episode, message }) => {
    const wrapper = openDialog();
    await chooseLocal(wrapper, wallItem(8, { isEpisodic: series }));
    await fill(wrapper, season, episode);
    await confirm(wrapper);
    expect(error(wrapper).text()).toBe(message);
    expect(sent("move_video_file")).toEqual([]);
  });

  it("shows the panel for the chosen target and goes back to the hits on 重选", async () => {
    const wrapper = openDialog();
    await chooseLocal(wrapper, wallItem(8, { title: "目标", year: 2020, isEpisodic: true }));
    const panel = wrapper.get('[data-testid="move-target"]');
    expect(panel.text()).toContain("目标：目标（2020）剧集");
    expect(panel.text()).not.toContain("新建卡");
    expect(wrapper.get('[data-testid="move-episode"]').attributes("placeholder")).toBe("如 5");
    expect(button(wrapper, "确定搬移").exists()).toBe(true);
    await fill(wrapper, "", "");
    await confirm(wrapper);
    await button(wrapper, "重选").trigger("click");
    expect(wrapper.find('[data-testid="move-target"]').exists()).toBe(false);
    expect(wrapper.findAll('[data-testid="move-local-hit"]')).toHaveLength(1);
    // The error stays.
    expect(error(wrapper).exists()).toBe(true);
  });

  it("creates the new card first and moves onto it", async () => {
    const wrapper = openDialog();
    await chooseService(wrapper, candidate(9, "movie", { title: "新片" }));
    expect(wrapper.get('[data-testid="move-target"]').text()).toContain("新建卡");
    expect(wrapper.get('[data-testid="move-episode"]').attributes("placeholder")).toBe("留空=版本");
    expect(wrapper.get('[data-testid="move-hint"]').text()).toBe(
      "将按此 TMDB 条目新建一张卡再搬入（已有同条目则复用）。目标是单片：留空 → 作为一个版本搬入；也可填季/集（或 SP）把它并成某一集。观看记录不会随文件搬走。",
    );
    transport.answer("create_media_from_tmdb", 55).hold("move_video_file");
    await wrapper.get('[data-testid="move-confirm"]').trigger("click");
    await flushPromises();
    expect(button(wrapper, "新建并搬移中…").element.disabled).toBe(true);
    transport.pending[0].resolve({ sourceMediaItemId: 7, sourceRemainingTotal: 1, sourceRemainingActive: 1 });
    await flushPromises();
    expect(sent("create_media_from_tmdb")).toEqual([{ tmdbId: 9, mediaType: "movie", title: "新片" }]);
    expect(sent("move_video_file")).toEqual([{ videoFileId: 41, targetMediaId: 55, season: null, episode: null }]);
    expect(wrapper.emitted("moved")).toHaveLength(1);
  });

  it("after a created card and a failed move, confirming again moves onto the card the backend answers", async () => {
    const wrapper = openDialog();
    await chooseService(wrapper, candidate(9, "tv", { title: "新剧" }));
    await fill(wrapper, "", "4");
    transport.answer("create_media_from_tmdb", 55).failOnce("move_video_file", "目标作品不存在：#55");
    await confirm(wrapper);
    expect(error(wrapper).text()).toBe("目标作品不存在：#55");
    expect(button(wrapper, "新建卡并搬入").element.disabled).toBe(false);
    expect(wrapper.emitted("moved")).toBeUndefined();

    transport.answer("move_video_file", { sourceMediaItemId: 7, sourceRemainingTotal: 2, sourceRemainingActive: 2 });
    await confirm(wrapper);
    expect(sent("create_media_from_tmdb")).toHaveLength(2);
    expect(sent("move_video_file").map((args) => args.targetMediaId)).toEqual([55, 55]);
    expect(sent("move_video_file")[1]).toEqual({ videoFileId: 41, targetMediaId: 55, season: 1, episode: 4 });
    expect(wrapper.emitted("moved")).toHaveLength(1);
  });

  it("moves within its own work when the chosen entry is the source's own", async () => {
    const wrapper = openDialog();
    await chooseService(wrapper, candidate(9, "tv", { title: "繁花" }));
    await fill(wrapper, "2", "1");
    transport.answer("create_media_from_tmdb", 7);
    await confirm(wrapper);
    expect(sent("move_video_file")).toEqual([{ videoFileId: 41, targetMediaId: 7, season: 2, episode: 1 }]);
  });

  it("closes on ✕ and the backdrop", async () => {
    const wrapper = openDialog();
    await wrapper.get('[data-testid="dialog-close"]').trigger("click");
    pointerClick(wrapper.get('[data-testid="dialog-backdrop"]').element);
    await wrapper.get('[role="dialog"]').trigger("click");
    expect(wrapper.emitted("close")).toHaveLength(2);
  });

  it("stays open with its target and numbers when a press in a field is let go on the backdrop", async () => {
    const wrapper = openDialog();
    await chooseLocal(wrapper, wallItem(8, { title: "目标", isEpisodic: true }));
    await fill(wrapper, "2", "5");
    const backdrop = wrapper.get('[data-testid="dialog-backdrop"]').element;
    pointerClick(wrapper.get('[data-testid="move-episode"]').element, backdrop);
    pointerClick(backdrop, wrapper.get('[data-testid="move-season"]').element);
    await flushPromises();
    expect(wrapper.emitted("close")).toBeUndefined();
    expect(wrapper.get('[data-testid="move-target"]').text()).toContain("目标：目标");
    expect((wrapper.get('[data-testid="move-season"]').element as HTMLInputElement).value).toBe("2");
    expect((wrapper.get('[data-testid="move-episode"]').element as HTMLInputElement).value).toBe("5");

    pointerClick(backdrop);
    expect(wrapper.emitted("close")).toEqual([[]]);
  });
});

describe("MoveFileDialog with a search that answers most of a large library", () => {
  // 50,001 works, one of them the file's own: 50,000 hits, 74 px apart, in a list 500 px high.
  const ROW = 74;
  layoutFakesPerTest();

  const hitTitles = (wrapper: VueWrapper) =>
    wrapper.findAll('[data-testid="move-local-hit"]').map((hit) => hit.get(".truncate").text());

  async function showHits(): Promise<{ wrapper: VueWrapper; list: HTMLElement }> {
    const wrapper = openDialog();
    transport.answer("list_media_items", wallItems(50_001));
    await search(wrapper, "作");
    const list = wrapper.get('[data-testid="virtual-list"]').element as HTMLElement;
    stubLayout(list, { clientWidth: 600, clientHeight: 500, scrollTop: 0 });
    FakeResizeObserver.fireAll();
    await nextTick();
    return { wrapper, list };
  }

  async function scrollTo(list: HTMLElement, scrollTop: number): Promise<void> {
    stubLayout(list, { scrollTop });
    list.dispatchEvent(new Event("scroll"));
    vi.advanceTimersToNextFrame();
    await nextTick();
  }

  it("creates only the hits in view and a few more, in the order received", async () => {
    const { wrapper, list } = await showHits();
    const titles = hitTitles(wrapper);
    expect(titles.length).toBeLessThan(100);
    expect(titles.slice(0, 8)).toEqual(["作品0", "作品1", "作品2", "作品3", "作品4", "作品5", "作品6", "作品8"]);
    // The scroll range holds every hit.
    expect((list.firstElementChild as HTMLElement).style.height).toBe(`${50_000 * ROW}px`);

    await scrollTo(list, 25_000 * ROW);
    const middle = hitTitles(wrapper);
    expect(middle.length).toBeLessThan(100);
    expect(middle).toContain("作品25001");
    expect(middle).not.toContain("作品0");
  });

  it("scrolls to the last hit, which can be chosen", async () => {
    const { wrapper, list } = await showHits();
    await scrollTo(list, 50_000 * ROW - 500);
    const hits = wrapper.findAll('[data-testid="move-local-hit"]');
    expect(hits.length).toBeLessThan(100);
    expect(hits.at(-1)!.get(".truncate").text()).toBe("作品50000");

    await button(hits.at(-1)!, "选它").trigger("click");
    expect(wrapper.get('[data-testid="move-target"]').text()).toContain("目标：作品50000");
    await fill(wrapper, "", "");
    transport.answer("move_video_file", { sourceMediaItemId: 7, sourceRemainingTotal: 0, sourceRemainingActive: 0 });
    await confirm(wrapper);
    expect(sent("move_video_file")).toEqual([{ videoFileId: 41, targetMediaId: 50_000, season: null, episode: null }]);
  });
});
