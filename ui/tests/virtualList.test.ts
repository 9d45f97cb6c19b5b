// The virtual list: only the rows near the view exist, whether the list scrolls by itself or
// lies among other content inside a scrolling element of its owner, whose scrolling and whose
// content above the list move the window.
import { describe, expect, it, vi } from "vitest";
import { mount, type VueWrapper } from "@vue/test-utils";
import { defineComponent, h, nextTick, ref } from "vue";
import VirtualList from "../src/components/VirtualList.vue";
import { FakeResizeObserver, layoutFakesPerTest, stubLayout, stubTop } from "./support/observers";

layoutFakesPerTest();

type Item = { id: number };
const items = (count: number): Item[] => Array.from({ length: count }, (_, id) => ({ id }));
const ROW = 30;

function listProps(list: Item[]) {
  return { items: list, getKey: (item: Item) => item.id, rowHeight: ROW };
}
const row = ({ item }: { item: Item }) => h("span", { class: "row", "data-id": item.id });
const rowIds = (wrapper: VueWrapper) =>
  wrapper.findAll(".row").map((element) => Number(element.attributes("data-id")));
const listOf = (wrapper: VueWrapper) =>
  wrapper.get('[data-testid="virtual-list"]').element as HTMLElement;

async function nextFrame(): Promise<void> {
  vi.advanceTimersToNextFrame();
  await nextTick();
}

describe("VirtualList scrolling by itself", () => {
  async function mountList(count: number) {
    const wrapper = mount(VirtualList<Item>, {
      props: listProps(items(count)),
      slots: { default: row },
    });
    stubLayout(listOf(wrapper), { clientWidth: 400, clientHeight: 300, scrollTop: 0 });
    FakeResizeObserver.fireAll();
    await nextTick();
    return wrapper;
  }

  async function scrollTo(wrapper: VueWrapper, scrollTop: number): Promise<void> {
    stubLayout(listOf(wrapper), { scrollTop });
    listOf(wrapper).dispatchEvent(new Event("scroll"));
    await nextFrame();
  }

  it("creates the rows in view and six more on each side, in a scroll range of every row", async () => {
    const wrapper = await mountList(1000);
    expect(rowIds(wrapper)).toEqual([...Array(16).keys()]);
    const spacer = listOf(wrapper).firstElementChild as HTMLElement;
    expect(spacer.style.height).toBe(`${1000 * ROW}px`);

    await scrollTo(wrapper, 3000);
    // Rows 100 to 109 are in view.
    expect(rowIds(wrapper)).toEqual(Array.from({ length: 22 }, (_, i) => 94 + i));
    expect((spacer.firstElementChild as HTMLElement).style.transform).toBe(`translateY(${94 * ROW}px)`);

    await scrollTo(wrapper, 1000 * ROW - 300);
    expect(rowIds(wrapper).slice(-2)).toEqual([998, 999]);
  });

  it("keeps the element of a row that stays in range", async () => {
    const wrapper = await mountList(1000);
    await scrollTo(wrapper, 2900);
    const before = wrapper.get('[data-id="100"]').element;
    await scrollTo(wrapper, 3000);
    expect(wrapper.get('[data-id="100"]').element).toBe(before);
  });
});

describe("VirtualList inside its owner's scrolling element", () => {
  // A scrolling element 300 px high whose content holds a header and the list; the header's
  // height is where the list starts.
  function mountInside(count: number) {
    const scroller = ref<HTMLElement | null>(null);
    const Owner = defineComponent({
      setup: () => () =>
        h("div", { ref: scroller, class: "scroller" }, [
          h("div", { class: "content" }, [
            h("header"),
            scroller.value === null
              ? null
              : h(VirtualList<Item>, { ...listProps(items(count)), scroller: scroller.value }, { default: row }),
          ]),
        ]),
    });
    return mount(Owner, { attachTo: document.body });
  }

  async function place(wrapper: VueWrapper, listTop: number, how: "scroll" | "resize"): Promise<void> {
    const scroller = wrapper.get(".scroller").element as HTMLElement;
    stubLayout(scroller, { clientHeight: 300 });
    stubTop(scroller, 0);
    stubTop(listOf(wrapper), listTop);
    if (how === "scroll") {
      scroller.dispatchEvent(new Event("scroll"));
      await nextFrame();
    } else {
      FakeResizeObserver.fireAll();
      await nextTick();
    }
  }

  it("follows the owner's scrolling, and content above the list that grows or shrinks", async () => {
    const wrapper = mountInside(500);
    await nextTick();
    // Below the view: nothing is in view, and only the rows within the overscan are made.
    await place(wrapper, 480, "resize");
    expect(rowIds(wrapper)).toEqual([]);
    await place(wrapper, 250, "scroll");
    expect(rowIds(wrapper)).toEqual([0, 1, 2, 3, 4, 5, 6, 7]);
    // Scrolled into the list: 3000 px of it above the view.
    await place(wrapper, -3000, "scroll");
    expect(rowIds(wrapper)).toEqual(Array.from({ length: 22 }, (_, i) => 94 + i));
    // The header above grows by 600 px: no scroll, yet the list moved down by 20 rows.
    await place(wrapper, -2400, "resize");
    expect(rowIds(wrapper)[0]).toBe(74);
    // Scrolled past its end.
    await place(wrapper, -500 * ROW - 400, "scroll");
    expect(rowIds(wrapper)).toEqual([]);
  });

  it("watches every element between the list and the scrolling element, and lets go when unmounted", async () => {
    const wrapper = mountInside(50);
    await nextTick();
    const [observer] = FakeResizeObserver.instances;
    const list = listOf(wrapper);
    const scroller = wrapper.get(".scroller").element;
    expect([...observer.targets]).toEqual([list, list.parentElement, scroller]);

    const scrolls = vi.spyOn(scroller, "removeEventListener");
    wrapper.unmount();
    expect(observer.disconnected).toBe(true);
    expect(scrolls).toHaveBeenCalledWith("scroll", expect.any(Function));
  });
});
