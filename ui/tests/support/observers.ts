// Stand-ins for the web view's resize and intersection observers for the walls: they record
// what is observed and report only when the test says so, since happy-dom does no layout.
// Install both with `installObserverFakes` (vi.stubGlobal); remove with vi.unstubAllGlobals().
import { afterEach, beforeEach, vi } from "vitest";
import { FakeIntersectionObserver } from "./intersection";

export { FakeIntersectionObserver };

export class FakeResizeObserver {
  static instances: FakeResizeObserver[] = [];
  readonly targets = new Set<Element>();
  disconnected = false;

  constructor(private readonly callback: ResizeObserverCallback) {
    FakeResizeObserver.instances.push(this);
  }

  observe(target: Element): void {
    this.targets.add(target);
  }

  unobserve(target: Element): void {
    this.targets.delete(target);
  }

  disconnect(): void {
    this.targets.clear();
    this.disconnected = true;
  }

  /** Reports a size change of every observed element. */
  fire(): void {
    const entries = [...this.targets].map((target) => ({ target }) as ResizeObserverEntry);
    this.callback(entries, this as unknown as ResizeObserver);
  }

  /** Reports a size change to every live observer. */
  static fireAll(): void {
    for (const observer of FakeResizeObserver.instances) {
      if (!observer.disconnected) observer.fire();
    }
  }
}

export function installObserverFakes(): void {
  FakeResizeObserver.instances = [];
  FakeIntersectionObserver.reset();
  vi.stubGlobal("ResizeObserver", FakeResizeObserver);
  vi.stubGlobal("IntersectionObserver", FakeIntersectionObserver);
}

/**
 * For each test of the calling suite: the observer fakes, and animation frames that run only
 * when the test advances them (vi.advanceTimersToNextFrame).
 */
export function layoutFakesPerTest(): void {
  beforeEach(() => {
    installObserverFakes();
    vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame"] });
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });
}

/** Gives an element the layout values happy-dom does not compute. */
export function stubLayout(
  element: HTMLElement,
  size: { clientWidth?: number; clientHeight?: number; scrollTop?: number },
): void {
  for (const [key, value] of Object.entries(size)) {
    Object.defineProperty(element, key, { configurable: true, writable: true, value });
  }
}

/** Places an element's box, as `getBoundingClientRect` reports it, `top` px below the window's top. */
export function stubTop(element: HTMLElement, top: number): void {
  Object.defineProperty(element, "getBoundingClientRect", {
    configurable: true,
    value: () => new DOMRect(0, top, element.clientWidth, element.clientHeight),
  });
}
