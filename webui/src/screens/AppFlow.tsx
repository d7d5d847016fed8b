// The top screen state machine: boot routing, sign-in events and the
// actions that move between the full-window states.
import { Suspense, useCallback, useEffect, useRef, useState } from "react";
import { api } from "../api/commands";
import { onEvent } from "../api/shell";
import type { AuthStatus, ClientVersionStatus, SessionStatusView } from "../api/types";
import { focusStep } from "../components/stepFocus";
import { useLatestCall } from "../components/useLatestLoad";
import { takeSessionCheck } from "../lib/bootSession";
import { formatError, isAuthRequired, SIGN_IN_EXPIRED } from "../api/errors";
import { versionNotice } from "../lib/labels";
import { resumeFor, type ResumePoint, type ResumeTarget, storedResumePoint, storeResumePoint } from "../lib/resume";
import { sessionState, signedInRoute, type TopState } from "../lib/routing";
import { pageStorage } from "../lib/storage";
import { AppShell } from "./AppShell";
import { Onboarding } from "./Onboarding";
import { PendingScreen } from "./Pending";
import { SignInScreen } from "./SignIn";
import { ScreenBoundary } from "../components/ScreenBoundary";
import { ProvisioningScreen, ReceiptScreen, retryFailedScreens, SimulationWorkspace } from "./lazyScreens";
import type { Receipt } from "./simulation/ReceiptScreen";
import { AlreadyOpenCard, ConsentCard, UpdateRequiredCard } from "./simulation/StartCards";

const SIGNED_OUT: AuthStatus = { signed_in: false, email: null, expires_at: null };

