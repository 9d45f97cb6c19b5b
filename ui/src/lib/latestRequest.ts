// Sequence numbers for loads whose answers may come back out of order. Each request of a loader
// takes the next number; only the answer (or failure) of the loader's newest request may touch
// its state, so reopening, refreshing or switching always ends on what was asked for last.

/** Starts one request; the returned check tells whether it is still the newest. */
export type BeginRequest = () => () => boolean;

export function requestSequence(): BeginRequest {
  let newest = 0;
  return () => {
    const mine = ++newest;
    return () => mine === newest;
  };
}
