// The page shell's two walls: the debounced reload of the poster wall, the people tab and its
// query, and answers that arrive out of order.
import { afterEach, describe, expect, it, vi } from "vitest";
import { flushPromises, type VueWrapper } from "@vue/test-utils";
import PersonDetailView from "../src/components/PersonDetailView.vue";
import { cleanUpApp, emptyLibrary, mountApp, noticeText } from "./support/mountApp";
import { argsSent } from "./support/fakeBackend";
import { person, wallItem } from "./support/records";

let wrapper: VueWrapper | undefined;
afterEach(() => {
  vi.useRealTimers();
  cleanUpApp(wrapper);
  wrapper = undefined;
});

const cardTitles = (w: VueWrapper) =>
  w.findAll('[data-testid="movie-card"]').map((card) => card.get(".truncate").text());
const personNames = (w: VueWrapper) =>
  w.findAll('[data-testid="person-card"]').map((card) => card.get(".truncate").text());

describe("the poster wall's query", () => {
  it("reloads once, 250 ms after the last of five quick keystrokes", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const transport = emptyLibrary();
    wrapper = await mountApp(transport);
    const box = wrapper.get('[data-testid="wall-search"]');
    for (const text of ["h", "he", "hea", "heat", "heats"]) {
      await box.setValue(text);
      vi.advanceTimersByTime(100);
    }
    expect(argsSent(transport, "list_media_items")).toHaveLength(1);
    vi.advanceTimersByTime(149);
    expect(argsSent(transport, "list_media_items")).toHaveLength(1);
    vi.advanceTimersByTime(1);
    await flushPromises();
    expect(argsSent(transport, "list_media_items")).toEqual([
      { query: { search: null, mediaType: null, unmatched: null, sort: "title", order: "asc" } },
      { query: { search: "heats", mediaType: null, unmatched: null, sort: "title", order: "asc" } },
    ]);
  });

  it("merges each toolbar patch into the query, which gains `country` only when one is chosen", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const transport = emptyLibrary()
      .answer("list_media_types", ["movie", "tv"])
      .answer("list_countries", [{ code: "JP", count: 2 }]);
    wrapper = await mountApp(transport);
    await wrapper.get('[data-testid="country-select"]').setValue("JP");
    await wrapper.get('[data-testid="order-button"]').trigger("click");
    await wrapper.get('[data-testid="scrape-select"]').setValue("matched");
    vi.advanceTimersByTime(250);
    await flushPromises();
    expect(argsSent(transport, "list_media_items").at(-1)).toEqual({
      query: { search: null, mediaType: null, unmatched: false, sort: "title", order: "desc", country: "JP" },
    });
  });

  it("drops an older answer that arrives after a newer one, also when it fails", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const transport = emptyLibrary().answer("list_media_items", [wallItem(1, { title: "旧列表" })]);
    wrapper = await mountApp(transport);
    transport.hold("list_media_items");
    const box = wrapper.get('[data-testid="wall-search"]');
    await box.setValue("a");
    vi.advanceTimersByTime(250);
    await box.setValue("ab");
    vi.advanceTimersByTime(250);
    const [older, newer] = transport.pendingOf("list_media_items");
    expect([older.args, newer.args].map((a) => (a.query as { search: string }).search)).toEqual(["a", "ab"]);

    newer.resolve([wallItem(2, { title: "新列表" })]);
    await flushPromises();
    expect(cardTitles(wrapper)).toEqual(["新列表"]);
    older.reject("查询电影墙列表失败: interrupted");
    await flushPromises();
    expect(cardTitles(wrapper)).toEqual(["新列表"]);
    expect(noticeText(wrapper)).toBeNull();

    // A newer request still running keeps its loading state when an older one ends.
    await box.setValue("abc");
    vi.advanceTimersByTime(250);
    await box.setValue("abcd");
    vi.advanceTimersByTime(250);
    const [third, fourth] = transport.pendingOf("list_media_items");
    third.resolve([wallItem(3, { title: "第三" })]);
    await flushPromises();
    expect(cardTitles(wrapper)).toEqual(["新列表"]);
    fourth.resolve([]);
    await flushPromises();
    expect(wrapper.find('[data-testid="wall-empty"]').exists()).toBe(true);
  });

  it("keeps the cards on show while reloading and shows the skeleton only when there are none", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const transport = emptyLibrary().hold("list_media_items");
    wrapper = await mountApp(transport);
    expect(wrapper.find('[data-testid="wall-skeleton"]').exists()).toBe(true);
    transport.pendingOf("list_media_items")[0].resolve([wallItem(1)]);
    await flushPromises();
    await wrapper.get('[data-testid="wall-search"]').setValue("x");
    vi.advanceTimersByTime(250);
    await flushPromises();
    expect(transport.pendingOf("list_media_items")).toHaveLength(1);
    expect(wrapper.find('[data-testid="wall-skeleton"]').exists()).toBe(false);
    expect(cardTitles(wrapper)).toEqual(["作品1"]);
  });
});

