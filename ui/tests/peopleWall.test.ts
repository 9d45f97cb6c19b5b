// The people wall, its cards and its filter bar.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mount } from "@vue/test-utils";
import PeopleFilterBar from "../src/components/PeopleFilterBar.vue";
import PeopleWall from "../src/components/PeopleWall.vue";
import { personSubtitle } from "../src/lib/people";
import { installObserverFakes } from "./support/observers";
import { person } from "./support/records";

beforeEach(() => installObserverFakes());
afterEach(() => vi.unstubAllGlobals());

describe("person cards", () => {
  it.each([
    [["cast", "director"], 12, "导演 / 演员 · 12 部"],
    [["cast"], 3, "演员 · 3 部"],
    [["writer", "cast", "director"], 1, "导演 / 编剧 / 演员 · 1 部"],
    [[], 2, "2 部"],
  ])("reads roles %j with %i works as %j", (creditTypes, workCount, subtitle) => {
    expect(personSubtitle({ creditTypes, workCount })).toBe(subtitle);
  });

  it("shows the silhouette for a person without photo and opens the person on a click", async () => {
    const wrapper = mount(PeopleWall, {
      props: { items: [person(4, { name: "王家卫", creditTypes: ["director"], workCount: 7 })], loading: false },
    });
    const card = wrapper.get('[data-testid="person-card"]');
    expect(card.find("svg path").exists()).toBe(true);
    expect(card.get('[data-testid="person-subtitle"]').text()).toBe("导演 · 7 部");
    await card.trigger("click");
    expect(wrapper.emitted("open")).toEqual([[4]]);
  });

  it.each([
    [true, 0, "skeleton"],
    [false, 0, "empty"],
    [true, 2, "cards"],
  ])("with loading %s and %i people shows the %s", (loading, count, shown) => {
    const items = Array.from({ length: count }, (_, id) => person(id));
    const wrapper = mount(PeopleWall, { props: { items, loading } });
    expect(wrapper.find('[data-testid="wall-skeleton"]').exists()).toBe(shown === "skeleton");
    expect(wrapper.findAll('[data-testid="person-card"]')).toHaveLength(shown === "cards" ? count : 0);
    if (shown === "empty") {
      expect(wrapper.text()).toBe("暂无影人。先刮削 / 「补全主创」后，导演 / 演员 / 编剧才会出现在这里。");
    }
  });
});

describe("PeopleFilterBar", () => {
  it("marks the chosen role, reports a click on a role, and counts the people", async () => {
    const wrapper = mount(PeopleFilterBar, { props: { role: "cast", search: null, count: 31 } });
    const buttons = wrapper.findAll('[data-testid="role-filter"]');
    expect(buttons.map((b) => b.text())).toEqual(["全部", "导演", "演员", "编剧"]);
    expect(buttons.map((b) => b.classes().includes("bg-accent"))).toEqual([false, false, true, false]);
    await buttons[0].trigger("click");
    await buttons[3].trigger("click");
    expect(wrapper.emitted("role")).toEqual([[null], ["writer"]]);
    expect(wrapper.text()).toContain("按作品数排序 · 共 31 人");
  });

  it("reports the trimmed search text, an emptied box as empty text, and tidies the box when left", async () => {
    const wrapper = mount(PeopleFilterBar, { props: { role: null, search: null, count: 0 } });
    const box = wrapper.get('[data-testid="people-search"]');
    await box.setValue("  梁朝伟 ");
    await box.setValue("");
    expect(wrapper.emitted("search")).toEqual([["梁朝伟"], [""]]);
    await box.setValue(" 张曼玉  ");
    await box.trigger("change");
    expect((box.element as HTMLInputElement).value).toBe("张曼玉");
  });
});
