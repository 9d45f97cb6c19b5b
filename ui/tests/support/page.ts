// Small helpers for finding what the page shows by its text.
import type { DOMWrapper, VueWrapper } from "@vue/test-utils";

type Searchable = Pick<VueWrapper, "findAll">;

/** The one button whose trimmed text is exactly `text`; fails when there is none or several. */
export function button(wrapper: Searchable, text: string): DOMWrapper<HTMLButtonElement> {
  const found = buttons(wrapper, text);
  if (found.length !== 1) throw new Error(`${found.length} buttons read "${text}"`);
  return found[0];
}

export function buttons(wrapper: Searchable, text: string): DOMWrapper<HTMLButtonElement>[] {
  return wrapper.findAll("button").filter((candidate) => candidate.text().trim() === text);
}

export function buttonTexts(wrapper: Searchable, testId: string): string[] {
  return wrapper.findAll(`[data-testid="${testId}"]`).map((element) => element.text().trim());
}

/**
 * A click as a pointer makes it: pressed on `pressed`, released on `released`, and the click sent
 * to the nearest element that holds both, as the engine does.
 */
export function pointerClick(pressed: Element, released: Element = pressed): void {
  pressed.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, cancelable: true }));
  released.dispatchEvent(new PointerEvent("pointerup", { bubbles: true, cancelable: true }));
  let common = released;
  while (!common.contains(pressed)) common = common.parentElement!;
  common.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true }));
}
