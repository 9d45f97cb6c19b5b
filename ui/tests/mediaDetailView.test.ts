import { beforeEach, describe, expect, it } from "vitest";
import { flushPromises, mount, type VueWrapper } from "@vue/test-utils";
import MediaDetailView from "../src/components/MediaDetailView.vue";
import type { MediaCredit, MediaDetail } from "../src/backend/types";
import type { FakeTransport } from "./support/fakeTransport";
import { argsSent, fakeBackendPerTest } from "./support/fakeBackend";
import { button, buttonTexts, buttons } from "./support/page";
import {
  credit,
  episode,
  episodeVersion,
  mediaDetail,
  season,
  videoVersion,
} from "./support/detailRecords";

const backend = fakeBackendPerTest();
let transport: FakeTransport;
beforeEach(() => (transport = backend.transport));

async function open(detail: MediaDetail, credits: MediaCredit[] = []): Promise<VueWrapper> {
  transport.answer("get_media_detail", detail).answer("get_media_credits", credits);
  const wrapper = mount(MediaDetailView, { props: { mediaItemId: detail.id, refreshSignal: 0 } });
  await flushPromises();
  return wrapper;
}

const detailCalls = () => argsSent(transport, "get_media_detail");

// Three qualities over two episodes, and an episode without files.
const series = mediaDetail({
  id: 9,
  title: "繁花",
  mediaType: "tv",
  isEpisodic: true,
  seasons: [
    season(91, 1, [
      episode(1, 1, [episodeVersion(11, { qualityLabel: "1080p", qualityRank: 3 })], {
        title: "开端",
        resumePositionMs: 20_000,
      }),
      episode(2, 2, [
        episodeVersion(21, { qualityLabel: null, qualityRank: null }),
        episodeVersion(22, { qualityLabel: "2160p", qualityRank: 4, hdrFormat: "HDR10" }),
        episodeVersion(23, { qualityLabel: "2160p", qualityRank: 4, bindingLocked: true }),
      ], { watched: true }),
      episode(3, 3, []),
    ]),
    season(92, 2, [episode(4, 1, [episodeVersion(41)])]),
  ],
});

describe("MediaDetailView loading", () => {
  it("shows 加载中… until the work and its credits are in, then the work", async () => {
    transport.hold("get_media_detail").hold("get_media_credits");
    const wrapper = mount(MediaDetailView, { props: { mediaItemId: 7, refreshSignal: 0 } });
    await flushPromises();
    expect(wrapper.text()).toContain("加载中…");
    expect(wrapper.get('[data-testid="detail-header-title"]').text()).toBe("详情");
    expect(transport.pending[0].args).toEqual({ mediaItemId: 7 });

    transport.pendingOf("get_media_detail")[0].resolve(mediaDetail());
    await flushPromises();
    expect(wrapper.text()).toContain("加载中…");
    transport.pendingOf("get_media_credits")[0].resolve([credit(1, "director", "刘伟强")]);
    await flushPromises();
    expect(wrapper.text()).not.toContain("加载中…");
    expect(wrapper.get('[data-testid="detail-header-title"]').text()).toBe("无间道");
    expect(wrapper.get('[data-testid="detail-title"]').text()).toBe("无间道（2002）");
    expect(wrapper.find('[data-testid="credits"]').exists()).toBe(true);
  });

  it("shows a failed load in red with only 返回 under the header 详情", async () => {
    transport.fail("get_media_detail", "作品不存在（可能已被移除）");
    const wrapper = mount(MediaDetailView, { props: { mediaItemId: 7, refreshSignal: 0 } });
    await flushPromises();
    expect(wrapper.get('[data-testid="detail-load-error"]').text()).toBe("作品不存在（可能已被移除）");
    expect(wrapper.get('[data-testid="detail-header-title"]').text()).toBe("详情");
    expect(wrapper.findAll("button").map((b) => b.text())).toEqual(["← 返回"]);
    await button(wrapper, "← 返回").trigger("click");
    expect(wrapper.emitted("close")).toHaveLength(1);
  });

  it("leaves the credits out when they fail to load", async () => {
    transport.answer("get_media_detail", mediaDetail()).fail("get_media_credits", "查询主创失败");
    const wrapper = mount(MediaDetailView, { props: { mediaItemId: 7, refreshSignal: 0 } });
    await flushPromises();
    expect(wrapper.find('[data-testid="credits"]').exists()).toBe(false);
    expect(wrapper.find('[data-testid="detail-load-error"]').exists()).toBe(false);
  });

  it("loads again on each refresh signal and ends on the newest answer, whatever the order", async () => {
    transport.hold("get_media_detail").answer("get_media_credits", []);
    const wrapper = mount(MediaDetailView, { props: { mediaItemId: 7, refreshSignal: 0 } });
    await wrapper.setProps({ refreshSignal: 1 });
    await wrapper.setProps({ refreshSignal: 2 });
    await flushPromises();
    const [first, second, third] = transport.pendingOf("get_media_detail");

    third.resolve(mediaDetail({ title: "第三次" }));
    await flushPromises();
    first.resolve(mediaDetail({ title: "第一次" }));
    second.reject("数据库已锁定");
    await flushPromises();
    expect(wrapper.get('[data-testid="detail-title"]').text()).toContain("第三次");
    expect(wrapper.find('[data-testid="detail-load-error"]').exists()).toBe(false);
  });

  it("stays loading while the newest load runs, even when an older one answers", async () => {
    transport.hold("get_media_detail").answer("get_media_credits", []);
    const wrapper = mount(MediaDetailView, { props: { mediaItemId: 7, refreshSignal: 0 } });
    await wrapper.setProps({ refreshSignal: 1 });
    await flushPromises();
    const [older, newer] = transport.pendingOf("get_media_detail");
    older.resolve(mediaDetail({ title: "旧" }));
    await flushPromises();
    expect(wrapper.text()).toContain("加载中…");
    newer.reject("读取失败");
    await flushPromises();
    expect(wrapper.get('[data-testid="detail-load-error"]').text()).toBe("读取失败");
  });
});

