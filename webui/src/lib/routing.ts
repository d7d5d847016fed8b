// Where a signed-in candidate lands: the decision of the boot sequence and
// of every "auth-changed" with a sign-in.
import type { EngineerProfileView, RecoveryStatus, SessionStatusView } from "../api/types";
import { needsOnboarding } from "./onboarding";
import type { KeyValueStore } from "./storage";

export type TopState =
  | "loading"
  | "signin"
  | "signin-waiting"
  | "onboarding"
  | "consent"
  | "update-required"
  | "locked"
  | "provisioning"
  | "submitted"
  | "home"
  | "workspace";

export interface RoutingDeps {
  recoveryStatus(): Promise<RecoveryStatus>;
  sessionStatus(): Promise<SessionStatusView>;
  getReceipt(): Promise<unknown>;
  getProfile(): Promise<EngineerProfileView | null>;
  store: KeyValueStore | null;
}

export type Route =
  | { state: "locked"; pid: number | null }
  | { state: "onboarding" }
  | { state: "workspace" | "submitted" | "consent" | "home"; session: SessionStatusView; receipt: unknown }
  | { state: "failed"; error: unknown };

/** The state that continuing a session leads to. */
export function sessionState(status: string | undefined): "workspace" | "submitted" | "consent" | "home" {
  switch (status) {
    case "active":
      return "workspace";
    case "submitted":
      return "submitted";
    case "joined":
      return "consent";
    default:
      return "home";
  }
}

export async function signedInRoute(email: string | null, deps: RoutingDeps): Promise<Route> {
  let recovery: RecoveryStatus | null = null;
  try {
    recovery = await deps.recoveryStatus();
  } catch {
    recovery = null;
  }
  if (recovery?.kind === "locked") return { state: "locked", pid: recovery.pid ?? null };

  let session: SessionStatusView;
  try {
    session = await deps.sessionStatus();
  } catch (error) {
    return { state: "failed", error };
  }
  if (session.status === "idle" && (await needsOnboarding(email, deps.getProfile, deps.store))) {
    return { state: "onboarding" };
  }
  let receipt: unknown = null;
  if (session.status === "submitted") {
    try {
      receipt = await deps.getReceipt();
    } catch {
      receipt = null;
    }
  }
  return { state: sessionState(session.status), session, receipt };
}
