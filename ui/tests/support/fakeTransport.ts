// An in-memory backend transport for tests: records every call in order, answers commands from
// a table (null when unset), fails them with a given text, and delivers events on demand.
import type { BackendTransport, EventHandler, PickerOptions } from "../../src/backend/transport";

export type TransportCall =
  | { kind: "invoke"; command: string; args: Record<string, unknown> }
  | { kind: "listen"; event: string; listenerId: number }
  | { kind: "unlisten"; event: string; listenerId: number }
  | { kind: "openPicker"; options: PickerOptions };

type Reply = { value: unknown } | { error: string };

export class FakeTransport implements BackendTransport {
  readonly calls: TransportCall[] = [];
  /** What the next pickers answer. */
  pickerAnswer: unknown = null;
  /** When set, registering a listener fails with this text. */
  listenError: string | null = null;

  private readonly replies = new Map<string, Reply>();
  private readonly listeners = new Map<number, { event: string; handler: EventHandler }>();
  private readonly everyHandler = new Map<number, EventHandler>();
  private nextListenerId = 1;

  answer(command: string, value: unknown): this {
    this.replies.set(command, { value });
    return this;
  }

  fail(command: string, error: string): this {
    this.replies.set(command, { error });
    return this;
  }

  invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ kind: "invoke", command, args });
    const reply = this.replies.get(command) ?? { value: null };
    return "error" in reply ? Promise.reject(reply.error) : Promise.resolve(reply.value);
  }

  listen(event: string, handler: EventHandler): Promise<number> {
    if (this.listenError !== null) return Promise.reject(this.listenError);
    const listenerId = this.nextListenerId++;
    this.listeners.set(listenerId, { event, handler });
    this.everyHandler.set(listenerId, handler);
    this.calls.push({ kind: "listen", event, listenerId });
    return Promise.resolve(listenerId);
  }

  unlisten(event: string, listenerId: number): void {
    this.listeners.delete(listenerId);
    this.calls.push({ kind: "unlisten", event, listenerId });
  }

  openPicker(options: PickerOptions): Promise<unknown> {
    this.calls.push({ kind: "openPicker", options });
    return Promise.resolve(this.pickerAnswer);
  }

  /** Delivers a payload to every listener of the event, as the shell would. */
  emit(event: string, payload: unknown): void {
    for (const listener of [...this.listeners.values()]) {
      if (listener.event === event) listener.handler(payload);
    }
  }

  /** A listener's handler, also after it was removed: it stands for an event already queued. */
  handlerOf(listenerId: number): EventHandler {
    const handler = this.everyHandler.get(listenerId);
    if (handler === undefined) throw new Error(`no listener ${listenerId}`);
    return handler;
  }

  invocations(): { command: string; args: Record<string, unknown> }[] {
    return this.calls.flatMap((call) =>
      call.kind === "invoke" ? [{ command: call.command, args: call.args }] : [],
    );
  }
}
