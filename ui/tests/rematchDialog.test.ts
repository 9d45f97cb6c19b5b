import { beforeEach, describe, expect, it } from "vitest";
import { flushPromises, mount, type VueWrapper } from "@vue/test-utils";
import RematchDialog from "../src/components/RematchDialog.vue";
import type { FakeTransport } from "./support/fakeTransport";
import { argsSent, fakeBackendPerTest } from "./support/fakeBackend";
import { button, buttonTexts, pointerClick } from "./support/page";
import { candidate } from "./support/detailRecords";

const backend = fakeBackendPerTest();
let transport: FakeTransport;
beforeEach(() => (transport = backend.transport));

function openDialog(props: { title: string | null; year: number | null } = { title: "无间道", year: 2002 }) {
  return mount(RematchDialog, { props: { mediaItemId: 7, ...props } });
}

const sent = (command: string) => argsSent(transport, command);

async function searchWith(wrapper: VueWrapper, candidates: unknown[]): Promise<void> {
  transport.answer("search_tmdb_candidates", candidates);
  await button(wrapper, "搜索").trigger("click");
  await flushPromises();
}

describe("RematchDialog search", () => {
  it("opens with the work's title and year and sends nothing until asked", () => {
    const wrapper = openDialog();
    expect((wrapper.get('[data-testid="search-text"]').element as HTMLInputElement).value).toBe("无间道");
    expect((wrapper.get('[data-testid="rematch-year"]').element as HTMLInputElement).value).toBe("2002");
    expect(transport.calls).toEqual([]);
  });

  it("does nothing for a work without a title", async () => {
    const wrapper = openDialog({ title: null, year: null });
    expect((wrapper.get('[data-testid="search-text"]').element as HTMLInputElement).value).toBe("");
    await button(wrapper, "搜索").trigger("click");
    await wrapper.get('[data-testid="search-text"]').trigger("keydown", { key: "Enter" });
    await flushPromises();
    expect(transport.calls).toEqual([]);
  });

  it.each([
    ["2006", 2006],
    ["2006年", 2006],
    ["1888", 1888],
    ["1887", null],
    ["2101", null],
    ["abc", null],
    ["-5", null],
    ["", null],
  ])("year text %j searches with %s and shows no message", async (yearText, year) => {
    const wrapper = openDialog();
    await wrapper.get('[data-testid="search-text"]').setValue("  Once ");
    await wrapper.get('[data-testid="rematch-year"]').setValue(yearText);
    await searchWith(wrapper, [candidate(1, "movie")]);
    expect(sent("search_tmdb_candidates")).toEqual([{ query: "Once", year }]);
    expect(wrapper.find('[data-testid="rematch-error"]').exists()).toBe(false);
  });

  it("runs the search on Enter in either field, but not while a search runs", async () => {
    const wrapper = openDialog();
    transport.hold("search_tmdb_candidates");
    await wrapper.get('[data-testid="rematch-year"]').trigger("keydown", { key: "Enter" });
    expect(button(wrapper, "搜索中…").element.disabled).toBe(true);
    expect(button(wrapper, "直接查找").element.disabled).toBe(true);
    await wrapper.get('[data-testid="search-text"]').trigger("keydown", { key: "Enter" });
    await wrapper.get('[data-testid="rematch-id"]').setValue("76481");
    await wrapper.get('[data-testid="rematch-id"]').trigger("keydown", { key: "Enter" });
    expect(transport.invocations()).toHaveLength(1);
    transport.pending[0].resolve([]);
    await flushPromises();
    expect(button(wrapper, "搜索").element.disabled).toBe(false);
  });

  it("shows its own text for an empty result and the backend's message for a failure", async () => {
    const wrapper = openDialog();
    await searchWith(wrapper, [candidate(1, "movie")]);
    transport.fail("search_tmdb_candidates", "未配置 TMDB API Key，请先在设置中填写");
    await button(wrapper, "搜索").trigger("click");
    await flushPromises();
    expect(wrapper.get('[data-testid="rematch-error"]').text()).toBe("未配置 TMDB API Key，请先在设置中填写");
    // The earlier candidates stay.
    expect(wrapper.findAll('[data-testid="rematch-candidate"]')).toHaveLength(1);

    await searchWith(wrapper, []);
    expect(wrapper.get('[data-testid="rematch-error"]').text()).toBe(
      "未搜到候选。可换个关键词或年份；仍找不到时用下方「直接粘贴 TMDB 链接/ID」。",
    );
  });

  it("looks up an id that is both a film and a series and shows both rows", async () => {
    const wrapper = openDialog();
    transport.answer("lookup_tmdb_by_id", [
      candidate(76481, "movie", { title: "电影版", year: 2015, originalTitle: "The Film", overview: "简介" }),
      candidate(76481, "tv", { title: "剧集版", originalTitle: "剧集版" }),
    ]);
    await wrapper.get('[data-testid="rematch-id"]').setValue(" themoviedb.org/tv/76481 ");
    await button(wrapper, "直接查找").trigger("click");
    await flushPromises();
    expect(sent("lookup_tmdb_by_id")).toEqual([{ input: "themoviedb.org/tv/76481" }]);
    const rows = wrapper.findAll('[data-testid="rematch-candidate"]');
    expect(rows.map((row) => row.text())).toEqual([
      "电影电影版（2015）The Film简介就是它",
      "剧集剧集版就是它",
    ]);

    transport.answer("lookup_tmdb_by_id", []);
    await button(wrapper, "直接查找").trigger("click");
    await flushPromises();
    expect(wrapper.get('[data-testid="rematch-error"]').text()).toBe(
      "没认出 TMDB ID/链接。请粘贴形如 76481 或 themoviedb.org/movie/76481 的内容。",
    );
  });
});

