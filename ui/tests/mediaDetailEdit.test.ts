import { beforeEach, describe, expect, it } from "vitest";
import { flushPromises, mount, type DOMWrapper, type VueWrapper } from "@vue/test-utils";
import MediaDetailView from "../src/components/MediaDetailView.vue";
import MoveFileDialog from "../src/components/MoveFileDialog.vue";
import type { MediaDetail } from "../src/backend/types";
import { EPISODE_DRAFT_MESSAGE, SEASON_FIELD_MESSAGE } from "../src/lib/editDrafts";
import type { FakeTransport } from "./support/fakeTransport";
import { argsSent, fakeBackendPerTest } from "./support/fakeBackend";
import { button, buttonTexts } from "./support/page";
import { answer, currentQuestion } from "./support/questions";
import { episode, episodeVersion, mediaDetail, season, videoVersion } from "./support/detailRecords";

const backend = fakeBackendPerTest();
let transport: FakeTransport;
beforeEach(() => (transport = backend.transport));

async function openInEditMode(detail: MediaDetail): Promise<VueWrapper> {
  transport.answer("get_media_detail", detail).answer("get_media_credits", []);
  const wrapper = mount(MediaDetailView, { props: { mediaItemId: detail.id, refreshSignal: 0 } });
  await flushPromises();
  await button(wrapper, "编辑").trigger("click");
  return wrapper;
}

const sent = (command: string) => argsSent(transport, command);

const filmWith = (...ids: number[]) =>
  mediaDetail({ versions: ids.map((id) => videoVersion(id)) });

// The edit row of the version card or unassigned file with that id.
function rowOf(wrapper: VueWrapper, index: number): DOMWrapper<Element> {
  return wrapper.findAll('[data-testid="draft-fields"]')[index];
}

async function typeDraft(
  wrapper: VueWrapper,
  index: number,
  draft: { season?: string; episode?: string },
): Promise<void> {
  const row = rowOf(wrapper, index);
  if (draft.season !== undefined) await row.get('[data-testid="draft-season"]').setValue(draft.season);
  if (draft.episode !== undefined) await row.get('[data-testid="draft-episode"]').setValue(draft.episode);
}

async function assign(wrapper: VueWrapper, index: number): Promise<void> {
  await rowOf(wrapper, index).get('[data-testid="draft-assign"]').trigger("click");
  await flushPromises();
}

