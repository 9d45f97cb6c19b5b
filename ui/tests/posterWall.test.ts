// The poster wall's parts: the card (badges, clicks, menu, texts) and the wall's three states.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mount, type VueWrapper } from "@vue/test-utils";
import MovieCard from "../src/components/MovieCard.vue";
import MovieWall from "../src/components/MovieWall.vue";
import type { MediaWallItem } from "../src/backend/types";
import { installObserverFakes } from "./support/observers";
import { wallItem, wallItems } from "./support/records";

beforeEach(() => installObserverFakes());
afterEach(() => vi.unstubAllGlobals());

describe("MovieCard", () => {
  function mountCard(item: MediaWallItem, selectionMode = false, selected = false) {
    return mount(MovieCard, { props: { item, selectionMode, selected } });
  }
  const badgeTexts = (wrapper: VueWrapper) =>
    wrapper.findAll("span.rounded-full").map((badge) => badge.text());

  it.each([
    ["a film with one file", {}, []],
    ["a film with three files", { versionCount: 3 }, ["3 版本"]],
    ["a series with several files", { isEpisodic: true, versionCount: 4 }, ["剧集"]],
    ["a watched, unmatched film", { watched: true, unmatched: true }, ["✓ 已看", "未刮削"]],
  ])("shows the badges of %s", (_, overrides, badges) => {
    expect(badgeTexts(mountCard(wallItem(1, overrides)))).toEqual(badges);
  });

  it("shows a card without files as such, without play button, and still opens it", async () => {
    const wrapper = mountCard(wallItem(7, { versionCount: 0 }));
    expect(wrapper.text()).toContain("无可用版本");
    expect(wrapper.find('[data-testid="play-button"]').exists()).toBe(false);
    await wrapper.trigger("click");
    expect(wrapper.emitted("open")).toEqual([[7]]);
  });

  it("opens on a click, plays on the play button without opening, and toggles in selection mode", async () => {
    const wrapper = mountCard(wallItem(5));
    await wrapper.get('[data-testid="play-button"]').trigger("click");
    expect(wrapper.emitted("play")).toEqual([[5]]);
    expect(wrapper.emitted("open")).toBeUndefined();
    await wrapper.trigger("click");
    expect(wrapper.emitted("open")).toEqual([[5]]);

    await wrapper.setProps({ selectionMode: true });
    // In selection mode the poster offers no play button, only the mark.
    expect(wrapper.find('[data-testid="play-button"]').exists()).toBe(false);
    expect(wrapper.find('[data-testid="selection-mark"]').exists()).toBe(true);
    await wrapper.trigger("click");
    expect(wrapper.emitted("toggle")).toEqual([[5]]);
    expect(wrapper.emitted("open")).toHaveLength(1);
  });

  it("suppresses the platform's menu and reports the card and the pointer, also in selection mode", async () => {
    const wrapper = mountCard(wallItem(9, { title: "花样年华", isEpisodic: true }), true);
    const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 120, clientY: 340 });
    wrapper.element.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(wrapper.emitted("contextmenu")).toEqual([
      [{ id: 9, title: "花样年华", isEpisodic: true, x: 120, y: 340 }],
    ]);
  });

  it.each([
    ["  Heat", null, "H", ""],
    ["Heat", " Heat ", "H", ""],
    ["   ", null, "?", ""],
    ["😀 Smile", "😀 Smile", "😀", ""],
    ["英雄", "  Hero ", "英", "Hero"],
    ["英雄", "   ", "英", ""],
  ])("reads title %j with English title %j", (title, englishTitle, initial, second) => {
    const wrapper = mountCard(wallItem(1, { title, englishTitle, year: null }));
    const lines = wrapper.findAll(".h-20 > div").map((line) => line.text());
    expect(wrapper.get("span.text-\\[36px\\]").text()).toBe(initial);
    expect(lines).toEqual([title.trim(), second, "—"]);
  });
});

describe("MovieWall", () => {
  it.each([
    ["loading with no items", true, 0, "skeleton"],
    ["loaded and empty", false, 0, "empty"],
    ["reloading with items on show", true, 3, "grid"],
  ])("shows %s", (_, loading, count, shown) => {
    const wrapper = mount(MovieWall, {
      props: { items: wallItems(count), loading, selectionMode: false },
    });
    expect(wrapper.find('[data-testid="wall-skeleton"]').exists()).toBe(shown === "skeleton");
    expect(wrapper.find('[data-testid="wall-empty"]').exists()).toBe(shown === "empty");
    expect(wrapper.findAll('[data-testid="movie-card"]')).toHaveLength(shown === "grid" ? count : 0);
    if (shown === "empty") {
      expect(wrapper.text()).toBe(
        "没有符合条件的作品，试试调整搜索 / 筛选条件；若库为空，请在左侧选择库根并点击「扫描」入库。",
      );
    }
  });

  it("marks the selected cards and passes the cards' events on", async () => {
    const wrapper = mount(MovieWall, {
      props: { items: wallItems(3), loading: false, selectionMode: true, selectedIds: [1] },
    });
    const cards = wrapper.findAll('[data-testid="movie-card"]');
    expect(cards.map((card) => card.classes().includes("ring-2"))).toEqual([false, true, false]);
    await cards[2].trigger("click");
    expect(wrapper.emitted("toggle")).toEqual([[2]]);
  });
});
