// A command refused because the sign-in has ended (the platform refused the
// token and its refresh) is told to whoever watches for it, the signed-in
// shell, before the caller sees the failure: the way back to the sign-in
// screen is one rule for every screen instead of a check in each.
import { isAuthRequired } from "./errors";

type Watcher = (failure: unknown) => void;

const watchers = new Set<Watcher>();

/** Watches for the sign-in ending under a command; answers the function that stops. */
export function onSignInEnded(watcher: Watcher): () => void {
  watchers.add(watcher);
  return () => {
    watchers.delete(watcher);
  };
}

/** Passes a command's failure on to the watchers when it says the sign-in has ended. */
export function noteFailure(failure: unknown): void {
  if (!isAuthRequired(failure)) return;
  for (const watcher of [...watchers]) watcher(failure);
}
