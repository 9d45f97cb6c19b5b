// The look of the settings panel's text fields and buttons.

const FIELD_CLASS =
  "min-w-0 rounded-card border border-border bg-bg px-3 py-2 text-sm outline-none transition-colors focus:border-accent";

export const TEXT_FIELD_CLASS = `w-full ${FIELD_CLASS}`;

export const NUMBER_FIELD_CLASS = `w-32 ${FIELD_CLASS}`;

export const ACCENT_BUTTON_CLASS =
  "rounded-card bg-accent px-4 py-2 text-sm font-medium text-white transition-colors hover:bg-accent-hover disabled:opacity-50";

export const BORDERED_BUTTON_CLASS =
  "rounded-card border border-border px-4 py-2 text-sm transition-colors hover:bg-surface-hover disabled:opacity-50";

export const CODE_CLASS = "rounded bg-bg px-1 font-mono";
