// The page-wide question queue as a test sees it: what is on screen, and answering it.
import { flushPromises } from "@vue/test-utils";
import { answerDialog, appDialogState } from "../../src/dialog/appDialog";

/** The question on screen (title, message, button texts); fails when none is asked. */
export function currentQuestion(): {
  title: string;
  message: string;
  okLabel: string;
  cancelLabel: string;
} {
  const request = appDialogState.current;
  if (request === null) throw new Error("no question on screen");
  const { title, message, okLabel, cancelLabel } = request;
  return { title, message, okLabel, cancelLabel };
}

/** Answers the question on screen and lets what follows run. */
export async function answer(ok: boolean): Promise<void> {
  answerDialog(ok);
  await flushPromises();
}

export function clearQuestions(): void {
  appDialogState.current = null;
  appDialogState.queue = [];
}