describe("MediaDetailView facts", () => {
  it.each([
    {
      name: "rating, runtime, countries and genres",
      overrides: {
        voteAverage: 7.25,
        runtime: 101,
        productionCountries: '["US","Hong Kong"]',
        genres: '["剧情","犯罪"]',
      },
      chips: ["单片", "movie", "★7.3", "101 分钟", "美国", "香港", "剧情", "犯罪"],
    },
    {
      name: "zero rating and runtime, broken genres",
      overrides: { voteAverage: 0, runtime: 0, genres: "[剧情" },
      chips: ["单片", "movie"],
    },
    {
      name: "a series",
      overrides: { isEpisodic: true, mediaType: "tv", seasons: [season(1, 1, [episode(1, 1, [])])] },
      chips: ["剧集", "tv"],
    },
  ])("chips: $name", async ({ overrides, chips }) => {
    const wrapper = await open(mediaDetail(overrides));
    expect(wrapper.findAll('[data-testid="detail-chips"] span').map((s) => s.text())).toEqual(chips);
  });

  it.each([
    { overrides: { year: 0 }, title: "无间道" },
    { overrides: { year: null }, title: "无间道" },
    { overrides: { year: 2002 }, title: "无间道（2002）" },
  ])("title with year $overrides.year", async ({ overrides, title }) => {
    const wrapper = await open(mediaDetail(overrides));
    expect(wrapper.get('[data-testid="detail-title"]').text()).toBe(title);
  });

  it.each([
    { overrides: { overview: "简介" }, text: "简介" },
    { overrides: { overview: null, tmdbId: null }, text: "未刮削到在线信息。" },
    { overrides: { overview: null, tmdbId: 5 }, text: "暂无简介。" },
  ])("overview $overrides", async ({ overrides, text }) => {
    const wrapper = await open(mediaDetail(overrides));
    expect(wrapper.get('[data-testid="detail-overview"]').text()).toContain(text);
  });

  it("shows the English title only when it differs", async () => {
    const same = await open(mediaDetail({ englishTitle: "无间道" }));
    expect(same.find('[data-testid="detail-english-title"]').exists()).toBe(false);
    const other = await open(mediaDetail({ englishTitle: "Infernal Affairs" }));
    expect(other.get('[data-testid="detail-english-title"]').text()).toBe("Infernal Affairs");
  });

  it("groups credits and opens a person from a card or a name", async () => {
    const wrapper = await open(mediaDetail(), [
      credit(1, "director", "刘伟强"),
      credit(2, "writer", "庄文强"),
      credit(3, "writer", "麦兆辉"),
      credit(4, "cast", "梁朝伟", "陈永仁"),
      credit(5, "cast", "刘德华"),
    ]);
    const cast = wrapper.findAll('[data-testid="credits-cast"] [data-testid="credit-card"]');
    expect(cast.map((card) => card.attributes("title"))).toEqual(["梁朝伟 饰 陈永仁", "刘德华"]);
    expect(cast[0].get('[data-testid="credit-character"]').text()).toBe("陈永仁");
    expect(cast[1].find('[data-testid="credit-character"]').exists()).toBe(false);
    const writers = wrapper.get('[data-testid="credits-writers"]');
    expect(writers.findAll("button").map((name) => name.text())).toEqual(["庄文强", "麦兆辉"]);

    await wrapper.get('[data-testid="credits-directors"] [data-testid="credit-card"]').trigger("click");
    await button(wrapper, "麦兆辉").trigger("click");
    await cast[0].trigger("click");
    expect(wrapper.emitted("openPerson")).toEqual([[1], [3], [4]]);
  });

  it("asks for a rematch with the loaded work", async () => {
    const wrapper = await open(series);
    await button(wrapper, "重新匹配").trigger("click");
    expect(wrapper.emitted("rematch")).toEqual([[{ id: 9, title: "繁花", year: 2002, isEpisodic: true }]]);
  });
});

