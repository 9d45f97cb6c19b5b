// The seam between the page and the desktop shell. The bindings in api.ts talk only to a
// `BackendTransport`; the shell's bridge provides the real one and installs it before the page
// mounts, tests install an in-memory fake. Nothing else in the page touches a transport.

/** A file-type filter of the native file picker. */
export interface PickerFilter {
  name: string; // shown to the user
  extensions: string[]; // without dots
}

export interface PickerOptions {
  directory: boolean; // true: pick one folder; false: pick one existing file
  title: string; // the picker window's title
  defaultPath: string | null; // folder to open in; null lets the shell choose
  filters: PickerFilter[]; // empty: every file
}

export type EventHandler = (payload: unknown) => void;

export interface BackendTransport {
  /**
   * Sends one command by name with one JSON object of arguments. Resolves to the command's JSON
   * answer; rejects with the error text as a plain string, exactly as the backend wrote it.
   */
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  /**
   * Starts delivering an event's payloads to `handler`. Resolves, once the shell has registered
   * the listener, to an id for `unlisten`; rejects when the registration fails.
   */
  listen(event: string, handler: EventHandler): Promise<number>;
  /** Stops delivering the event to the listener `listenerId`. */
  unlisten(event: string, listenerId: number): void;
  /** Opens the native picker; resolves to the shell's answer (a path, null, a list, …). */
  openPicker(options: PickerOptions): Promise<unknown>;
}

let installed: BackendTransport | null = null;

/** Installs the transport every later call goes through (null removes it). */
export function installTransport(transport: BackendTransport | null): void {
  installed = transport;
}

export function currentTransport(): BackendTransport {
  if (installed === null) {
    throw new Error("no backend transport installed");
  }
  return installed;
}
