import { beforeEach, describe, expect, it } from "vitest";
import { flushPromises, mount, type VueWrapper } from "@vue/test-utils";
import PersonDetailView from "../src/components/PersonDetailView.vue";
import type { PersonDetail } from "../src/backend/types";
import type { FakeTransport } from "./support/fakeTransport";
import { fakeBackendPerTest } from "./support/fakeBackend";
import { button, buttonTexts } from "./support/page";
import { personDetail, personWork } from "./support/detailRecords";

const backend = fakeBackendPerTest();
let transport: FakeTransport;
beforeEach(() => (transport = backend.transport));

async function open(person: PersonDetail): Promise<VueWrapper> {
  transport.answer("get_person_detail", person);
  const wrapper = mount(PersonDetailView, { props: { personId: person.id } });
  await flushPromises();
  return wrapper;
}

describe("PersonDetailView", () => {
  it("shows the person's works with the roles in each and opens a work", async () => {
    const wrapper = await open(
      personDetail({
        works: [
          personWork(1, { title: "花样年华", year: 2000, creditTypes: ["director", "writer"] }),
          personWork(2, { title: "无间道", year: 0, creditTypes: ["cast"], character: "陈永仁" }),
          personWork(3, { title: "重庆森林", year: null, creditTypes: ["cast"] }),
        ],
      }),
    );
    expect(transport.invocations()).toEqual([{ command: "get_person_detail", args: { personId: 30 } }]);
    expect(wrapper.get('[data-testid="detail-header-title"]').text()).toBe("梁朝伟");
    expect(wrapper.text()).toContain("参演作品（库内 3）");
    const works = wrapper.findAll('[data-testid="person-work"]');
    expect(works.map((work) => work.find("p").text())).toEqual(["花样年华（2000）", "无间道", "重庆森林"]);
    expect(buttonTexts(wrapper, "person-work-roles")).toEqual(["导演 / 编剧", "演员 · 饰 陈永仁", "演员"]);
    expect(works[1].attributes("title")).toBe("无间道");

    await works[1].trigger("click");
    expect(wrapper.emitted("openMedia")).toEqual([[2]]);
  });

  it.each([
    { department: "Directing", chips: ["导演"] },
    { department: "Lighting", chips: ["Lighting"] },
    { department: "", chips: [] },
    { department: null, chips: [] },
  ])("department $department gives the chips $chips", async ({ department, chips }) => {
    const wrapper = await open(personDetail({ knownForDepartment: department }));
    expect(wrapper.findAll('[data-testid="person-chips"] span').map((chip) => chip.text())).toEqual(chips);
  });

  it("shows birthday and birthplace chips after the department", async () => {
    const wrapper = await open(
      personDetail({ knownForDepartment: "Acting", birthday: "1962-06-27", placeOfBirth: "香港" }),
    );
    expect(wrapper.findAll('[data-testid="person-chips"] span').map((chip) => chip.text())).toEqual([
      "演员",
      "1962-06-27",
      "香港",
    ]);
  });

  it.each([
    { originalName: "Tony Leung", shown: "Tony Leung" },
    { originalName: " 梁朝伟 ", shown: null },
    { originalName: "   ", shown: null },
    { originalName: null, shown: null },
  ])("original name $originalName", async ({ originalName, shown }) => {
    const wrapper = await open(personDetail({ originalName }));
    const second = wrapper.find('[data-testid="person-second-name"]');
    expect(second.exists() ? second.text() : null).toBe(shown);
  });

  it("keeps the biography's line breaks and says when there is none", async () => {
    const withBio = await open(personDetail({ biography: "第一段\n第二段" }));
    const biography = withBio.get('[data-testid="person-biography"]');
    expect(biography.element.textContent).toContain("第一段\n第二段");
    expect(biography.classes()).toContain("whitespace-pre-line");
    const without = await open(personDetail({ biography: null }));
    expect(without.get('[data-testid="person-biography"]').text()).toBe("暂无简介。");
  });

  it("says when the library holds no work of the person", async () => {
    const wrapper = await open(personDetail({ works: [] }));
    expect(wrapper.text()).toContain("参演作品（库内 0）");
    expect(wrapper.text()).toContain("你的库里暂无该主创的其它作品。");
  });

  it("shows the placeholders' initials without photo or poster", async () => {
    const wrapper = await open(personDetail({ name: "", works: [personWork(1, { title: "  英雄" })] }));
    expect(wrapper.get('[data-testid="photo-placeholder"]').text()).toBe("?");
    expect(wrapper.get('[data-testid="person-work"]').text()).toContain("英");
  });

  it("shows a failed load in red under the header 主创, with 返回 alone", async () => {
    transport.fail("get_person_detail", "人物不存在（可能已被移除）");
    const wrapper = mount(PersonDetailView, { props: { personId: 5 } });
    expect(wrapper.text()).toContain("加载中…");
    await flushPromises();
    expect(wrapper.get('[data-testid="detail-load-error"]').text()).toBe("人物不存在（可能已被移除）");
    expect(wrapper.get('[data-testid="detail-header-title"]').text()).toBe("主创");
    expect(wrapper.findAll("button")).toHaveLength(1);
    await button(wrapper, "← 返回").trigger("click");
    expect(wrapper.emitted("close")).toHaveLength(1);
  });

  it("ends on the newest person when answers come back out of order", async () => {
    transport.hold("get_person_detail");
    const wrapper = mount(PersonDetailView, { props: { personId: 1 } });
    await wrapper.setProps({ personId: 2 });
    const [first, second] = transport.pendingOf("get_person_detail");
    expect(second.args).toEqual({ personId: 2 });
    second.resolve(personDetail({ id: 2, name: "刘德华" }));
    await flushPromises();
    first.reject("查询人物失败");
    await flushPromises();
    expect(wrapper.get('[data-testid="detail-header-title"]').text()).toBe("刘德华");
    expect(wrapper.find('[data-testid="detail-load-error"]').exists()).toBe(false);
  });
});