describe("MediaDetailView files", () => {
  it("lists a film's versions best first, the first marked as the default", async () => {
    const wrapper = await open(
      mediaDetail({
        versions: [
          videoVersion(1, { qualityLabel: "", width: 1920, height: 1080, bindingLocked: true }),
          videoVersion(2, { qualityLabel: null, width: null, height: null, fileName: null }),
        ],
      }),
    );
    const cards = wrapper.findAll('[data-testid="version-card"]');
    expect(wrapper.text()).toContain("版本（2）");
    expect(cards[0].get('[data-testid="version-label"]').text()).toBe("1920×1080");
    expect(cards[0].text()).toContain("默认 · 最高画质");
    expect(cards[0].text()).toContain("已手动指认");
    expect(cards[1].get('[data-testid="version-label"]').text()).toBe("—");
    expect(cards[1].text()).not.toContain("默认 · 最高画质");
    expect(cards[1].text()).toContain("Films\\file-2.mkv");
    expect(cards[0].text()).toContain("1.0 KB");
    expect(cards[0].text()).toContain("1小时30分");
  });

  it("shows the versions list for a series whose seasons hold no episode yet", async () => {
    const wrapper = await open(mediaDetail({ mediaType: "tv", isEpisodic: false }));
    expect(wrapper.find('[data-testid="versions-section"]').exists()).toBe(true);
    expect(wrapper.find('[data-testid="episodes-section"]').exists()).toBe(false);
    expect(wrapper.text()).toContain("无可用版本（文件可能已丢失）。");
  });

  it.each([
    { container: "iso", disc: true },
    { container: "bdmv", disc: true },
    { container: "dvd", disc: true },
    { container: "ISO", disc: false },
    { container: null, disc: false },
  ])("container $container is a disc unit: $disc", async ({ container, disc }) => {
    const film = await open(mediaDetail({ versions: [videoVersion(5, { container })] }));
    const loose = await open(
      mediaDetail({
        isEpisodic: true,
        versions: [videoVersion(6, { container })],
        seasons: [season(1, 1, [episode(1, 1, [episodeVersion(7, { container })])])],
      }),
    );
    if (disc) {
      expect(buttonTexts(film, "file-open-folder")).toEqual(["📁 打开所在目录"]);
      expect(buttonTexts(loose, "file-open-folder")).toEqual(["📁 目录", "📁 打开所在目录"]);
      expect(film.find('[data-testid="file-play"]').exists()).toBe(false);
      await film.get('[data-testid="file-open-folder"]').trigger("click");
      expect(film.emitted("openFolder")).toEqual([[5]]);
    } else {
      expect(film.find('[data-testid="file-open-folder"]').exists()).toBe(false);
      await button(film, "▶ 播放").trigger("click");
      await button(film, "📂 目录").trigger("click");
      expect(film.emitted("playVersion")).toEqual([[5]]);
      expect(film.emitted("revealVersion")).toEqual([[5]]);
      expect(loose.findAll('[data-testid="file-reveal"]').map((b) => b.attributes("title"))).toEqual([
        "在文件管理器中定位该文件",
        "在文件管理器中定位该集文件",
      ]);
    }
  });

  it("offers quality tabs best first, with the fallback line and the version count", async () => {
    const wrapper = await open(series);
    expect(buttonTexts(wrapper, "season-tab")).toEqual(["第 1 季", "第 2 季"]);
    expect(buttonTexts(wrapper, "quality-tab")).toEqual(["2160p", "1080p", "未知画质"]);
    expect(button(wrapper, "2160p").classes()).toContain("text-accent");

    const [first, second, third] = wrapper.findAll('[data-testid="episode-card"]');
    expect(first.get('[data-testid="episode-title"]').text()).toBe("第 1 集 · 开端");
    expect(first.get('[data-testid="episode-fallback"]').text()).toBe("无 2160p 版本，已回退至 1080p");
    expect(first.get('[data-testid="episode-resume"]').text()).toBe("续播 0分");
    expect(second.get('[data-testid="episode-version-count"]').text()).toBe("2 个版本");
    expect(second.text()).toContain("✓ 已看");
    expect(second.findAll('[data-testid="episode-version"]')).toHaveLength(2);
    expect(third.text()).toContain("无版本");

    await button(wrapper, "未知画质").trigger("click");
    expect(second.find('[data-testid="episode-version-count"]').exists()).toBe(false);
    expect(buttonTexts(second, "episode-version-quality")).toEqual(["未知画质"]);
    expect(first.get('[data-testid="episode-fallback"]').text()).toBe("无 未知画质 版本，已回退至 1080p");
  });

  it("says 其他画质 when the version fallen back to has no label", async () => {
    const wrapper = await open(
      mediaDetail({
        isEpisodic: true,
        seasons: [
          season(1, 1, [
            episode(1, 1, [episodeVersion(1, { qualityLabel: "2160p", qualityRank: 4 })]),
            episode(2, 2, [episodeVersion(2, { qualityLabel: null, qualityRank: null })]),
          ]),
        ],
      }),
    );
    expect(wrapper.get('[data-testid="episode-fallback"]').text()).toBe("无 2160p 版本，已回退至 其他画质");
  });

  it("switches seasons, and every load returns to the first season and the best quality", async () => {
    const wrapper = await open(series);
    await button(wrapper, "第 2 季").trigger("click");
    expect(wrapper.findAll('[data-testid="episode-card"]')).toHaveLength(1);
    expect(wrapper.find('[data-testid="quality-tab"]').exists()).toBe(false);

    await wrapper.setProps({ refreshSignal: 1 });
    await flushPromises();
    expect(detailCalls()).toHaveLength(2);
    expect(wrapper.findAll('[data-testid="episode-card"]')).toHaveLength(3);
    expect(button(wrapper, "2160p").classes()).toContain("text-accent");
  });

  it("shows no season tabs for a single season, whose episodes are listed all the same", async () => {
    const wrapper = await open(
      mediaDetail({ isEpisodic: true, seasons: [season(1, 0, [episode(1, 1, [episodeVersion(1)])])] }),
    );
    expect(wrapper.find('[data-testid="season-tab"]').exists()).toBe(false);
    expect(wrapper.find('[data-testid="quality-tab"]').exists()).toBe(false);
    expect(wrapper.findAll('[data-testid="episode-card"]')).toHaveLength(1);
  });
});

