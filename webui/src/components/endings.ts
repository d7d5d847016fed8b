// The ways the whole page ends that no screen chose (the window's close, an
// update's restart). Every surface that holds work (the authored workbench,
// a simulation session) settles it first: it writes what it can and asks
// about the rest; the ending goes on once each has let it go.
import { onEvent, windowApi } from "../api/shell";

/** Resolves true once the surface may end (nothing left, or the candidate let it go), false to stay. */
export type Settle = () => Promise<boolean>;

const settlers: Settle[] = [];
let running: Promise<boolean> | null = null;
// The close request is heard while a surface holds work; without a listener
// the shell closes the window at once.
let stopListening: Promise<() => void> | null = null;

function listenForClose() {
  stopListening = onEvent("window-close-requested", () => {
    void endThen(() => windowApi.close());
  }).catch(() => () => {});
}

/** Registers a surface's settling; answers the function that takes it back. */
export function guardEnding(settle: Settle): () => void {
  settlers.push(settle);
  if (!stopListening) listenForClose();
  return () => {
    const at = settlers.indexOf(settle);
    if (at >= 0) settlers.splice(at, 1);
    if (settlers.length === 0 && stopListening) {
      const stop = stopListening;
      stopListening = null;
      void stop.then((f) => f());
    }
  };
}

/**
 * Ends with `go` once every surface has settled, one after the other; a
 * surface that stays stops it. An ending asked for while one is settling
 * joins it. Answers whether `go` ran (its failure is the caller's).
 */
export function endThen(go: () => unknown): Promise<boolean> {
  running ??= (async () => {
    try {
      for (const settle of [...settlers]) if (!(await settle())) return false;
      await go();
      return true;
    } finally {
      running = null;
    }
  })();
  return running;
}
