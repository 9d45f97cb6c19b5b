// How long the move dialog takes to show a search that answers 50,000 works of the library (a
// one-letter search in a large library), from the search to the first screen of hits in a list
// 500 px high, against the same for a search answering 3 works: only the hits in view are
// created, so the two should be close. The answer comes from the in-memory transport; happy-dom
// does no layout, so the list's size is set by hand. Run with `npm run bench`.
import { bench, describe, vi } from "vitest";
import { flushPromises, mount } from "@vue/test-utils";
import { nextTick } from "vue";
import MoveFileDialog from "../src/components/MoveFileDialog.vue";
import type { MediaWallItem } from "../src/backend/types";
import { installTransport } from "../src/backend/transport";
import { FakeTransport } from "../tests/support/fakeTransport";
import { FakeResizeObserver, installObserverFakes, stubLayout } from "../tests/support/observers";
import { wallItems } from "../tests/support/records";

async function searchAndShow(): Promise<void> {
  const wrapper = mount(MoveFileDialog, {
    props: { videoFileId: 1, fileLabel: "a.mkv", sourceMediaItemId: -1 },
  });
  await wrapper.get('[data-testid="search-text"]').setValue("a");
  await wrapper.get('[data-testid="search-button"]').trigger("click");
  await flushPromises();
  const list = wrapper.get('[data-testid="virtual-list"]').element as HTMLElement;
  stubLayout(list, { clientWidth: 600, clientHeight: 500, scrollTop: 0 });
  FakeResizeObserver.fireAll();
  await nextTick();
  wrapper.unmount();
}

function answering(hits: MediaWallItem[]) {
  return {
    setup: () => {
      installObserverFakes();
      installTransport(new FakeTransport().answer("list_media_items", hits));
    },
    teardown: () => {
      installTransport(null);
      vi.unstubAllGlobals();
    },
    time: 3000,
  };
}

describe("move dialog, open and search", () => {
  bench("a search answering 50,000 works", searchAndShow, answering(wallItems(50_000)));
  bench("a search answering 3 works (baseline)", searchAndShow, answering(wallItems(3)));
});
