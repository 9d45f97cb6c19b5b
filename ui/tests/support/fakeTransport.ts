// An in-memory backend transport for tests: records every call in order, answers commands from
// a table (null when unset), fails them with a given text, and delivers events on demand.
//
// Answers, in the order they are used for one call of a command:
// 1. while the command is held (`hold`), the call waits in `pending` until the test settles it,
//    so a test can deliver answers out of order;
// 2. else the next one-off answer queued for it (`answerOnce` / `failOnce`), first in first out;
// 3. else its standing answer (`answer` / `fail`), else null.
import type { BackendTransport, EventHandler, PickerOptions } from "../../src/backend/transport";

export type TransportCall =
  | { kind: "invoke"; command: string; args: Record<string, unknown> }
  | { kind: "listen"; event: string; listenerId: number }
  | { kind: "unlisten"; event: string; listenerId: number }
  | { kind: "openPicker"; options: PickerOptions };

type Reply = { value: unknown } | { error: string };

/** A call whose answer the test holds back; settle it with `resolve` or `reject`. */
export interface PendingCall {
  command: string;
  args: Record<string, unknown>;
  resolve(value: unknown): void;
  reject(error: string): void;
}

export class FakeTransport implements BackendTransport {
  readonly calls: TransportCall[] = [];
  /** What the next pickers answer. */
  pickerAnswer: unknown = null;
  /** When set, registering a listener fails with this text. */
  listenError: string | null = null;

  /** Calls of held commands that wait for the test, in arrival order. */
  readonly pending: PendingCall[] = [];

  private readonly replies = new Map<string, Reply>();
  private readonly queued = new Map<string, Reply[]>();
  private readonly held = new Set<string>();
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

  /** Queues an answer for the next call of `command` only. */
  answerOnce(command: string, value: unknown): this {
    return this.enqueue(command, { value });
  }

  /** Queues a failure for the next call of `command` only. */
  failOnce(command: string, error: string): this {
    return this.enqueue(command, { error });
  }

  /** From now on calls of `command` wait in `pending` until the test settles them. */
  hold(command: string): this {
    this.held.add(command);
    return this;
  }

  /** Calls of `command` are answered at once again; calls already pending stay pending. */
  unhold(command: string): this {
    this.held.delete(command);
    return this;
  }

  /** The pending calls of `command`, oldest first. */
  pendingOf(command: string): PendingCall[] {
    return this.pending.filter((call) => call.command === command);
  }

  invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ kind: "invoke", command, args });
    if (this.held.has(command)) {
      return new Promise((resolve, reject) => {
        const call: PendingCall = {
          command,
          args,
          resolve: (value) => {
            this.settle(call);
            resolve(value);
          },
          reject: (error) => {
            this.settle(call);
            reject(error);
          },
        };
        this.pending.push(call);
      });
    }
    const reply = this.queued.get(command)?.shift() ?? this.replies.get(command) ?? { value: null };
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

  private enqueue(command: string, reply: Reply): this {
    const queue = this.queued.get(command) ?? [];
    queue.push(reply);
    this.queued.set(command, queue);
    return this;
  }

  private settle(call: PendingCall): void {
    const index = this.pending.indexOf(call);
    if (index >= 0) this.pending.splice(index, 1);
  }

  invocations(): { command: string; args: Record<string, unknown> }[] {
    return this.calls.flatMap((call) =>
      call.kind === "invoke" ? [{ command: call.command, args: call.args }] : [],
    );
  }
}