describe("RematchDialog apply and merge", () => {
  it("applies a candidate and reports applied without a value, then close", async () => {
    const wrapper = openDialog();
    await searchWith(wrapper, [candidate(1, "movie"), candidate(1, "tv")]);
    transport.answer("apply_tmdb_match", { kind: "applied" });
    await wrapper.findAll('[data-testid="rematch-apply"]')[1].trigger("click");
    await flushPromises();
    expect(sent("apply_tmdb_match")).toEqual([{ mediaItemId: 7, tmdbId: 1, mediaType: "tv" }]);
    expect(wrapper.emitted("applied")).toEqual([[]]);
    expect(wrapper.emitted("close")).toEqual([[]]);
  });

  it("disables every row while applying and keeps the dialog open after a failure", async () => {
    const wrapper = openDialog();
    await searchWith(wrapper, [candidate(1, "movie"), candidate(2, "movie")]);
    transport.hold("apply_tmdb_match");
    await wrapper.findAll('[data-testid="rematch-apply"]')[0].trigger("click");
    const applyButtons = wrapper.findAll<HTMLButtonElement>('[data-testid="rematch-apply"]');
    expect(applyButtons.map((b) => [b.text(), b.element.disabled])).toEqual([
      ["应用中…", true],
      ["应用中…", true],
    ]);
    transport.pending[0].reject("TMDB 未返回该作品详情（id=1）");
    await flushPromises();
    expect(wrapper.get('[data-testid="rematch-error"]').text()).toBe("TMDB 未返回该作品详情（id=1）");
    expect(buttonTexts(wrapper, "rematch-apply")).toEqual(["就是它", "就是它"]);
    expect(wrapper.emitted("close")).toBeUndefined();
  });

  it("offers a merge on a conflict; 取消 brings the list back, the merge sends this work into the other", async () => {
    const wrapper = openDialog();
    await searchWith(wrapper, [candidate(5, "movie")]);
    transport.answer("apply_tmdb_match", { kind: "conflictNeedsMerge", intoId: 42 });
    await button(wrapper, "就是它").trigger("click");
    await flushPromises();
    expect(wrapper.get('[data-testid="rematch-conflict"]').text()).toContain("该作品已存在于库中（作品 #42）");
    expect(wrapper.find('[data-testid="rematch-candidate"]').exists()).toBe(false);
    expect(wrapper.emitted("applied")).toBeUndefined();

    await button(wrapper, "取消").trigger("click");
    expect(wrapper.find('[data-testid="rematch-conflict"]').exists()).toBe(false);
    expect(wrapper.findAll('[data-testid="rematch-candidate"]')).toHaveLength(1);

    await button(wrapper, "就是它").trigger("click");
    await flushPromises();
    transport.hold("merge_media_into");
    await button(wrapper, "并入已存在的作品").trigger("click");
    expect(button(wrapper, "合并中…").element.disabled).toBe(true);
    expect(button(wrapper, "取消").element.disabled).toBe(true);
    transport.pending[0].resolve(null);
    await flushPromises();
    expect(sent("merge_media_into")).toEqual([{ fromId: 7, intoId: 42 }]);
    expect(wrapper.emitted("applied")).toEqual([[42]]);
    expect(wrapper.emitted("close")).toEqual([[]]);
  });

  it("keeps the conflict panel after a failed merge", async () => {
    const wrapper = openDialog();
    await searchWith(wrapper, [candidate(5, "movie")]);
    transport.answer("apply_tmdb_match", { kind: "conflictNeedsMerge", intoId: 42 });
    await button(wrapper, "就是它").trigger("click");
    await flushPromises();
    transport.fail("merge_media_into", "合并任务异常退出：panic");
    await button(wrapper, "并入已存在的作品").trigger("click");
    await flushPromises();
    expect(wrapper.get('[data-testid="rematch-error"]').text()).toBe("合并任务异常退出：panic");
    expect(wrapper.find('[data-testid="rematch-conflict"]').exists()).toBe(true);
    expect(wrapper.emitted("close")).toBeUndefined();
  });

  it("closes on ✕ and on the backdrop, not on a click inside the box", async () => {
    const wrapper = openDialog();
    await wrapper.get('[role="dialog"]').trigger("click");
    await wrapper.get('[data-testid="search-text"]').trigger("click");
    expect(wrapper.emitted("close")).toBeUndefined();
    pointerClick(wrapper.get('[data-testid="dialog-backdrop"]').element);
    await wrapper.get('[data-testid="dialog-close"]').trigger("click");
    expect(wrapper.emitted("close")).toHaveLength(2);
    expect(transport.calls).toEqual([]);
  });

  it("stays open with its candidates and inputs when a press in a field is let go on the backdrop", async () => {
    const wrapper = openDialog();
    await wrapper.get('[data-testid="rematch-year"]').setValue("2003");
    await searchWith(wrapper, [candidate(1, "movie"), candidate(2, "tv")]);
    await wrapper.get('[data-testid="rematch-id"]').setValue("76481");
    const backdrop = wrapper.get('[data-testid="dialog-backdrop"]').element;
    pointerClick(wrapper.get('[data-testid="search-text"]').element, backdrop);
    pointerClick(wrapper.get('[data-testid="rematch-id"]').element, backdrop);
    await flushPromises();
    expect(wrapper.emitted("close")).toBeUndefined();
    expect(wrapper.findAll('[data-testid="rematch-candidate"]')).toHaveLength(2);
    const valueOf = (testId: string) =>
      (wrapper.get(`[data-testid="${testId}"]`).element as HTMLInputElement).value;
    expect([valueOf("search-text"), valueOf("rematch-year"), valueOf("rematch-id")]).toEqual([
      "无间道",
      "2003",
      "76481",
    ]);

    pointerClick(backdrop);
    expect(wrapper.emitted("close")).toEqual([[]]);
  });
});