describe("edit mode: assigning one file", () => {
  it("turns the edit toggle on and off and shows the edit rows only while on", async () => {
    const wrapper = await openInEditMode(filmWith(1));
    expect(button(wrapper, "✓ 编辑中").classes()).toContain("text-accent");
    expect(wrapper.find('[data-testid="edit-bar"]').exists()).toBe(true);
    expect(wrapper.find('[data-testid="version-edit-row"]').exists()).toBe(true);
    await button(wrapper, "✓ 编辑中").trigger("click");
    expect(wrapper.find('[data-testid="edit-bar"]').exists()).toBe(false);
    expect(wrapper.find('[data-testid="version-edit-row"]').exists()).toBe(false);
  });

  it.each([
    { name: "episode alone", draft: { episode: "5" }, sp: false, args: { season: 1, episode: 5 } },
    { name: "SP and episode 1", draft: { episode: "1" }, sp: true, args: { season: 0, episode: 1 } },
    { name: "season and episode", draft: { season: "2", episode: "03" }, sp: false, args: { season: 2, episode: 3 } },
  ])("sends $name, loads again, reports and empties the draft", async ({ draft, sp, args }) => {
    const wrapper = await openInEditMode(filmWith(41));
    await typeDraft(wrapper, 0, draft);
    if (sp) await rowOf(wrapper, 0).get('[data-testid="draft-sp"]').trigger("click");
    await assign(wrapper, 0);
    expect(sent("set_file_episode")).toEqual([{ videoFileId: 41, ...args }]);
    expect(sent("get_media_detail")).toHaveLength(2);
    expect(wrapper.emitted("updated")).toHaveLength(1);
    expect(wrapper.find('[data-testid="edit-error"]').exists()).toBe(false);
    const fields = rowOf(wrapper, 0);
    expect((fields.get('[data-testid="draft-episode"]').element as HTMLInputElement).value).toBe("");
  });

  it.each([
    { draft: { episode: "" }, message: EPISODE_DRAFT_MESSAGE },
    { draft: { episode: "-1" }, message: EPISODE_DRAFT_MESSAGE },
    { draft: { episode: "2.5" }, message: EPISODE_DRAFT_MESSAGE },
    { draft: { episode: "abc" }, message: EPISODE_DRAFT_MESSAGE },
    { draft: { season: "-2", episode: "3" }, message: SEASON_FIELD_MESSAGE },
  ])("refuses $draft with its message and sends nothing", async ({ draft, message }) => {
    const wrapper = await openInEditMode(filmWith(41));
    await typeDraft(wrapper, 0, draft);
    await assign(wrapper, 0);
    expect(sent("set_file_episode")).toEqual([]);
    // Under the title and at the head of the versions list.
    expect(buttonTexts(wrapper, "edit-error")).toEqual([message, message]);
  });

  it("asks before adding a file to an occupied episode; 取消 sends nothing and keeps the draft", async () => {
    const wrapper = await openInEditMode(
      mediaDetail({
        isEpisodic: true,
        versions: [videoVersion(41)],
        seasons: [season(1, 1, [episode(5, 5, [episodeVersion(51), episodeVersion(52, { qualityLabel: "720p" })])])],
      }),
    );
    await typeDraft(wrapper, 0, { episode: "5" });
    await assign(wrapper, 0);
    expect(currentQuestion()).toEqual({
      title: "该集已存在版本",
      message:
        "第 1 季第 5 集 已有 2 个版本。\n\n确定把该文件也归入这一集吗？\n" +
        "· 若是洗版 / 多画质 → 确定，将作为又一个版本与现有版本共存；\n" +
        "· 若是误操作 → 取消，改填正确的集号。",
      okLabel: "仍归入此集",
      cancelLabel: "取消",
    });
    await answer(false);
    expect(sent("set_file_episode")).toEqual([]);
    expect((rowOf(wrapper, 0).get('[data-testid="draft-episode"]').element as HTMLInputElement).value).toBe("5");

    await assign(wrapper, 0);
    await answer(true);
    expect(sent("set_file_episode")).toEqual([{ videoFileId: 41, season: 1, episode: 5 }]);
  });

  it("shows a refused assignment's message and keeps the draft", async () => {
    const wrapper = await openInEditMode(filmWith(41));
    transport.fail("set_file_episode", "文件不存在：#41");
    await typeDraft(wrapper, 0, { episode: "2" });
    await assign(wrapper, 0);
    expect(buttonTexts(wrapper, "edit-error")).toContain("文件不存在：#41");
    expect(sent("get_media_detail")).toHaveLength(1);
    expect(wrapper.emitted("updated")).toBeUndefined();
    expect((rowOf(wrapper, 0).get('[data-testid="draft-episode"]').element as HTMLInputElement).value).toBe("2");
  });

  it("ignores a second start while an assignment runs", async () => {
    const wrapper = await openInEditMode(filmWith(41));
    transport.hold("set_file_episode");
    await typeDraft(wrapper, 0, { episode: "2" });
    await assign(wrapper, 0);
    await assign(wrapper, 0);
    expect(sent("set_file_episode")).toHaveLength(1);
    transport.pending[0].resolve(null);
    await flushPromises();
    await typeDraft(wrapper, 0, { episode: "3" });
    transport.unhold("set_file_episode");
    await assign(wrapper, 0);
    expect(sent("set_file_episode")).toHaveLength(2);
  });

  it("keeps one draft per file across the places its fields appear and across reloads", async () => {
    const wrapper = await openInEditMode(filmWith(41, 42));
    await typeDraft(wrapper, 1, { season: "2", episode: "7" });
    await wrapper.setProps({ refreshSignal: 1 });
    await flushPromises();
    const fields = rowOf(wrapper, 1);
    expect((fields.get('[data-testid="draft-season"]').element as HTMLInputElement).value).toBe("2");
    expect((fields.get('[data-testid="draft-episode"]').element as HTMLInputElement).value).toBe("7");
  });
});

