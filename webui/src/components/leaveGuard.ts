// What the frame draws over a surface that holds unsaved work (the report
// toast, an assignment link's dialog over the authored workbench) can lead
// away from it; the surface then asks first, as its own way out does.

type Ask = (go: () => void) => void;

let ask: Ask | null = null;

/**
 * Registers the question a surface asks before it is left (it calls `go`
 * at once when nothing would be lost); answers the function that takes the
 * question back.
 */
export function guardLeave(question: Ask): () => void {
  ask = question;
  return () => {
    if (ask === question) ask = null;
  };
}

/** Leads away with `go`, once the surface shown has let the candidate go. */
export function leaveThen(go: () => void): void {
  if (ask) ask(go);
  else go();
}
