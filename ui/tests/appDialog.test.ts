import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { flushPromises, mount, type VueWrapper } from "@vue/test-utils";
import { nextTick } from "vue";
import AppDialog from "../src/components/AppDialog.vue";
import { appDialogState, askDialog, confirmDialog, type DialogAnswer } from "../src/dialog/appDialog";
import { pointerClick } from "./support/page";

let wrapper: VueWrapper;

beforeEach(() => {
  wrapper = mount(AppDialog, { attachTo: document.body });
});

afterEach(() => {
  wrapper.unmount();
  appDialogState.current = null;
  appDialogState.queue = [];
  document.body.innerHTML = "";
});

const backdrop = () => document.body.querySelector<HTMLElement>('[data-testid="app-dialog-backdrop"]');
const box = () => document.body.querySelector<HTMLElement>('[role="alertdialog"]')!;
const okButton = () => document.body.querySelector<HTMLButtonElement>('[data-testid="app-dialog-ok"]')!;
const cancelButton = () => document.body.querySelector<HTMLButtonElement>('[data-testid="app-dialog-cancel"]')!;
const checkbox = () => document.body.querySelector<HTMLInputElement>('input[type="checkbox"]');

function press(key: string, target: EventTarget = document.body, repeat = false): KeyboardEvent {
  const event = new KeyboardEvent("keydown", { key, repeat, bubbles: true, cancelable: true });
  target.dispatchEvent(event);
  return event;
}

// Records the answer once the promise settles; undefined while the question waits.
function track(promise: Promise<DialogAnswer>): { answer?: DialogAnswer } {
  const slot: { answer?: DialogAnswer } = {};
  void promise.then((answer) => (slot.answer = answer));
  return slot;
}