describe("edit mode: batch fill and assign all", () => {
  // Listed best first, as the backend sends them; the fill goes by file name.
  const looseEpisodes = () =>
    mediaDetail({
      versions: [
        videoVersion(10, { fileName: "Show.S01E10.mkv" }),
        videoVersion(2, { fileName: "Show.S01E2.mkv" }),
        videoVersion(1, { fileName: "show.s01e1.mkv" }),
      ],
    });

  const draftValues = (wrapper: VueWrapper) =>
    wrapper.findAll('[data-testid="draft-fields"]').map((row) => [
      (row.get('[data-testid="draft-season"]').element as HTMLInputElement).value,
      (row.get('[data-testid="draft-episode"]').element as HTMLInputElement).value,
    ]);

  it("fills episodes in file-name order, leaves seasons alone, then assigns all to season 1", async () => {
    const wrapper = await openInEditMode(looseEpisodes());
    await typeDraft(wrapper, 0, { season: "3" });
    await button(wrapper, "按顺序填充").trigger("click");
    // Cards in list order: E10, E2, E1.
    expect(draftValues(wrapper)).toEqual([["3", "3"], ["", "2"], ["", "1"]]);

    await typeDraft(wrapper, 0, { season: "" });
    await button(wrapper, "全部指认").trigger("click");
    await flushPromises();
    expect(sent("set_file_episode")).toEqual([
      { videoFileId: 1, season: 1, episode: 1 },
      { videoFileId: 2, season: 1, episode: 2 },
      { videoFileId: 10, season: 1, episode: 3 },
    ]);
    expect(sent("get_media_detail")).toHaveLength(2);
    expect(wrapper.emitted("updated")).toHaveLength(1);
    expect(wrapper.get('[data-testid="edit-notice"]').text()).toBe("已按集号指认 3 个文件。");
  });

  it("writes the batch season into every draft and starts where told", async () => {
    const wrapper = await openInEditMode(looseEpisodes());
    await wrapper.get('[data-testid="batch-sp"]').trigger("click");
    await wrapper.get('[data-testid="batch-start"]').setValue("4");
    await button(wrapper, "按顺序填充").trigger("click");
    expect(draftValues(wrapper)).toEqual([["0", "6"], ["0", "5"], ["0", "4"]]);
    expect(sent("set_file_episode")).toEqual([]);
  });

  it.each([
    { start: "", expected: [["", "3"], ["", "2"], ["", "1"]], error: null },
    { start: "-1", expected: [["", ""], ["", ""], ["", ""]], error: "起始集号需为非负整数。" },
  ])("batch start $start", async ({ start, expected, error }) => {
    const wrapper = await openInEditMode(looseEpisodes());
    await wrapper.get('[data-testid="batch-start"]').setValue(start);
    await button(wrapper, "按顺序填充").trigger("click");
    expect(draftValues(wrapper)).toEqual(expected);
    expect(buttonTexts(wrapper, "edit-error")[0] ?? null).toBe(error);
  });

  it("skips invalid drafts silently and stops at the first failure, loading again without reporting", async () => {
    const wrapper = await openInEditMode(
      mediaDetail({
        versions: [
          videoVersion(1, { fileName: "a.mkv" }),
          videoVersion(2, { fileName: "b.mkv" }),
          videoVersion(3, { fileName: "c.mkv" }),
          videoVersion(4, { fileName: "d.mkv" }),
          videoVersion(5, { fileName: "e.mkv" }),
        ],
      }),
    );
    await typeDraft(wrapper, 0, { episode: "1" });
    await typeDraft(wrapper, 1, { episode: "2.5" });
    await typeDraft(wrapper, 2, { episode: "3" });
    await typeDraft(wrapper, 3, { episode: "4" });
    transport.answerOnce("set_file_episode", null).failOnce("set_file_episode", "插入集失败: disk full");
    await button(wrapper, "全部指认").trigger("click");
    await flushPromises();

    expect(sent("set_file_episode")).toEqual([
      { videoFileId: 1, season: 1, episode: 1 },
      { videoFileId: 3, season: 1, episode: 3 },
    ]);
    expect(buttonTexts(wrapper, "edit-error")).toContain("插入集失败: disk full");
    expect(sent("get_media_detail")).toHaveLength(2);
    expect(wrapper.emitted("updated")).toBeUndefined();
    expect(wrapper.find('[data-testid="edit-notice"]').exists()).toBe(false);
    // The assigned file's draft is gone, the others stay.
    expect(draftValues(wrapper).map(([, episodeText]) => episodeText)).toEqual(["", "2.5", "3", "4", ""]);
  });

  it("says what to do when no file has an episode drafted", async () => {
    const wrapper = await openInEditMode(looseEpisodes());
    await button(wrapper, "全部指认").trigger("click");
    await flushPromises();
    expect(buttonTexts(wrapper, "edit-error")[0]).toBe("没有可指认的文件：先填集号或点「按顺序填充」。");
    expect(sent("set_file_episode")).toEqual([]);
  });

  it("offers the batch controls only while the work has files without an episode", async () => {
    const wrapper = await openInEditMode(
      mediaDetail({ isEpisodic: true, seasons: [season(1, 1, [episode(1, 1, [episodeVersion(1)])])] }),
    );
    expect(wrapper.find('[data-testid="batch-fill"]').exists()).toBe(false);
    expect(button(wrapper, "转为单片").exists()).toBe(true);
  });
});

