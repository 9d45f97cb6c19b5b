// The test transport's ordering tools: one-off answers and held calls settled out of order.
import { describe, expect, it } from "vitest";
import { FakeTransport } from "./support/fakeTransport";

describe("FakeTransport answers", () => {
  it("uses one-off answers first in first out, then the standing answer", async () => {
    const t = new FakeTransport().answer("c", "standing").answerOnce("c", 1).failOnce("c", "boom");
    await expect(t.invoke("c", {})).resolves.toBe(1);
    await expect(t.invoke("c", {})).rejects.toBe("boom");
    await expect(t.invoke("c", {})).resolves.toBe("standing");
    await expect(t.invoke("other", {})).resolves.toBeNull();
  });

  it("holds calls until the test settles them, in any order", async () => {
    const t = new FakeTransport().hold("slow");
    const first = t.invoke("slow", { n: 1 });
    const second = t.invoke("slow", { n: 2 });
    expect(t.pendingOf("slow").map((c) => c.args.n)).toEqual([1, 2]);
    t.pendingOf("slow")[1].resolve("two");
    await expect(second).resolves.toBe("two");
    t.pendingOf("slow")[0].reject("late");
    await expect(first).rejects.toBe("late");
    expect(t.pending).toEqual([]);
    t.unhold("slow");
    await expect(t.invoke("slow", {})).resolves.toBeNull();
  });
});
