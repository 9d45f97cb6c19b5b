// Publishing from the settings panel: the full publish and the update of the website's shell.
// Each asks first, then stores the configuration built from every draft (the backend reads its
// publishing settings from the stored file) and only then publishes; a failed store publishes
// nothing. One publish runs at a time. The progress events are listened to while the panel is
// mounted, whoever started the publish; the panel shows the line only during its own publish.

import { onBeforeUnmount, onMounted, ref } from "vue";
import { backendApi, onWebSyncProgress, type Unsubscribe } from "../../backend/api";
import type { AppConfig } from "../../backend/types";
import { confirmDialog } from "../../dialog/appDialog";
import { errorText } from "../../lib/errorText";
import {
  MISSING_TARGET_MESSAGE,
  progressLineOf,
  type PublishKind,
} from "../../lib/settings";

export interface PublishHost {
  /** The remote-target draft as typed. */
  target(): string;
  /** The configuration to store: every draft of the panel. */
  buildConfig(): AppConfig;
  /** Reports the configuration just stored. */
  persisted(config: AppConfig): void;
}

export function usePublish(host: PublishHost) {
  const publishing = ref(false);
  const progressLine = ref("");
  const result = ref("");
  const error = ref("");

  let unsubscribe: Unsubscribe | null = null;
  let unmounted = false;

  onMounted(async () => {
    try {
      const stop = await onWebSyncProgress((progress) => {
        progressLine.value = progressLineOf(progress);
      });
      if (unmounted) stop();
      else unsubscribe = stop;
    } catch {
      // Without the events the running publish reads "发布中…" until it ends.
    }
  });

  onBeforeUnmount(() => {
    unmounted = true;
    unsubscribe?.();
    unsubscribe = null;
  });

  async function publish(kind: PublishKind): Promise<void> {
    if (publishing.value) return;
    const target = host.target().trim();
    if (target === "") {
      error.value = MISSING_TARGET_MESSAGE;
      return;
    }
    const ok = await confirmDialog(kind.question(target), kind.title, {
      okLabel: kind.okLabel,
      cancelLabel: "取消",
    });
    // A publish confirmed through another question meanwhile is not joined by a second one.
    if (!ok || publishing.value) return;

    publishing.value = true;
    progressLine.value = kind.startLine;
    result.value = "";
    error.value = "";
    try {
      const config = host.buildConfig();
      await backendApi.setConfig(config);
      host.persisted(config);
      const answer = kind.shellOnly
        ? await backendApi.updateWebShell()
        : await backendApi.syncWebsite();
      result.value = kind.resultText(answer);
    } catch (failure) {
      error.value = errorText(failure);
    } finally {
      publishing.value = false;
      progressLine.value = "";
    }
  }

  return { publishing, progressLine, result, error, publish };
}
