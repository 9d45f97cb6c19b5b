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
