// The real transport: the desktop shell's bridge, which the shell injects into the page as
// `window.__corvanaBridge` before any page script runs. Commands and the shell's own functions
// ("plugin:…") go through `invoke`; the shell answers each call with an envelope that the bridge
// turns into a value or a rejection with the error text. Events arrive through the one sink the
// transport gives the bridge and are handed to the listeners of their name here.
import type { BackendTransport, EventHandler, PickerOptions } from "./transport";

/** What the shell's bridge script offers the page. */
export interface ShellBridge {
  /** Resolves to the call's value; rejects with the error text. */
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  /** The page's one receiver of events (null: none). */
  setEventSink(sink: ((event: string, payload: unknown) => void) | null): void;
}

/** The bridge the shell injected, or null outside the desktop program. */
export function findShellBridge(): ShellBridge | null {
  const bridge = (window as { __corvanaBridge?: ShellBridge }).__corvanaBridge;
  return bridge ?? null;
}

/** A rejection's text as the backend wrote it: a text stays as it is, never "Error: …". */
function plainText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

export function createShellTransport(bridge: ShellBridge): BackendTransport {
  const listeners = new Map<number, { event: string; handler: EventHandler }>();
  bridge.setEventSink((event, payload) => {
    for (const listener of [...listeners.values()]) {
      if (listener.event === event) listener.handler(payload);
    }
  });

  const call = (command: string, args: Record<string, unknown>): Promise<unknown> =>
    bridge.invoke(command, args).catch((reason: unknown) => {
      throw plainText(reason);
    });

  return {
    invoke: call,
    async listen(event: string, handler: EventHandler): Promise<number> {
      const listenerId = (await call("plugin:event|listen", { event })) as number;
      listeners.set(listenerId, { event, handler });
      return listenerId;
    },
    unlisten(event: string, listenerId: number): void {
      listeners.delete(listenerId);
      // The page stops delivering at once; the shell's side only saves work, so a failure of it
      // changes nothing the page sees.
      call("plugin:event|unlisten", { event, eventId: listenerId }).catch(() => undefined);
    },
    openPicker(options: PickerOptions): Promise<unknown> {
      return call("plugin:dialog|open", { options });
    },
  };
}
