import type { FormEvent } from "react";
import { BrandLockup } from "../components/BrandLockup";
import { OfflineNotice, Spinner } from "../components/basics";
import { Icon } from "../components/Icon";
import { useStepFocus } from "../components/stepFocus";
import { useOnline } from "../components/useOnline";

export const SIGN_IN_STEPS = [
  { title: "Varnex opens your browser", body: "Sign-in happens on the Varnex website, not in this window." },
  { title: "You sign in there", body: "Your credentials stay in the browser. They never pass through this app." },
  {
    title: "The browser hands back a session",
    body: "This app stores it in your operating system’s keychain and continues on its own.",
  },
] as const;

export const SAMPLE_OPEN_EVENT = "varnex-sample-open";

export function openSample() {
  window.dispatchEvent(new Event(SAMPLE_OPEN_EVENT));
}

function HowSignInWorks({ waiting }: { waiting: boolean }) {
  return (
    <section className="signin-steps" aria-labelledby="how-signin">
      <h2 className="section-label" id="how-signin">
        How sign-in works
      </h2>
      <ol>
        {SIGN_IN_STEPS.map((s, i) => {
          const state = !waiting ? "neutral" : i === 0 ? "done" : i === 1 ? "current" : "next";
          return (
            <li key={s.title} className={`signin-step ${state}`} aria-current={state === "current" ? "step" : undefined}>
              <span className="signin-step-mark" aria-hidden="true">
                {state === "done" ? <Icon name="check" size={14} /> : i + 1}
              </span>
              <span>
                <span className="strong">
                  {s.title}
                  {state === "done" ? <span className="sr-only"> (done)</span> : null}
                </span>
                <span className="muted signin-step-body">{s.body}</span>
              </span>
            </li>
          );
        })}
      </ol>
    </section>
  );
}

export interface SignInProps {
  waiting: boolean;
  busy: boolean;
  error: string | null;
  link: string;
  onLinkChange: (text: string) => void;
  onSignIn: () => void;
  onCompleteLink: () => void;
  onCancel: () => void;
}

export function SignInScreen(p: SignInProps) {
  const online = useOnline();
  useStepFocus(p.waiting ? "signin-waiting" : null);
  const canComplete = p.link.trim() !== "" && !p.busy;
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (canComplete) p.onCompleteLink();
  };
  return (
    <main className="screen light-surface signin">
      <div className="brand">
        <BrandLockup size={26} />
      </div>
      <div className="card">
        {!p.waiting ? (
          <>
            <OfflineNotice online={online}>Sign-in needs a connection to the Varnex website.</OfflineNotice>
            <h1 className="page-title">Sign in to Varnex</h1>
            <p className="page-sub">
              Your assignments, project reviews, and submission receipts — on this computer, under your control.
            </p>
            {p.error ? (
              <div className="error mt-4" role="alert">
                {p.error}
              </div>
            ) : null}
            <button
              type="button"
              className="btn lg signin-primary mt-4"
              disabled={p.busy}
              aria-busy={p.busy || undefined}
              onClick={p.onSignIn}
            >
              {p.busy ? (
                <>
                  <Spinner />
                  Opening your browser…
                </>
              ) : (
                "Sign in with Varnex"
              )}
            </button>
            <ul className="signin-facts">
              <li>
                <Icon name="browser" />
                Sign-in completes in your browser.
              </li>
              <li>
                <Icon name="lock" />
                Your session is kept in your OS keychain.
              </li>
            </ul>
            <HowSignInWorks waiting={false} />
            <footer className="signin-foot">
              <button type="button" className="btn link" onClick={openSample}>
                Explore a sample workspace
                <Icon name="arrow-right" />
              </button>
              <span className="muted">
                Example data on this computer. No account needed and nothing is sent to an employer.
              </span>
            </footer>
          </>
        ) : (
          <>
            <h1 className="page-title" id="signin-waiting-title">
              Continue in your browser
            </h1>
            <p className="page-sub">
              Complete sign-in in the browser window. This app picks up your session automatically.
            </p>
            <p className="row mt-4" role="status">
              <Spinner />
              Waiting for the browser to hand back your session
            </p>
            {p.error ? (
              <div className="error" role="alert">
                {p.error}
              </div>
            ) : null}
            <details className="signin-fallback">
              <summary>The browser did not return to Varnex?</summary>
              <p className="muted">
                Choose “Open Varnex” in the browser. If your system cannot open the app, paste the return link from
                that page here.
              </p>
              <form onSubmit={submit}>
                <div className="field">
                  <label htmlFor="return-link">Varnex return link</label>
                  <input
                    id="return-link"
                    className="input mono"
                    type="text"
                    placeholder="varnex://auth/callback?…"
                    spellCheck={false}
                    autoComplete="off"
                    value={p.link}
                    onChange={(e) => p.onLinkChange(e.target.value)}
                  />
                </div>
                <button type="submit" className="btn" disabled={!canComplete} aria-busy={p.busy || undefined}>
                  {p.busy ? (
                    <>
                      <Spinner />
                      Completing…
                    </>
                  ) : (
                    "Complete sign-in"
                  )}
                </button>
              </form>
            </details>
            <button type="button" className="btn ghost mt-4" onClick={p.onCancel}>
              Cancel sign-in
            </button>
            <HowSignInWorks waiting />
          </>
        )}
      </div>
    </main>
  );
}
