// Stand-ins for the web view's resize and intersection observers: they record what is observed
// and report only when the test says so, since happy-dom does no layout. Install them with
// `installObserverFakes` (vi.stubGlobal) and remove them with vi.unstubAllGlobals().
import { vi } from "vitest";

/** What both observers share: the observed elements and whether they were let go. */
class FakeObserver {
  readonly targets = new Set<Element>();
  disconnected = false;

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
}

export class FakeResizeObserver extends FakeObserver {
  static instances: FakeResizeObserver[] = [];

  constructor(private readonly callback: ResizeObserverCallback) {
    super();
    FakeResizeObserver.instances.push(this);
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

export class FakeIntersectionObserver extends FakeObserver {
  static instances: FakeIntersectionObserver[] = [];

  constructor(
    private readonly callback: IntersectionObserverCallback,
    readonly options: IntersectionObserverInit = {},
  ) {
    super();
    FakeIntersectionObserver.instances.push(this);
  }

  takeRecords(): IntersectionObserverEntry[] {
    return [];
  }

  /** Reports every observed element as intersecting (or not). */
  report(isIntersecting: boolean): void {
    const entries = [...this.targets].map(
      (target) => ({ target, isIntersecting }) as IntersectionObserverEntry,
    );
    this.callback(entries, this as unknown as IntersectionObserver);
  }
}

export function installObserverFakes(): void {
  FakeResizeObserver.instances = [];
  FakeIntersectionObserver.instances = [];
  vi.stubGlobal("ResizeObserver", FakeResizeObserver);
  vi.stubGlobal("IntersectionObserver", FakeIntersectionObserver);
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