describe("the people tab", () => {
  async function openPeopleTab() {
    const transport = emptyLibrary().answer("list_people", [person(1, { name: "梁朝伟" })]);
    wrapper = await mountApp(transport);
    await wrapper.get('[data-testid="tab-people"]').trigger("click");
    await flushPromises();
    return transport;
  }

  it("loads people each time the tab is entered and not while the media tab is shown", async () => {
    const transport = await openPeopleTab();
    expect(argsSent(transport, "list_people")).toEqual([{ query: { search: null, role: null } }]);
    expect(personNames(wrapper!)).toEqual(["梁朝伟"]);
    expect(wrapper!.text()).toContain("按作品数排序 · 共 1 人");
    expect(wrapper!.find('[data-testid="wall-toolbar"]').exists()).toBe(false);
    await wrapper!.get('[data-testid="tab-people"]').trigger("click");
    await wrapper!.get('[data-testid="tab-media"]').trigger("click");
    await wrapper!.get('[data-testid="tab-people"]').trigger("click");
    await flushPromises();
    expect(argsSent(transport, "list_people")).toHaveLength(2);
    expect(argsSent(transport, "list_media_items")).toHaveLength(1);
  });

  it("reloads at once for a new role or search, and not for the role already chosen", async () => {
    const transport = await openPeopleTab();
    const roles = wrapper!.findAll('[data-testid="role-filter"]');
    await roles[0].trigger("click");
    await roles[2].trigger("click");
    await flushPromises();
    await wrapper!.get('[data-testid="people-search"]').setValue("  梁 ");
    await flushPromises();
    await wrapper!.get('[data-testid="people-search"]').setValue("   ");
    await flushPromises();
    expect(argsSent(transport, "list_people")).toEqual([
      { query: { search: null, role: null } },
      { query: { search: null, role: "cast" } },
      { query: { search: "梁", role: "cast" } },
      { query: { search: "", role: "cast" } },
    ]);
  });

  it("drops an older people answer that arrives after a newer one", async () => {
    const transport = await openPeopleTab();
    transport.hold("list_people");
    const roles = wrapper!.findAll('[data-testid="role-filter"]');
    await roles[1].trigger("click");
    await roles[3].trigger("click");
    const [director, writer] = transport.pendingOf("list_people");
    writer.resolve([person(2, { name: "编剧甲" })]);
    await flushPromises();
    director.resolve([person(3, { name: "导演乙" })]);
    await flushPromises();
    expect(personNames(wrapper!)).toEqual(["编剧甲"]);
  });

  it("opens a person's view from a card", async () => {
    await openPeopleTab();
    await wrapper!.get('[data-testid="person-card"]').trigger("click");
    expect(wrapper!.findComponent(PersonDetailView).props()).toEqual({ personId: 1 });
  });
});