export function AppFlow({
  onStateChange,
  onTaskTimer,
}: {
  onStateChange: (s: TopState) => void;
  onTaskTimer: (running: boolean) => void;
}) {
  const [state, setState] = useState<TopState>("loading");
  const [auth, setAuth] = useState<AuthStatus>(SIGNED_OUT);
  const [session, setSession] = useState<SessionStatusView | null>(null);
  const [receipt, setReceipt] = useState<unknown>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [version, setVersion] = useState<ClientVersionStatus | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [lockPid, setLockPid] = useState<number | null>(null);
  const [link, setLink] = useState("");
  // Where the sign-in ended, to lead back to once the same candidate signs in again.
  // Kept across a restart, so signing in after one leads back as well.
  const [resume, setResume] = useState<ResumePoint | null>(() => storedResumePoint());
  useEffect(() => storeResumePoint(resume), [resume]);
  const signedInAs = useRef<string | null>(null);
  signedInAs.current = auth.email;
  const boot = useLatestCall();
  const steps = useLatestCall();

  useEffect(() => {
    onStateChange(state);
  }, [state, onStateChange]);

  // Back to the signed-in frame (after onboarding, sign-in, a receipt or the
  // workspace), the focus goes to its screen's heading; at start it stays at
  // the top of the page.
  const shownState = useRef<TopState>(state);
  useEffect(() => {
    const from = shownState.current;
    shownState.current = state;
    if (state === "home" && from !== "home" && from !== "loading") return focusStep("screen");
  }, [state]);

  /** Runs the signed-in routing; `atBoot` decides what a failure does. */
  const route = useCallback(async (email: string | null, atBoot: boolean, alive: () => boolean) => {
    const r = await signedInRoute(email, {
      recoveryStatus: api.recoveryStatus,
      sessionStatus: api.sessionStatus,
      getReceipt: api.getReceipt,
      getProfile: api.getProfile,
      store: pageStorage(),
    });
    if (!alive()) return;
    if (r.state === "failed") {
      if (atBoot) setState("signin");
      return;
    }
    if (r.state === "locked") {
      setLockPid(r.pid);
      setState("locked");
      return;
    }
    if (r.state === "onboarding") {
      setState("onboarding");
      return;
    }
    setSession(r.session);
    setReceipt(r.receipt);
    setState(r.state);
  }, []);

  useEffect(() => {
    const live = boot.begin();
    (async () => {
      try {
        const status = await takeSessionCheck();
        if (!live()) return;
        setAuth(status);
        if (!status?.signed_in) {
          setState("signin");
          return;
        }
        await route(status.email ?? null, true, live);
      } catch {
        if (live()) setState("signin");
      }
    })();
    const stops: Array<() => void> = [];
    const keep = (p: Promise<() => void>) =>
      p.then(
        (stop) => (live() ? stops.push(stop) : stop()),
        () => {},
      );
    keep(
      onEvent("auth-changed", (payload) => {
        const status = (payload ?? SIGNED_OUT) as AuthStatus;
        setAuth(status);
        if (status.signed_in) {
          setError(null);
          void route(status.email ?? null, false, live);
        } else {
          setSession(null);
          setState("signin");
        }
      }),
    );
    keep(
      onEvent("auth-error", (payload) => {
        const message = (payload as { message?: unknown } | null)?.message;
        setError(typeof message === "string" ? message : formatError(payload));
        setState("signin");
      }),
    );
    return () => {
      boot.end();
      for (const stop of stops) stop();
    };
  }, [route, boot]);

  const signIn = async () => {
    if (busy) return;
    const live = steps.begin();
    setError(null);
    setBusy(true);
    try {
      await api.authSignIn();
      if (live()) setState("signin-waiting");
    } catch (e) {
      if (live()) setError(formatError(e));
    } finally {
      if (live()) setBusy(false);
    }
  };

  const completeLink = async () => {
    if (busy) return;
    const live = steps.begin();
    setError(null);
    setBusy(true);
    try {
      await api.authCompleteLink(link);
      if (live()) setLink("");
    } catch (e) {
      if (live()) setError(formatError(e));
    } finally {
      if (live()) setBusy(false);
    }
  };

  const signOut = async () => {
    try {
      await api.authSignOut();
    } catch (e) {
      setError(formatError(e));
      return;
    }
    setReceipt(null);
    setSession(null);
    setResume(null);
    setAuth(SIGNED_OUT);
    setState("signin");
  };

  // A screen that saves first reports where it was after its save; a report
  // without a place keeps the one an earlier screen gave.
  const signInExpired = useCallback((target?: ResumeTarget) => {
    if (target) setResume({ email: signedInAs.current, target });
    setError(SIGN_IN_EXPIRED);
    setState("signin");
  }, []);
  const resumed = useCallback(() => setResume(null), []);
  const back = state === "home" || state === "workspace" ? resumeFor(resume, auth.email) : null;

  const afterJoining = async (view: SessionStatusView) => {
    setSession(view);
    try {
      const v = await api.checkClientVersion();
      setVersion(v);
      if (v?.kind === "blocked") {
        setState("update-required");
        return;
      }
      setNotice(versionNotice(v));
    } catch {
      // A failed version check never blocks the session.
    }
    setState(view.consent_accepted ? "provisioning" : "consent");
  };

  const acceptSimInvitation = async (inv: { id: string; organizationName: string; simulationTitle: string }) => {
    if (busy) return;
    setError(null);
    setBusy(true);
    try {
      const view = await api.acceptInvitationById(inv.id, inv.organizationName, inv.simulationTitle);
      await afterJoining(view);
    } catch (e) {
      if (isAuthRequired(e)) signInExpired();
      else {
        setError(formatError(e));
        setState("home");
      }
    } finally {
      setBusy(false);
    }
  };

  switch (state) {
    case "loading":
      return <PendingScreen text="Checking your sign-in…" />;
    case "signin":
    case "signin-waiting":
      return (
        <SignInScreen
          waiting={state === "signin-waiting"}
          busy={busy}
          error={error}
          link={link}
          onLinkChange={setLink}
          onSignIn={() => void signIn()}
          onCompleteLink={() => void completeLink()}
          onCancel={() => setState("signin")}
        />
      );
    case "onboarding":
      return <Onboarding email={auth.email} onDone={() => setState("home")} />;
    case "consent":
      return (
        <ConsentCard
          session={session}
          notice={notice}
          error={error}
          onBack={() => setState("home")}
          onAccepted={() => setState("provisioning")}
        />
      );
    case "update-required":
      return <UpdateRequiredCard version={version} onVersion={setVersion} onUnblocked={() => setState("consent")} />;
    case "locked":
      return <AlreadyOpenCard pid={lockPid} onReload={() => window.location.reload()} />;
    case "provisioning":
      return (
        <ScreenBoundary onRetry={retryFailedScreens}>
          <Suspense fallback={<PendingScreen text="Loading…" />}>
            <ProvisioningScreen
              onDone={(view) => {
                setSession(view);
                setState("workspace");
              }}
              onBack={() => setState("consent")}
            />
          </Suspense>
        </ScreenBoundary>
      );
    case "submitted":
      return (
        <ScreenBoundary onRetry={retryFailedScreens}>
          <Suspense fallback={<PendingScreen text="Loading…" />}>
            <ReceiptScreen receipt={receipt as Receipt | null} onHome={() => setState("home")} onSignOut={() => void signOut()} />
          </Suspense>
        </ScreenBoundary>
      );
    case "home":
    case "workspace":
      return (
        <>
          <div className="host" hidden={state !== "home"}>
            <AppShell
              email={auth.email}
              shown={state === "home"}
              onShow={() => setState("home")}
              session={session}
              onSignOut={() => void signOut()}
              onSignInExpired={signInExpired}
              resume={back?.kind === "task" || back?.kind === "screen" ? back : null}
              onResumed={resumed}
              onContinueSession={() => setState(sessionState(session?.status))}
              onAcceptSimInvitation={(inv) => void acceptSimInvitation(inv)}
              onTaskTimer={onTaskTimer}
            />
          </div>
          {session?.status === "active" ? (
            <div className="host" hidden={state !== "workspace"} key={session.platform_session_id ?? ""}>
              <ScreenBoundary onRetry={retryFailedScreens}>
                <Suspense fallback={<PendingScreen text="Loading…" />}>
                  <SimulationWorkspace
                    session={session}
                    shown={state === "workspace"}
                    onHome={() => setState("home")}
                    onSignInExpired={signInExpired}
                    resume={back?.kind === "workspace" ? back : null}
                    onResumed={resumed}
                    onSubmitted={(r) => {
                      setReceipt(r);
                      setSession({ ...session, status: "submitted" });
                      setState("submitted");
                    }}
                  />
                </Suspense>
              </ScreenBoundary>
            </div>
          ) : null}
        </>
      );
  }
}
