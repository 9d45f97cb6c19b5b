// The wall toolbar: one patch of one key per change, the active-filter count and the folded
// filter panel of narrow windows.
import { describe, expect, it } from "vitest";
import { mount } from "@vue/test-utils";
import WallToolbar from "../src/components/WallToolbar.vue";
import type { MediaQuery } from "../src/backend/types";
import { activeFilterCount } from "../src/lib/wallQuery";

const startQuery: MediaQuery = { search: null, mediaType: null, unmatched: null, sort: "title", order: "asc" };

function mountToolbar(query: MediaQuery = startQuery, resultCount = 12) {
  return mount(WallToolbar, {
    props: {
      query,
      mediaTypes: ["movie", "tv", "special"],
      countries: [
        { code: "US", count: 30 },
        { code: "HK", count: 4 },
      ],
      resultCount,
    },
  });
}

describe("WallToolbar", () => {
  it.each([
    ["search", "  花样年华 ", { search: "花样年华" }],
    ["search", "   ", { search: null }],
    ["search", "", { search: null }],
  ])("types into the %s box %j and emits %j", async (_, text, patch) => {
    const wrapper = mountToolbar();
    await wrapper.get('[data-testid="wall-search"]').setValue(text);
    expect(wrapper.emitted("update")).toEqual([[patch]]);
  });

  it.each([
    ["sort-select", "year", { sort: "year" }],
    ["type-select", "tv", { mediaType: "tv" }],
    ["type-select", "", { mediaType: null }],
    ["country-select", "HK", { country: "HK" }],
    ["country-select", "", { country: null }],
    ["scrape-select", "matched", { unmatched: false }],
    ["scrape-select", "unmatched", { unmatched: true }],
    ["scrape-select", "all", { unmatched: null }],
  ])("changes %s to %j and emits %j", async (select, value, patch) => {
    const wrapper = mountToolbar({ ...startQuery, mediaType: "movie", country: "US", unmatched: true });
    await wrapper.get(`[data-testid="${select}"]`).setValue(value);
    expect(wrapper.emitted("update")).toEqual([[patch]]);
  });

  it.each([
    ["asc", "↑", "升序", "desc"],
    ["desc", "↓", "降序", "asc"],
  ] as const)("shows order %s as %s and flips it", async (order, arrow, tooltip, next) => {
    const wrapper = mountToolbar({ ...startQuery, order });
    const button = wrapper.get('[data-testid="order-button"]');
    expect([button.text(), button.attributes("title")]).toEqual([arrow, tooltip]);
    await button.trigger("click");
    expect(wrapper.emitted("update")).toEqual([[{ order: next }]]);
  });

  it("offers the types under their labels, an unknown type under its own name, and the countries with counts", () => {
    const wrapper = mountToolbar();
    const options = (select: string) =>
      wrapper.get(`[data-testid="${select}"]`).findAll("option").map((o) => o.text());
    expect(options("type-select")).toEqual(["全部", "电影", "剧集", "special"]);
    expect(options("country-select")).toEqual(["全部", "美国 (30)", "香港 (4)"]);
    expect(options("sort-select")).toEqual(["标题", "年份", "画质", "入库时间"]);
    expect(wrapper.get('[data-testid="result-count"]').text()).toBe("12 部");
  });

  it.each([
    [startQuery, 0],
    [{ ...startQuery, search: "x", sort: "year" }, 0],
    [{ ...startQuery, unmatched: false }, 1],
    [{ ...startQuery, unmatched: true, mediaType: "tv" }, 2],
    [{ ...startQuery, mediaType: "", country: null }, 0],
    [{ ...startQuery, mediaType: "tv", country: "US", unmatched: false }, 3],
  ] as [MediaQuery, number][])("counts the active filters of %j as %i", (query, count) => {
    expect(activeFilterCount(query)).toBe(count);
  });

  it("folds the filters on narrow windows behind a toggle that shows how many are set", async () => {
    const wrapper = mountToolbar({ ...startQuery, mediaType: "tv", country: "US" });
    const group = () => wrapper.get('[data-testid="filter-group"]').classes();
    const toggle = wrapper.get('[data-testid="filter-toggle"]');
    // The toggle exists only below 640 px; wide windows always show the group (sm: variants).
    expect(toggle.classes()).toContain("sm:hidden");
    expect(group()).toEqual(expect.arrayContaining(["hidden", "sm:flex"]));
    expect(wrapper.get('[data-testid="filter-count"]').text()).toBe("2");
    expect(toggle.text()).toContain("▾");
    await toggle.trigger("click");
    expect(group()).toContain("flex");
    expect(group()).not.toContain("hidden");
    expect(toggle.text()).toContain("▴");
  });

  it("refreshes the search box when the query changes, and keeps the spaces being typed", async () => {
    const wrapper = mountToolbar();
    const box = wrapper.get('[data-testid="wall-search"]');
    await box.setValue("heat ");
    await wrapper.setProps({ query: { ...startQuery, search: "heat" } });
    expect((box.element as HTMLInputElement).value).toBe("heat ");
    await wrapper.setProps({ query: { ...startQuery, search: null } });
    expect((box.element as HTMLInputElement).value).toBe("");
  });
});
