// The stored sign-in decides the first screen. It is asked for while the
// page's code is still starting (`startSessionCheck`, from the entry module's
// first import), not after the first frame has painted, so the answer is on
// its way while React loads. The first boot takes that answer; any later
// mount of the boot asks again.
import { api } from "../api/commands";
import type { AuthStatus } from "../api/types";

let early: Promise<AuthStatus> | null = null;

export function startSessionCheck(): void {
  if (early) return;
  early = api.authSession();
  // The boot reads a failure when it takes the answer; until then it is
  // not an unhandled rejection.
  early.catch(() => {});
}

export function takeSessionCheck(): Promise<AuthStatus> {
  const answer = early ?? api.authSession();
  early = null;
  return answer;
}
