import { type KeyboardEvent, useRef, useState } from "react";
import { api } from "../api/commands";
import { BrandLockup } from "../components/BrandLockup";
import { useStepFocus } from "../components/stepFocus";
import { formatError } from "../api/errors";
import {
  EXPERIENCE_BANDS,
  ONBOARDING_STEPS,
  onboardingRecord,
  SKILLS,
  storeOnboarding,
} from "../lib/onboarding";
import { openSample } from "./SignIn";

function TextField(p: {
  id: string;
  label: string;
  value: string;
  onChange: (v: string) => void;
  placeholder: string;
  maxLength?: number;
  autoComplete?: string;
}) {
  return (
    <div className="field">
      <label htmlFor={p.id}>{p.label}</label>
      <input
        id={p.id}
        className="input"
        maxLength={p.maxLength}
        autoComplete={p.autoComplete}
        placeholder={p.placeholder}
        value={p.value}
        onChange={(e) => p.onChange(e.target.value)}
      />
    </div>
  );
}

/**
 * The years of experience as one radio group: a single tab stop (the chosen
 * band, else the first), the arrow keys, Home and End move and choose.
 */
function BandChoice({ band, onChoose }: { band: string | null; onChoose: (b: string) => void }) {
  const refs = useRef<Array<HTMLButtonElement | null>>([]);
  const current = band === null ? -1 : EXPERIENCE_BANDS.indexOf(band as (typeof EXPERIENCE_BANDS)[number]);
  const stop = current < 0 ? 0 : current;
  const onKeyDown = (e: KeyboardEvent<HTMLButtonElement>, i: number) => {
    const last = EXPERIENCE_BANDS.length - 1;
    const to =
      e.key === "ArrowRight" || e.key === "ArrowDown"
        ? (i === last ? 0 : i + 1)
        : e.key === "ArrowLeft" || e.key === "ArrowUp"
          ? (i === 0 ? last : i - 1)
          : e.key === "Home"
            ? 0
            : e.key === "End"
              ? last
              : null;
    if (to === null) return;
    e.preventDefault();
    onChoose(EXPERIENCE_BANDS[to]!);
    refs.current[to]?.focus();
  };
  return (
    <div className="field mt-4" role="radiogroup" aria-labelledby="ob-years">
      <span className="field-label" id="ob-years">
        Years of experience
      </span>
      <div className="chip-row">
        {EXPERIENCE_BANDS.map((b, i) => (
          <button
            key={b}
            ref={(el) => {
              refs.current[i] = el;
            }}
            type="button"
            role="radio"
            aria-checked={band === b}
            tabIndex={i === stop ? 0 : -1}
            className={band === b ? "chip-select on" : "chip-select"}
            onClick={() => onChoose(b)}
            onKeyDown={(e) => onKeyDown(e, i)}
          >
            {b}
          </button>
        ))}
      </div>
    </div>
  );
}

