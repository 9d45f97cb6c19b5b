// The virtual grid as a component: measured by its resize observer, scroll read once per
// animation frame, cells kept by key, and only the visible rows plus overscan in the DOM of a
// 50,000-card wall.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mount, type VueWrapper } from "@vue/test-utils";
import { defineComponent, h, nextTick } from "vue";
import VirtualGrid from "../src/components/VirtualGrid.vue";
import MovieWall from "../src/components/MovieWall.vue";
import { installTransport } from "../src/backend/transport";
import { FakeTransport } from "./support/fakeTransport";
import { FakeResizeObserver, layoutFakesPerTest, stubLayout } from "./support/observers";
import { wallItems } from "./support/records";

layoutFakesPerTest();
beforeEach(() => installTransport(new FakeTransport()));
afterEach(() => installTransport(null));

type Item = { id: number };
const items = (count: number): Item[] => Array.from({ length: count }, (_, id) => ({ id }));

function mountGrid(list: Item[]): VueWrapper {
  const Host = defineComponent({
    props: { list: { type: Array, required: true } },
    setup(props) {
      return () =>
        h(
          VirtualGrid<Item>,
          { items: props.list as Item[], getKey: (item: Item) => item.id, footerHeight: 80 },
          { default: ({ item }: { item: Item }) => h("span", { class: "cell", "data-id": item.id }) },
        );
    },
  });
  return mount(Host, { props: { list } });
}

const viewportOf = (wrapper: VueWrapper) =>
  wrapper.get('[data-testid="virtual-grid"]').element as HTMLElement;
const cellIds = (wrapper: VueWrapper) =>
  wrapper.findAll(".cell").map((cell) => Number(cell.attributes("data-id")));

async function measure(wrapper: VueWrapper, width: number, height: number): Promise<void> {
  stubLayout(viewportOf(wrapper), { clientWidth: width, clientHeight: height, scrollTop: 0 });
  FakeResizeObserver.fireAll();
  await nextTick();
}

async function scrollTo(wrapper: VueWrapper, scrollTop: number): Promise<void> {
  const viewport = viewportOf(wrapper);
  stubLayout(viewport, { scrollTop });
  viewport.dispatchEvent(new Event("scroll"));
  vi.advanceTimersToNextFrame();
  await nextTick();
}

describe("VirtualGrid", () => {
  it("lays out one column of width 0 until measured, then follows the resize observer", async () => {
    const wrapper = mountGrid(items(100));
    // Unmeasured (0 × 0): one column, rows of the footer alone, only the 4 overscan rows.
    expect(cellIds(wrapper)).toEqual([0, 1, 2, 3]);

    await measure(wrapper, 1000, 700);
    expect(cellIds(wrapper)).toEqual([...Array(30).keys()]);
    const layer = viewportOf(wrapper).firstElementChild!.firstElementChild as HTMLElement;
    expect(layer.style.gridTemplateColumns).toBe("repeat(5, minmax(0, 1fr))");
    expect(layer.style.width).toBe("992px");
    expect((viewportOf(wrapper).firstElementChild as HTMLElement).style.height).toBe("7472px");
    wrapper.unmount();
    expect(FakeResizeObserver.instances.every((observer) => observer.disconnected)).toBe(true);
  });

  it("reads the scroll offset once per animation frame", async () => {
    const wrapper = mountGrid(items(100));
    await measure(wrapper, 1000, 700);
    const viewport = viewportOf(wrapper);
    stubLayout(viewport, { scrollTop: 2000 });
    for (let i = 0; i < 5; i += 1) viewport.dispatchEvent(new Event("scroll"));
    await nextTick();
    expect(vi.getTimerCount()).toBe(1);
    expect(cellIds(wrapper)[0]).toBe(0);

    vi.advanceTimersToNextFrame();
    await nextTick();
    const ids = cellIds(wrapper);
    expect([ids[0], ids[ids.length - 1]]).toEqual([5, 59]);
    const layer = viewport.firstElementChild!.firstElementChild as HTMLElement;
    expect(layer.style.transform).toBe("translateY(374.4px)");
  });

  it("keeps the element of a cell that stays in range while scrolling", async () => {
    const wrapper = mountGrid(items(100));
    await measure(wrapper, 1000, 700);
    const before = wrapper.get('[data-id="20"]').element;
    await scrollTo(wrapper, 2000);
    expect(wrapper.get('[data-id="20"]').element).toBe(before);
  });
});

describe("the poster wall at 50,000 cards", () => {
  // 1280 × 800: usable 1272 px, 6 columns of 198.67 px, cards 378 px high, rows every 394 px.
  const ROW = 394;

  async function mountWall() {
    const wrapper = mount(MovieWall, {
      props: { items: wallItems(50_000), loading: false, selectionMode: false },
    });
    await measure(wrapper, 1280, 800);
    return wrapper;
  }

  const cards = (wrapper: VueWrapper) => wrapper.findAll('[data-testid="movie-card"]');
  const titles = (wrapper: VueWrapper) =>
    cards(wrapper).map((card) => card.get(".truncate").text());

  it("creates only the visible rows and the overscan below them at the top", async () => {
    const wrapper = await mountWall();
    // Rows 0 to 2 are visible (800 / 394), four more below: 7 rows of 6.
    expect(cards(wrapper)).toHaveLength(42);
    expect([titles(wrapper)[0], titles(wrapper)[41]]).toEqual(["作品0", "作品41"]);
    const spacer = viewportOf(wrapper).firstElementChild as HTMLElement;
    expect(spacer.style.height).toBe(`${8334 * ROW - 16}px`);
  });

  it("creates the rows around a far scroll offset and the last row at the end", async () => {
    const wrapper = await mountWall();
    await scrollTo(wrapper, 1_000_000);
    // First row floor(1e6 / 394) − 4 = 2534, end row ceil(1 000 800 / 394) + 4 = 2545.
    expect(cards(wrapper)).toHaveLength(66);
    expect([titles(wrapper)[0], titles(wrapper)[65]]).toEqual(["作品15204", "作品15269"]);
    const layer = viewportOf(wrapper).firstElementChild!.firstElementChild as HTMLElement;
    expect(layer.style.transform).toBe(`translateY(${2534 * ROW}px)`);

    await scrollTo(wrapper, 8334 * ROW - 16 - 800);
    // Rows 8327 to 8333; the last holds 49998 and 49999 alone and nothing past the list exists.
    const last = titles(wrapper);
    expect(last).toHaveLength(7 * 6 - 4);
    expect([last[0], last[last.length - 1]]).toEqual(["作品49962", "作品49999"]);
  });
});
