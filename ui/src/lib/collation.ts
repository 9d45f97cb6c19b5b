// Natural order for names as a person reads them: digit runs compared as numbers ("E2" before
// "E10"), case and accents ignored, in the user's locale. Equal names keep their order.

const naturalCollator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

export function compareNatural(a: string, b: string): number {
  return naturalCollator.compare(a, b);
}

export function sortByNaturalName<T>(items: readonly T[], nameOf: (item: T) => string): T[] {
  return [...items].sort((a, b) => compareNatural(nameOf(a), nameOf(b)));
}