export function Onboarding({ email, onDone }: { email: string | null; onDone: () => void }) {
  const [step, setStep] = useState(0);
  const [displayName, setDisplayName] = useState("");
  const [headline, setHeadline] = useState("");
  const [role, setRole] = useState("");
  const [skills, setSkills] = useState<string[]>([]);
  const [band, setBand] = useState<string | null>(null);
  const [githubLogin, setGithubLogin] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // Onboarding and each new step take the focus to the step's heading.
  useStepFocus("onboarding", step);

  const skip = () => {
    storeOnboarding(email, { skipped: true });
    onDone();
  };

  const saveIdentity = async () => {
    const name = displayName.trim();
    if (name === "") {
      setError("Enter the name employers should see.");
      return;
    }
    setBusy(true);
    setError(null);
    try {
      const saved = await api.updateProfile(name, headline.trim(), role.trim());
      setDisplayName(saved?.displayName ?? name);
      setStep(2);
    } catch (e) {
      setError(formatError(e));
    } finally {
      setBusy(false);
    }
  };

  const next = () => {
    if (busy) return;
    if (step === 1) return void saveIdentity();
    if (step === 3) {
      storeOnboarding(email, onboardingRecord({ displayName, headline, role, skills, yearsExperience: band, githubLogin }));
      onDone();
      return;
    }
    setStep(step + 1);
  };

  const toggleSkill = (s: string) =>
    setSkills((list) => (list.includes(s) ? list.filter((x) => x !== s) : [...list, s]));

  return (
    <main className="screen onboard">
      <div className="card wide">
        <div className="onboard-top">
          <BrandLockup size={24} />
          <ol className="onboard-dots" aria-label={`Step ${step + 1} of ${ONBOARDING_STEPS.length}`}>
            {ONBOARDING_STEPS.map((label, i) => (
              <li
                key={label}
                className={i < step ? "done" : i === step ? "current" : ""}
                aria-current={i === step ? "step" : undefined}
                title={label}
              >
                <span className="sr-only">{label}</span>
              </li>
            ))}
          </ol>
        </div>

        {step === 0 ? (
          <section>
            <h1 className="page-title" id="onboarding-title">
              Welcome to Varnex
            </h1>
            <p className="page-sub">
              Varnex is a proof-of-work hiring network. You complete real engineering simulations. Employers review
              evidence, not resumes.
            </p>
            <ol className="onboard-rows">
              {[
                ["Start your Engineering Passport", "Two minutes. Name, headline, skills."],
                ["Take a simulation", "A real codebase, a real task, a timer. Your work is the application."],
                ["Get reviewed on evidence", "A human reviews every submission. Nothing is auto-rejected."],
              ].map(([t, b], i) => (
                <li key={t}>
                  <span className="onboard-num" aria-hidden="true">
                    {i + 1}
                  </span>
                  <span>
                    <span className="strong">{t}</span>
                    <span className="muted onboard-row-body">{b}</span>
                  </span>
                </li>
              ))}
            </ol>
          </section>
        ) : null}

        {step === 1 ? (
          <section>
            <h1 className="page-title" id="onboarding-title">
              Your Engineering Passport
            </h1>
            <p className="page-sub">This is how employers see you. You can change it anytime from the Passport tab.</p>
            {error ? (
              <div className="error mt-4" role="alert">
                {error}
              </div>
            ) : null}
            <div className="mt-4">
              <TextField id="ob-name" label="Display name" autoComplete="name" placeholder="Alex Morgan" value={displayName} onChange={setDisplayName} />
              <TextField id="ob-headline" label="Headline" maxLength={120} placeholder="Backend engineer who fixes the on-call pain" value={headline} onChange={setHeadline} />
              <TextField id="ob-role" label="Current or target role" maxLength={120} placeholder="Senior backend engineer" value={role} onChange={setRole} />
            </div>
          </section>
        ) : null}

        {step === 2 ? (
          <section>
            <h1 className="page-title" id="onboarding-title">
              What do you work with
            </h1>
            <p className="page-sub">
              Pick the skills you actually use. This stays on this device for now. It helps us suggest the right
              simulations.
            </p>
            <div className="chip-row mt-4" role="group" aria-label="Skills">
              {SKILLS.map((s) => (
                <button
                  key={s}
                  type="button"
                  className={skills.includes(s) ? "chip-select on" : "chip-select"}
                  aria-pressed={skills.includes(s)}
                  onClick={() => toggleSkill(s)}
                >
                  {s}
                </button>
              ))}
            </div>
            <BandChoice band={band} onChoose={setBand} />
            <div className="field">
              <label htmlFor="ob-github">GitHub username (optional)</label>
              <input
                id="ob-github"
                className="input mono"
                placeholder="alexmorgan"
                spellCheck={false}
                autoComplete="off"
                value={githubLogin}
                onChange={(e) => setGithubLogin(e.target.value)}
              />
              <span className="muted mt-2">For linking public work later. Skip it if you like.</span>
            </div>
          </section>
        ) : null}

        {step === 3 ? (
          <section>
            <h1 className="page-title" id="onboarding-title">
              Your first simulation
            </h1>
            <p className="page-sub">
              Simulations live in your <strong>Inbox</strong>. When an employer invites you, the assignment appears
              there with the brief, the codebase, and the timer.
            </p>
            <div className="onboard-try mt-4">
              <p className="strong">Try one right now</p>
              <p className="muted">
                Open the sample workspace for an untimed practice task. Nothing is scored. It is the fastest way to see
                how this works.
              </p>
              <button type="button" className="btn ghost mt-2" onClick={openSample}>
                Open the sample workspace
              </button>
            </div>
            <p className="muted mt-4">
              Inside a simulation you get a real editor, a test runner, a team thread with simulated teammates, and a
              code analysis view. Submit when you are done. A human reviews it.
            </p>
          </section>
        ) : null}

        <div className="onboard-actions">
          {step === 0 ? (
            <button type="button" className="btn quiet" onClick={skip}>
              Skip setup
            </button>
          ) : (
            <>
              <button type="button" className="btn ghost" disabled={busy} onClick={() => setStep(Math.max(0, step - 1))}>
                Back
              </button>
              <button type="button" className="btn quiet" onClick={skip}>
                Skip
              </button>
            </>
          )}
          <span className="spacer" />
          <button type="button" className="btn" disabled={busy} aria-busy={busy || undefined} onClick={next}>
            {busy ? "Saving…" : step === 3 ? "Open Varnex" : "Continue"}
          </button>
        </div>
      </div>
    </main>
  );
}
