// The transport over the shell's bridge: what it sends for each kind of call, how answers and
// rejections come back, and how events reach listeners.
import { describe, expect, it } from "vitest";
import { backendApi, onScanProgress, pickDirectory } from "../src/backend/api";
import { createShellTransport, findShellBridge, type ShellBridge } from "../src/backend/shellTransport";
import { installTransport } from "../src/backend/transport";

type Sink = (event: string, payload: unknown) => void;

/** A bridge that records calls and answers them from a function, as the shell's script would. */
class FakeBridge implements ShellBridge {
  readonly calls: { command: string; args: Record<string, unknown> }[] = [];
  sink: Sink | null = null;
  constructor(private readonly answer: (command: string, args: Record<string, unknown>) => Promise<unknown>) {}

  invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ command, args });
    return this.answer(command, args);
  }

  setEventSink(sink: Sink | null): void {
    this.sink = sink;
  }
}

describe("shell transport", () => {
  it("sends commands by name and resolves to the answer's value", async () => {
    const bridge = new FakeBridge(async () => ({ tmdbLanguage: "zh-CN" }));
    installTransport(createShellTransport(bridge));
    await expect(backendApi.getConfig()).resolves.toEqual({ tmdbLanguage: "zh-CN" });
    expect(bridge.calls).toEqual([{ command: "get_config", args: {} }]);
    installTransport(null);
  });

  it.each([
    ["a text", "打开数据库失败：disk I/O error", "打开数据库失败：disk I/O error"],
    ["an Error", new Error("未知命令：x"), "未知命令：x"],
    ["anything else", 42, "42"],
  ])("rejects with the plain text when the bridge rejects with %s", async (_kind, reason, text) => {
    const transport = createShellTransport(new FakeBridge(() => Promise.reject(reason)));
    await expect(transport.invoke("x", {})).rejects.toBe(text);
  });

  it("listens through the shell and hands events to the listeners of their name only", async () => {
    let nextId = 7;
    const bridge = new FakeBridge(async (command) => (command === "plugin:event|listen" ? nextId++ : null));
    installTransport(createShellTransport(bridge));
    const scans: unknown[] = [];
    const unsubscribe = await onScanProgress((p) => scans.push(p));
    expect(bridge.calls).toEqual([{ command: "plugin:event|listen", args: { event: "scan://progress" } }]);

    bridge.sink?.("scrape://progress", { title: "x" });
    bridge.sink?.("scan://progress", { processed: 1, currentRelative: "a.mkv" });
    expect(scans).toEqual([{ processed: 1, currentRelative: "a.mkv" }]);

    unsubscribe();
    expect(bridge.calls[1]).toEqual({
      command: "plugin:event|unlisten",
      args: { event: "scan://progress", eventId: 7 },
    });
    bridge.sink?.("scan://progress", { processed: 2, currentRelative: "b.mkv" });
    expect(scans).toHaveLength(1);
    installTransport(null);
  });

  it("registers no listener when the shell refuses the subscription", async () => {
    const refusal = "plugin:event|listen 不允许在窗口 main 调用";
    const transport = createShellTransport(new FakeBridge(() => Promise.reject(refusal)));
    await expect(transport.listen("scan://progress", () => undefined)).rejects.toBe(refusal);
  });

  it("ignores a failed unsubscription on the shell's side", async () => {
    const bridge = new FakeBridge(async (command) => {
      if (command === "plugin:event|unlisten") throw "gone";
      return 1;
    });
    const transport = createShellTransport(bridge);
    const id = await transport.listen("scan://progress", () => undefined);
    expect(() => transport.unlisten("scan://progress", id)).not.toThrow();
  });

  it("opens the picker through the dialog function and answers null on cancel", async () => {
    const bridge = new FakeBridge(async () => null);
    installTransport(createShellTransport(bridge));
    await expect(pickDirectory("/media")).resolves.toBeNull();
    expect(bridge.calls).toEqual([
      {
        command: "plugin:dialog|open",
        args: { options: { directory: true, title: "选择媒体库目录", defaultPath: "/media", filters: [] } },
      },
    ]);
    installTransport(null);
  });

  it("finds the bridge the shell injected, and none outside the program", () => {
    expect(findShellBridge()).toBeNull();
    const bridge = new FakeBridge(async () => null);
    Object.defineProperty(window, "__corvanaBridge", { value: bridge, configurable: true });
    expect(findShellBridge()).toBe(bridge);
    delete (window as { __corvanaBridge?: unknown }).__corvanaBridge;
  });
});
