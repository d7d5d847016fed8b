// The untimed sample: the real workbench on an in-memory sample, with an
// environment check before it opens. The `api` group's methods are replaced
// while it is shown and put back when it goes away.
import { useEffect, useState, type ComponentType } from "react";
import { api, sampleApi } from "../../../api/commands";
import { BrandLockup } from "../../../components/BrandLockup";
import { useStepFocus } from "../../../components/stepFocus";
import { formatError } from "../../../api/errors";
import { pageStorage } from "../../../lib/storage";
import { SimulationWorkspace } from "../SimulationWorkspace";
import { createSampleApi, installSample } from "./sampleApi";
import { SAMPLE_SESSION } from "./sampleFiles";
import "../simulation.css";

export type SampleView = "home" | "workspace" | "setup" | "profile";
const VIEWS: SampleView[] = ["home", "workspace", "setup", "profile"];

/** What the sample hands the Home screen shown in its "home" view. */
export interface SampleHomeProps {
  session: typeof SAMPLE_SESSION;
  show: (view: SampleView) => void;
}

/** The evidence screens the "home" and "profile" views show, handed in by the chunk's entry. */
export interface SampleScreens {
  Home: ComponentType<SampleHomeProps>;
  Profile: ComponentType<Record<string, never>>;
}

interface Checks {
  runtime: boolean;
  storage: boolean;
  version: string | null;
}

function CheckRow({ label, checked, passed, passedText, failedText, checking }: {
  label: string;
  checked: boolean;
  passed: boolean;
  passedText: string;
  failedText: string;
  checking: boolean;
}) {
  const state = checking ? "Checking…" : !checked ? "Not checked" : passed ? `Passed · ${passedText}` : `Needs attention · ${failedText}`;
  return (
    <li className={`sim-step ${checked && passed ? "ok" : checked ? "failed" : "pending"}`}>
      <span className="sim-step-glyph" aria-hidden="true">
        {checked && passed ? "✓" : "○"}
      </span>
      <span className="sim-step-label">{label}</span>
      <span className="sim-step-word">{state}</span>
    </li>
  );
}

function SetupView({ shown, onOpen }: { shown: boolean; onOpen: () => void }) {
  // Its heading takes the focus each time it is shown: the sample may open with nothing focused (the
  // window's event), so no lost control would lead the focus here.
  useStepFocus(shown ? "sample-setup" : null);
  const [checks, setChecks] = useState<Checks | null>(null);
  const [checking, setChecking] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const check = async () => {
    setChecking(true);
    setError(null);
    try {
      setChecks(await sampleApi.checks());
    } catch (e) {
      setError(formatError(e));
    } finally {
      setChecking(false);
    }
  };
  const ready = !!checks?.runtime && !!checks?.storage;
  return (
    <main className="screen light-surface sim-start">
      <div className="card wide">
        <div className="brand">
          <BrandLockup size={26} />
        </div>
        <ol className="sim-crumbs" aria-label="Progress">
          <li>1 · Sample selected</li>
          <li className="current" aria-current="step">
            2 · Check environment
          </li>
          <li>3 · Open workspace</li>
        </ol>
        <h1 className="page-title" id="sample-setup-title">
          Ready when you are.
        </h1>
        <p>Explore an untimed engineering task before connecting your account.</p>
        <p className="muted">
          The sample saves only its own files on this device. Running its tests executes your edited JavaScript locally using Node.js. No
          download, account access, or upload occurs.
        </p>
        <ul className="sim-steps" aria-label="Environment checks">
          <CheckRow
            label="Node.js test runtime"
            checked={checks !== null}
            passed={!!checks?.runtime}
            passedText={checks?.version ?? ""}
            failedText="Install Node.js, then retry"
            checking={checking}
          />
          <CheckRow
            label="Sample workspace storage"
            checked={checks !== null}
            passed={!!checks?.storage}
            passedText="Sample directory is writable"
            failedText="Check disk space and directory permissions"
            checking={checking}
          />
        </ul>
        {error ? (
          <p className="error" role="alert">
            {error}
          </p>
        ) : null}
        <div className="row sim-actions">
          <button type="button" className="btn ghost" disabled={checking} onClick={() => void check()}>
            {checking ? "Checking…" : checks || error ? "Retry checks" : "Check environment"}
          </button>
          <button type="button" className="btn" disabled={!ready || checking} onClick={onOpen}>
            Open sample workspace →
          </button>
        </div>
      </div>
    </main>
  );
}

export function SampleExperience({ onExit, screens }: { onExit: () => void; screens: SampleScreens }) {
  const [ready, setReady] = useState(false);
  const [view, setView] = useState<SampleView>("setup");

  useEffect(() => {
    const restore = installSample(api as unknown as Record<string, unknown>, createSampleApi(pageStorage(), sampleApi.runTests));
    setReady(true);
    return () => {
      restore();
      setReady(false);
    };
  }, []);

  if (!ready) return null;
  const { Home, Profile } = screens;
  return (
    <div className="sim-sample">
      <div className="sim-sample-banner" role="region" aria-label="Sample environment">
        <strong>Sample environment</strong>
        <span className="muted">Example data · no account or employer submission</span>
        <nav aria-label="Sample views" className="row">
          {VIEWS.map((v) => (
            <button key={v} type="button" className="btn sm ghost" aria-current={view === v ? "page" : undefined} onClick={() => setView(v)}>
              {v}
            </button>
          ))}
        </nav>
        <span className="spacer" />
        <button type="button" className="btn sm" onClick={onExit}>
          Exit sample
        </button>
      </div>
      <div className="sim-sample-body">
        <div className="host" hidden={view !== "home"}>
          <Home session={SAMPLE_SESSION} show={setView} />
        </div>
        <div className="host" hidden={view !== "workspace"}>
          <SimulationWorkspace session={SAMPLE_SESSION} shown={view === "workspace"} onHome={() => setView("home")} onSubmitted={() => {}} />
        </div>
        <div className="host" hidden={view !== "setup"}>
          <SetupView shown={view === "setup"} onOpen={() => setView("workspace")} />
        </div>
        <div className="host" hidden={view !== "profile"}>
          <Profile />
        </div>
      </div>
    </div>
  );
}