describe("edit mode: deleting a file record", () => {
  const deleteQuestion = (label: string) => ({
    title: "删除版本",
    message:
      `删除版本记录「${label}」？\n\n· 只从库中移除这条记录，**不会删除磁盘上的文件**；\n` +
      "· 观看记录挂在作品 / 集上，不受影响。",
    okLabel: "删除版本",
    cancelLabel: "取消",
  });

  it("asks with the version's label and loads again while files remain", async () => {
    const wrapper = await openInEditMode(filmWith(41));
    transport.answer("delete_video_file", { mediaItemId: 7, remainingTotal: 2, remainingActive: 1 });
    await button(wrapper, "删除版本").trigger("click");
    expect(currentQuestion()).toEqual(deleteQuestion("1080p · file-41.mkv"));
    await answer(true);
    expect(sent("delete_video_file")).toEqual([{ videoFileId: 41 }]);
    expect(sent("get_media_detail")).toHaveLength(2);
    expect(wrapper.emitted("updated")).toHaveLength(1);
  });

  it("labels an episode's file by episode and quality", async () => {
    const wrapper = await openInEditMode(
      mediaDetail({
        isEpisodic: true,
        seasons: [season(1, 1, [episode(1, 4, [episodeVersion(9, { qualityLabel: null })])])],
      }),
    );
    await button(wrapper, "删除此版本").trigger("click");
    expect(currentQuestion()).toEqual(deleteQuestion("第 4 集 · 版本"));
    await answer(false);
    expect(sent("delete_video_file")).toEqual([]);
  });

  it.each([
    { keep: true, events: { updated: 1, close: 0 }, deleted: [], reloads: 2 },
    { keep: false, events: { updated: 1, close: 1 }, deleted: [{ mediaItemId: 7, excludeFiles: false }], reloads: 1 },
  ])("offers to delete the card its last record leaves empty (keep: $keep)", async ({ keep, events, deleted, reloads }) => {
    const wrapper = await openInEditMode(filmWith(41));
    transport.answer("delete_video_file", { mediaItemId: 7, remainingTotal: 0, remainingActive: 0 });
    await button(wrapper, "删除版本").trigger("click");
    await answer(true);
    expect(currentQuestion()).toEqual({
      title: "删除空壳卡片",
      message:
        "删除后该作品已无任何版本记录。是否删除这张空壳卡片？\n" +
        "（不会删除磁盘文件；保留则成为无版本占位卡，可后续再挂文件）",
      okLabel: "删除卡片",
      cancelLabel: "保留空卡",
    });
    await answer(!keep);
    expect(sent("delete_media_item")).toEqual(deleted);
    expect(sent("get_media_detail")).toHaveLength(reloads);
    expect(wrapper.emitted("updated") ?? []).toHaveLength(events.updated);
    expect(wrapper.emitted("close") ?? []).toHaveLength(events.close);
  });
});

