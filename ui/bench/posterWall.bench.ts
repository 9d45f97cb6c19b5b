// How long the poster wall takes with 50,000 works in a 1280 × 800 viewport: mounting it and
// rendering the first screen, and one scroll step of a screen's height, cycling over the first
// 100 screens. happy-dom does no layout, so the viewport's size and offset are set by hand and
// animation frames run when the step asks for them. Run with `npm run bench`.
import { bench, describe, vi } from "vitest";
import { mount, type VueWrapper } from "@vue/test-utils";
import { nextTick } from "vue";
import MovieWall from "../src/components/MovieWall.vue";
import { FakeResizeObserver, installObserverFakes, stubLayout } from "../tests/support/observers";
import { wallItems } from "../tests/support/records";

const ITEMS = wallItems(50_000);
const WIDTH = 1280;
const HEIGHT = 800;
const SCREENS = 100;

let frames: FrameRequestCallback[] = [];

function setUp(): void {
  installObserverFakes();
  frames = [];
  vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
  vi.stubGlobal("cancelAnimationFrame", () => {});
}

function runFrames(): void {
  const due = frames;
  frames = [];
  for (const callback of due) callback(performance.now());
}

async function showWall(): Promise<{ wrapper: VueWrapper; viewport: HTMLElement }> {
  const wrapper = mount(MovieWall, { props: { items: ITEMS, loading: false, selectionMode: false } });
  const viewport = wrapper.get('[data-testid="virtual-grid"]').element as HTMLElement;
  stubLayout(viewport, { clientWidth: WIDTH, clientHeight: HEIGHT, scrollTop: 0 });
  FakeResizeObserver.fireAll();
  await nextTick();
  return { wrapper, viewport };
}

describe("poster wall, 50,000 works at 1280 × 800", () => {
  bench(
    "first screen",
    async () => {
      const { wrapper } = await showWall();
      wrapper.unmount();
    },
    {
      setup: setUp,
      teardown: () => {
        vi.unstubAllGlobals();
      },
      time: 3000,
    },
  );

  let shown: { wrapper: VueWrapper; viewport: HTMLElement } | null = null;
  let step = 0;
  bench(
    `scroll step of one screen (over ${SCREENS} screens)`,
    async () => {
      const { viewport } = shown!;
      step = (step + 1) % SCREENS;
      stubLayout(viewport, { scrollTop: step * HEIGHT });
      viewport.dispatchEvent(new Event("scroll"));
      runFrames();
      await nextTick();
    },
    {
      setup: async () => {
        setUp();
        shown = await showWall();
        step = 0;
      },
      teardown: () => {
        shown?.wrapper.unmount();
        shown = null;
        vi.unstubAllGlobals();
      },
      time: 3000,
    },
  );
});
