// Offers the shell's self-update: checks 8 s after it appears and every 6 h.
import { useEffect, useRef, useState } from "react";
import { processApi, updater } from "../api/shell";
import { useLatestCall } from "../components/useLatestLoad";
import { formatError } from "../api/errors";
import { endThen } from "../components/endings";

export const FIRST_CHECK_MS = 8_000;
export const CHECK_EVERY_MS = 6 * 3600_000;

type State =
  | { kind: "idle" }
  | { kind: "available"; version: string }
  | { kind: "installing"; version: string; received: number; total: number | null }
  | { kind: "failed"; version: string; message: string }
  // Installed; the restart waits while a screen keeps unsaved work.
  | { kind: "installed"; version: string };

export function UpdatePrompt({ heldBack }: { heldBack: boolean }) {
  const [state, setState] = useState<State>({ kind: "idle" });
  const [postponed, setPostponed] = useState<string | null>(null);
  const checking = useRef(false);
  const checks = useLatestCall();

  useEffect(() => {
    const live = checks.begin();
    const check = async () => {
      if (checking.current) return;
      checking.current = true;
      try {
        const found = await updater.check();
        if (live() && found && found.version) {
          setState((s) => (s.kind === "idle" ? { kind: "available", version: found.version } : s));
        }
      } catch {
        // A failed check is retried at the next interval.
      } finally {
        checking.current = false;
      }
    };
    const first = window.setTimeout(check, FIRST_CHECK_MS);
    const every = window.setInterval(check, CHECK_EVERY_MS);
    return () => {
      checks.end();
      window.clearTimeout(first);
      window.clearInterval(every);
    };
  }, [checks]);

  const install = async (version: string) => {
    setState({ kind: "installing", version, received: 0, total: null });
    try {
      await updater.downloadAndInstall((e) => {
        setState((s) => {
          if (s.kind !== "installing") return s;
          if (e.kind === "started") return { ...s, total: e.contentLength ?? null };
          if (e.kind === "progress") return { ...s, received: s.received + (e.chunkLength || 0) };
          return s;
        });
      });
      await restart(version);
    } catch (e) {
      setState({ kind: "failed", version, message: formatError(e) });
    }
  };

  // Installed: the open workbench or session writes its work and asks first,
  // and the restart waits for that.
  const restart = async (version: string) => {
    setState({ kind: "installed", version });
    await endThen(() => processApi.restart());
  };

  if (state.kind === "idle") return null;
  // An install under way or waiting for its restart stays in view wherever the candidate is.
  const pending = state.kind === "installing" || state.kind === "installed";
  if (heldBack && !pending) return null;
  if (!pending && state.version === postponed) return null;

  const installing = state.kind === "installing";
  if (state.kind === "installed") {
    return (
      <aside className="update-prompt" role="status" aria-live="polite">
        <p className="strong">{`Varnex ${state.version} is installed`}</p>
        <p className="muted">Restart Varnex to finish the update. Your files and sign-in are kept.</p>
        <div className="row mt-3">
          <button
            type="button"
            className="btn sm"
            onClick={() => void restart(state.version).catch((e: unknown) => setState({ kind: "failed", version: state.version, message: formatError(e) }))}
          >
            Restart now
          </button>
        </div>
      </aside>
    );
  }
  const percent =
    installing && state.total ? Math.min(100, Math.round((state.received / state.total) * 100)) : null;
  return (
    <aside className="update-prompt" role="status" aria-live="polite">
      <p className="strong">{installing ? `Installing Varnex ${state.version}` : `Varnex ${state.version} is available`}</p>
      <p className="muted">
        {state.kind === "available"
          ? "Installs in the background and restarts the app. Your files and sign-in are kept."
          : state.kind === "failed"
            ? `The update didn't install: ${state.message}`
            : percent !== null
              ? `Downloading… ${percent}%`
              : "Downloading…"}
      </p>
      {installing ? (
        <div className="progress">
          <span style={{ width: `${percent ?? 8}%` }} />
        </div>
      ) : (
        <div className="row mt-3">
          <button type="button" className="btn ghost sm" onClick={() => setPostponed(state.version)}>
            Later
          </button>
          <button type="button" className="btn sm" onClick={() => void install(state.version)}>
            {state.kind === "failed" ? "Try again" : "Install and restart"}
          </button>
        </div>
      )}
    </aside>
  );
}
