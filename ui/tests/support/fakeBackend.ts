// Each test of a view or dialog gets a fresh fake backend, hand-driven image observers and an
// empty question queue; `argsSent` lists what one command was sent, in order.
import { afterEach, beforeEach, vi } from "vitest";
import { installTransport } from "../../src/backend/transport";
import { FakeTransport } from "./fakeTransport";
import { FakeIntersectionObserver } from "./intersection";
import { clearQuestions } from "./questions";

export function fakeBackendPerTest(): { readonly transport: FakeTransport } {
  const current = { transport: new FakeTransport() };
  beforeEach(() => {
    current.transport = new FakeTransport();
    installTransport(current.transport);
    FakeIntersectionObserver.reset();
    vi.stubGlobal("IntersectionObserver", FakeIntersectionObserver);
  });
  afterEach(() => {
    installTransport(null);
    vi.unstubAllGlobals();
    clearQuestions();
  });
  return current;
}

export function argsSent(transport: FakeTransport, command: string): Record<string, unknown>[] {
  return transport
    .invocations()
    .filter((call) => call.command === command)
    .map((call) => call.args);
}