describe("MediaDetailView confirm toggle", () => {
  it("locks the work, loads again and then reports the change", async () => {
    const wrapper = await open(mediaDetail({ metadataLocked: false }));
    expect(button(wrapper, "确认无误").attributes("title")).toContain("确认信息无误后锁定");
    transport.answer("get_media_detail", mediaDetail({ metadataLocked: true }));
    transport.hold("set_media_confirmed");
    await button(wrapper, "确认无误").trigger("click");
    expect(button(wrapper, "确认无误").element.disabled).toBe(true);
    transport.pending[0].resolve(null);
    await flushPromises();

    expect(transport.invocations().find((c) => c.command === "set_media_confirmed")!.args).toEqual({
      mediaItemId: 7,
      confirmed: true,
    });
    expect(detailCalls()).toHaveLength(2);
    expect(wrapper.emitted("updated")).toHaveLength(1);
    expect(button(wrapper, "✓ 已确认").element.disabled).toBe(false);
  });

  it("shows a failure under the title and keeps the button as it was", async () => {
    const wrapper = await open(mediaDetail({ metadataLocked: true }));
    transport.fail("set_media_confirmed", "更新作品确认状态失败: disk I/O error");
    await button(wrapper, "✓ 已确认").trigger("click");
    await flushPromises();
    expect(transport.invocations().at(-1)!.args).toEqual({ mediaItemId: 7, confirmed: false });
    expect(wrapper.get('[data-testid="confirm-error"]').text()).toBe("更新作品确认状态失败: disk I/O error");
    expect(detailCalls()).toHaveLength(1);
    expect(wrapper.emitted("updated")).toBeUndefined();
    expect(buttons(wrapper, "✓ 已确认")).toHaveLength(1);
  });
});