describe("edit mode: moving a file", () => {
  it("opens the move dialog for the file and closes it on its close", async () => {
    const wrapper = await openInEditMode(filmWith(41));
    await button(wrapper, "搬到其他卡").trigger("click");
    const dialog = wrapper.getComponent(MoveFileDialog);
    expect(dialog.props()).toEqual({ videoFileId: 41, fileLabel: "file-41.mkv", sourceMediaItemId: 7 });
    dialog.vm.$emit("close");
    await flushPromises();
    expect(wrapper.findComponent(MoveFileDialog).exists()).toBe(false);
  });

  it("loads again after a move that leaves files behind", async () => {
    const wrapper = await openInEditMode(filmWith(41, 42));
    await wrapper.findAll('[data-testid="version-move"]')[1].trigger("click");
    wrapper.getComponent(MoveFileDialog).vm.$emit("moved", {
      sourceMediaItemId: 7,
      sourceRemainingTotal: 1,
      sourceRemainingActive: 1,
    });
    await flushPromises();
    expect(wrapper.findComponent(MoveFileDialog).exists()).toBe(false);
    expect(sent("get_media_detail")).toHaveLength(2);
    expect(wrapper.emitted("updated")).toHaveLength(1);
  });

  it("offers to delete the card the last file moved away from; a failed deletion shows and the view follows", async () => {
    const wrapper = await openInEditMode(filmWith(41));
    await button(wrapper, "搬到其他卡").trigger("click");
    wrapper.getComponent(MoveFileDialog).vm.$emit("moved", {
      sourceMediaItemId: 7,
      sourceRemainingTotal: 0,
      sourceRemainingActive: 0,
    });
    await flushPromises();
    expect(currentQuestion().message).toBe(
      "这张卡的文件已全部搬走，成了空壳卡。是否删除这张空壳卡片？\n" +
        "（不会删除磁盘文件；保留则成为无版本占位卡，可后续再挂文件）",
    );
    transport.fail("delete_media_item", "作品不存在（可能已被移除）：#7");
    await answer(true);
    expect(buttonTexts(wrapper, "edit-error")).toContain("作品不存在（可能已被移除）：#7");
    expect(wrapper.emitted("close")).toBeUndefined();
    expect(sent("get_media_detail")).toHaveLength(2);
    expect(wrapper.emitted("updated")).toHaveLength(1);
  });

  it("names an episode's file by its episode", async () => {
    const wrapper = await openInEditMode(
      mediaDetail({ isEpisodic: true, seasons: [season(1, 1, [episode(1, 12, [episodeVersion(9)])])] }),
    );
    await button(wrapper, "搬到其他卡").trigger("click");
    expect(wrapper.getComponent(MoveFileDialog).props("fileLabel")).toBe("第 12 集");
  });
});

