// What part of a virtualised element its scrolling viewport shows: the view's width and height
// and how far its top lies below the element's top. Either the element is the viewport itself
// (the walls, a dialog's list), or it lies somewhere inside a viewport of its owner's (a root's
// folder tree inside the sidebar's list), and then content above it may grow or shrink without
// any scroll. Sizes are measured when the element is mounted and on every resize of the
// viewport, or of an element between the two; scrolling is read at most once per animation
// frame. The viewport is taken once, when the element is mounted.
import { onBeforeUnmount, onMounted, ref, type Ref } from "vue";

export interface ScrollView {
  width: Ref<number>; // the element's client width
  height: Ref<number>; // the viewport's client height
  top: Ref<number>; // the viewport's visible top, in px below the element's top; may be negative
}

export function useScrollView(
  element: Ref<HTMLElement | null>,
  viewportOf: () => HTMLElement | null = () => element.value,
): ScrollView {
  const width = ref(0);
  const height = ref(0);
  const top = ref(0);
  let viewport: HTMLElement | null = null;
  let resizeObserver: ResizeObserver | null = null;
  let frameRequested = false;
  let frameId = 0;

  function measure(): void {
    const target = element.value;
    if (target === null || viewport === null) return;
    width.value = target.clientWidth;
    height.value = viewport.clientHeight;
    top.value =
      viewport === target
        ? target.scrollTop
        : viewport.getBoundingClientRect().top +
          viewport.clientTop -
          target.getBoundingClientRect().top;
  }

  function onScroll(): void {
    if (frameRequested) return;
    frameRequested = true;
    frameId = requestAnimationFrame(() => {
      frameRequested = false;
      measure();
    });
  }

  onMounted(() => {
    const target = element.value;
    viewport = viewportOf();
    if (target === null || viewport === null) return;
    measure();
    resizeObserver = new ResizeObserver(() => measure());
    // Anything that moves the element within the viewport resizes one of its ancestors.
    for (let node: HTMLElement | null = target; node !== null; node = node.parentElement) {
      resizeObserver.observe(node);
      if (node === viewport) break;
    }
    viewport.addEventListener("scroll", onScroll, { passive: true });
  });

  onBeforeUnmount(() => {
    resizeObserver?.disconnect();
    resizeObserver = null;
    viewport?.removeEventListener("scroll", onScroll);
    viewport = null;
    if (frameRequested) cancelAnimationFrame(frameId);
    frameRequested = false;
  });

  return { width, height, top };
}
