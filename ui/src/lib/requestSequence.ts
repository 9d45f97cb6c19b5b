// Loaders whose calls may overlap number each request; only the answer to the newest request of
// a loader may change anything (its list, its loading flag, the error shown). An older answer
// that arrives late, or a failure of one, is dropped whole.

export interface RequestSequence {
  /** Starts a request and returns its ticket; every earlier ticket is stale from now on. */
  next(): number;
  /** Whether the ticket belongs to the newest request. */
  isCurrent(ticket: number): boolean;
}

export function createRequestSequence(): RequestSequence {
  let newest = 0;
  return {
    next: () => ++newest,
    isCurrent: (ticket) => ticket === newest,
  };
}

/** One independent sequence per key (a library root, say). */
export interface KeyedRequestSequence<K> {
  next(key: K): number;
  isCurrent(key: K, ticket: number): boolean;
}

export function createKeyedRequestSequence<K>(): KeyedRequestSequence<K> {
  const newest = new Map<K, number>();
  return {
    next(key) {
      const ticket = (newest.get(key) ?? 0) + 1;
      newest.set(key, ticket);
      return ticket;
    },
    isCurrent: (key, ticket) => newest.get(key) === ticket,
  };
}
