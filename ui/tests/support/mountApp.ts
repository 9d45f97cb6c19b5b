// Mounts the whole page shell against a fake transport with an empty catalogue by default. The
// detail views and dialogs that the page shell hosts are replaced by stubs, so these tests see
// only what the shell passes to them and what it does with their events.
import { flushPromises, mount, type VueWrapper } from "@vue/test-utils";
import { vi } from "vitest";
import App from "../../src/App.vue";
import { installTransport } from "../../src/backend/transport";
import type { AppConfig } from "../../src/backend/types";
import { FakeTransport } from "./fakeTransport";
import { installObserverFakes } from "./observers";
import { clearQuestions } from "./questions";

export const savedConfig: AppConfig = {
  potplayerPath: "/usr/bin/mpv",
  playerArgs: ["--fs"],
  tmdbApiKey: "key",
  tmdbLanguage: "zh-CN",
  tmdbProxy: null,
  tmdbIncludeAdult: false,
  webDistDir: null,
  rclonePath: null,
  webSyncTarget: null,
  webSyncMaxDelete: 100,
};

/** A transport answering the start-up's commands for an empty library. */
export function emptyLibrary(): FakeTransport {
  return new FakeTransport()
    .answer("list_library_roots", [])
    .answer("get_config", savedConfig)
    .answer("resolve_library_roots", [])
    .answer("list_media_items", [])
    .answer("list_media_types", [])
    .answer("list_countries", [])
    .answer("list_people", []);
}

export const HOSTED_STUBS = {
  MediaDetailView: true,
  PersonDetailView: true,
  RematchDialog: true,
  ScanChangesDialog: true,
  SettingsPanel: true,
};

/** Mounts App and lets its start-up run as far as the answers allow. */
export async function mountApp(transport: FakeTransport): Promise<VueWrapper> {
  installObserverFakes();
  installTransport(transport);
  const wrapper = mount(App, { global: { stubs: HOSTED_STUBS }, attachTo: document.body });
  await flushPromises();
  return wrapper;
}

export function cleanUpApp(wrapper: VueWrapper | undefined): void {
  wrapper?.unmount();
  installTransport(null);
  clearQuestions();
  document.body.innerHTML = "";
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
}

export function commands(transport: FakeTransport): string[] {
  return transport.invocations().map((call) => call.command);
}

export function noticeText(wrapper: VueWrapper): string | null {
  const text = wrapper.find('[data-testid="notice-text"]');
  return text.exists() ? text.text() : null;
}