describe("AppDialog", () => {
  it("shows nothing while no question waits", () => {
    expect(backdrop()).toBeNull();
  });

  it("shows two questions asked at once one after the other, each asker getting its own answer", async () => {
    const first = track(askDialog("删除这个库根？", "删除库根", { okLabel: "删除" }));
    const second = track(askDialog("清理 3 个旧版本？"));
    await nextTick();

    expect(box().querySelector("h2")!.textContent!.trim()).toBe("删除库根");
    expect(okButton().textContent!.trim()).toBe("删除");
    expect(cancelButton().textContent!.trim()).toBe("取消");
    expect(appDialogState.queue).toHaveLength(1);

    okButton().click();
    await flushPromises();
    expect(first.answer).toEqual({ ok: true, checked: false });
    expect(second.answer).toBeUndefined();
    // The waiting question is on screen at once, with the default title and labels.
    expect(box().querySelector("h2")!.textContent!.trim()).toBe("确认");
    expect(box().textContent).toContain("清理 3 个旧版本？");
    expect(okButton().textContent!.trim()).toBe("确定");

    cancelButton().click();
    await flushPromises();
    expect(second.answer).toEqual({ ok: false, checked: false });
    expect(backdrop()).toBeNull();
  });

  it("is a modal alert dialog placed directly in the document body", async () => {
    void askDialog("继续？");
    await nextTick();
    expect(backdrop()!.parentElement).toBe(document.body);
    expect(box().getAttribute("aria-modal")).toBe("true");
  });

  it("confirms on Enter even when the cancelling button has the focus", async () => {
    const asked = track(askDialog("发布网站？"));
    await nextTick();
    cancelButton().focus();
    const event = press("Enter", cancelButton());
    await flushPromises();
    expect(event.defaultPrevented).toBe(true);
    expect(asked.answer).toEqual({ ok: true, checked: false });
  });

  it("cancels on Escape", async () => {
    const asked = track(askDialog("发布网站？"));
    await nextTick();
    const event = press("Escape");
    await flushPromises();
    expect(event.defaultPrevented).toBe(true);
    expect(asked.answer).toEqual({ ok: false, checked: false });
  });

  it("answers a held key's first press only: the next question waits for a fresh press", async () => {
    const first = track(askDialog("删除库根「/media/disk1/Movies」？"));
    const second = track(askDialog("删除库根「/media/disk2/Series」？"));
    await nextTick();
    press("Enter");
    await flushPromises();
    expect(first.answer).toEqual({ ok: true, checked: false });
    expect(box().textContent).toContain("/media/disk2/Series");

    // The auto-repeat of the same Enter neither answers nor presses the focused button.
    cancelButton().focus();
    expect(press("Enter", cancelButton(), true).defaultPrevented).toBe(true);
    expect(press("Escape", document.body, true).defaultPrevented).toBe(true);
    await flushPromises();
    expect(second.answer).toBeUndefined();
    expect(box().textContent).toContain("/media/disk2/Series");

    press("Enter");
    await flushPromises();
    expect(second.answer).toEqual({ ok: true, checked: false });
    expect(backdrop()).toBeNull();
  });

  it("cancels on a click pressed and released on the backdrop, and on no other click", async () => {
    const asked = track(askDialog("删除？", "删除", { checkbox: { label: "同时排除其文件" } }));
    await nextTick();
    checkbox()!.click();
    box().click();
    pointerClick(box().querySelector("p")!);
    // Selecting the message and letting go beyond the box; pressing outside, letting go inside.
    pointerClick(box().querySelector("p")!, backdrop()!);
    pointerClick(backdrop()!, box());
    // A click the pointer did not make.
    backdrop()!.click();
    await flushPromises();
    expect(asked.answer).toBeUndefined();
    expect(checkbox()!.checked).toBe(true);

    pointerClick(backdrop()!);
    await flushPromises();
    expect(asked.answer).toEqual({ ok: false, checked: true });
  });

  it("leaves keys alone while no question is on screen", () => {
    expect(press("Enter").defaultPrevented).toBe(false);
    expect(press("Escape").defaultPrevented).toBe(false);
  });

  it("stops listening to keys once unmounted", async () => {
    wrapper.unmount();
    const asked = track(askDialog("删除？"));
    await nextTick();
    expect(press("Enter").defaultPrevented).toBe(false);
    await flushPromises();
    expect(asked.answer).toBeUndefined();
    wrapper = mount(AppDialog, { attachTo: document.body });
  });

  it("answers the checkbox's default when confirmed untouched", async () => {
    const asked = track(askDialog("删除作品？", "删除", { checkbox: { label: "同时排除其文件", default: true } }));
    await nextTick();
    expect(checkbox()!.checked).toBe(true);
    expect(box().querySelector("label")!.textContent).toContain("同时排除其文件");
    okButton().click();
    await flushPromises();
    expect(asked.answer).toEqual({ ok: true, checked: true });
  });

  it("answers the checkbox's state at the moment of a cancel", async () => {
    const asked = track(askDialog("删除作品？", "删除", { checkbox: { label: "同时排除其文件" } }));
    await nextTick();
    expect(checkbox()!.checked).toBe(false);
    checkbox()!.click();
    await nextTick();
    press("Escape");
    await flushPromises();
    expect(asked.answer).toEqual({ ok: false, checked: true });
  });

  it("answers checked false for a checkbox default without a label, and shows no checkbox", async () => {
    const asked = track(askDialog("继续？", "确认", { checkbox: { label: "", default: true } }));
    await nextTick();
    expect(checkbox()).toBeNull();
    okButton().click();
    await flushPromises();
    expect(asked.answer).toEqual({ ok: true, checked: false });
  });

  it("shows the message as plain text with its line breaks", async () => {
    void askDialog('<img src=x onerror="alert(1)">\n第二行');
    await nextTick();
    const message = box().querySelector("p")!;
    expect(message.querySelector("img")).toBeNull();
    expect(message.textContent).toBe('<img src=x onerror="alert(1)">\n第二行');
    expect(message.className).toContain("whitespace-pre-line");
  });

  it("confirmDialog answers the ok flag alone", async () => {
    const answer = confirmDialog("移除库根？");
    await nextTick();
    okButton().click();
    await expect(answer).resolves.toBe(true);
  });
});
