// A hand-driven IntersectionObserver: tests say when an observed element comes into view.
export class FakeIntersectionObserver {
  static instances: FakeIntersectionObserver[] = [];
  readonly observed: Element[] = [];
  disconnected = false;

  constructor(
    private readonly callback: IntersectionObserverCallback,
    readonly options: IntersectionObserverInit = {},
  ) {
    FakeIntersectionObserver.instances.push(this);
  }

  observe(target: Element): void {
    this.observed.push(target);
  }

  unobserve(): void {}

  disconnect(): void {
    this.disconnected = true;
  }

  takeRecords(): IntersectionObserverEntry[] {
    return [];
  }

  /** Reports every observed element as intersecting (or not). */
  report(isIntersecting: boolean): void {
    const entries = this.observed.map(
      (target) => ({ target, isIntersecting }) as unknown as IntersectionObserverEntry,
    );
    this.callback(entries, this as unknown as IntersectionObserver);
  }

  static reset(): void {
    FakeIntersectionObserver.instances = [];
  }

  /** Brings every element observed so far into view. */
  static showAll(): void {
    for (const observer of [...FakeIntersectionObserver.instances]) {
      if (!observer.disconnected) observer.report(true);
    }
  }
}