describe("edit mode: seasons, film or series, re-split", () => {
  const twoSeasons = () =>
    mediaDetail({
      isEpisodic: true,
      seasons: [season(81, 0, [episode(1, 1, [episodeVersion(1)])]), season(82, 2, [episode(2, 1, [episodeVersion(2)])])],
    });

  it.each([
    { orphanedFiles: 3, notice: "已删除该季；3 个文件变为「未归集」，可在剧集区顶部重新指认。" },
    { orphanedFiles: 0, notice: "已删除该季。" },
  ])("deletes the selected season and reports $orphanedFiles unassigned files", async ({ orphanedFiles, notice }) => {
    const wrapper = await openInEditMode(twoSeasons());
    expect(wrapper.get('[data-testid="season-delete"]').text()).toBe("删除SP");
    await button(wrapper, "第 2 季").trigger("click");
    const remove = wrapper.get('[data-testid="season-delete"]');
    expect(remove.text()).toBe("删除第 2 季");
    expect(remove.attributes("title")).toBe("删除第 2 季：该季文件变为未归集（不删磁盘），逐集观看记录丢失");
    transport.answer("delete_season", { remainingSeasons: 1, orphanedFiles });
    await remove.trigger("click");
    expect(currentQuestion()).toEqual({
      title: "删除此季",
      message:
        "删除「第 2 季」？\n\n· 该季下的文件会变成「未归集」（显示在剧集区顶部，可重新指认 / 搬卡），**不会删除磁盘文件**；\n" +
        "· 该季的逐集观看记录会丢失（作品级观看记录保留）。",
      okLabel: "删除此季",
      cancelLabel: "取消",
    });
    await answer(true);
    expect(sent("delete_season")).toEqual([{ mediaItemId: 7, seasonId: 82 }]);
    expect(wrapper.get('[data-testid="edit-notice"]').text()).toBe(notice);
    expect(wrapper.emitted("updated")).toHaveLength(1);
  });

  it("shows a refused season deletion as the edit error without loading again", async () => {
    const wrapper = await openInEditMode(twoSeasons());
    transport.fail("delete_season", "该季不存在或不属于此作品：season #81");
    await wrapper.get('[data-testid="season-delete"]').trigger("click");
    await answer(true);
    expect(buttonTexts(wrapper, "edit-error")).toEqual(["该季不存在或不属于此作品：season #81"]);
    expect(sent("get_media_detail")).toHaveLength(1);
  });

  it("turns a film into a series without asking; the versions list stays until an episode exists", async () => {
    const wrapper = await openInEditMode(filmWith(41));
    await button(wrapper, "转为剧集").trigger("click");
    await flushPromises();
    expect(sent("set_media_episodic")).toEqual([{ mediaItemId: 7, episodic: true }]);
    expect(wrapper.get('[data-testid="edit-notice"]').text()).toBe("已标记为剧集：请用「指认集号」把各文件归入对应集。");
    expect(wrapper.find('[data-testid="versions-section"]').exists()).toBe(true);
    expect(button(wrapper, "转为剧集").exists()).toBe(true);
  });

  it("asks before turning a series into a film", async () => {
    const wrapper = await openInEditMode(twoSeasons());
    await button(wrapper, "转为单片").trigger("click");
    expect(currentQuestion()).toEqual({
      title: "转为单片",
      message:
        "把这部作品转为「单片 / 电影」？\n\n· 所有文件将从「集」上摘下、成为多版本电影；\n" +
        "· 季集结构会被删除，**逐集的观看记录会丢失**（作品级观看记录保留）；\n· 不会删除磁盘文件。",
      okLabel: "转为单片",
      cancelLabel: "取消",
    });
    await answer(false);
    expect(sent("set_media_episodic")).toEqual([]);
    await button(wrapper, "转为单片").trigger("click");
    await answer(true);
    expect(sent("set_media_episodic")).toEqual([{ mediaItemId: 7, episodic: false }]);
    expect(wrapper.get('[data-testid="edit-notice"]').text()).toBe("已转为单片（电影）。");
  });

  it("re-splits by file names and reports the three counts", async () => {
    const wrapper = await openInEditMode(filmWith(41));
    transport.answer("resplit_episodes_by_filename", { reassigned: 4, skippedLocked: 1, unparsed: 2 });
    await button(wrapper, "按文件名重新分集").trigger("click");
    expect(currentQuestion().title).toBe("按文件名重新分集");
    expect(currentQuestion().okLabel).toBe("重新分集");
    await answer(true);
    expect(sent("resplit_episodes_by_filename")).toEqual([{ mediaItemId: 7 }]);
    expect(wrapper.get('[data-testid="edit-notice"]').text()).toBe(
      "重新分集完成：归集 4 个，跳过已指认 1 个，未识别 2 个。",
    );
    expect(wrapper.emitted("updated")).toHaveLength(1);
  });

  it("assigns, moves and deletes the files of a series that belong to no episode", async () => {
    const wrapper = await openInEditMode(
      mediaDetail({
        isEpisodic: true,
        versions: [videoVersion(41, { fileName: null, relativePath: "S\\extra.mkv" })],
        seasons: [season(1, 1, [episode(1, 1, [episodeVersion(1)])])],
      }),
    );
    const loose = wrapper.get('[data-testid="loose-file"]');
    expect(loose.text()).toContain("S\\extra.mkv");
    await typeDraft(wrapper, 0, { episode: "2" });
    await assign(wrapper, 0);
    expect(sent("set_file_episode")).toEqual([{ videoFileId: 41, season: 1, episode: 2 }]);
    await button(wrapper, "搬卡").trigger("click");
    expect(wrapper.getComponent(MoveFileDialog).props("fileLabel")).toBe("S\\extra.mkv");
    await button(wrapper, "删除").trigger("click");
    expect(currentQuestion().message).toContain("删除版本记录「S\\extra.mkv」？");
  });
});
