// The session's recorded events, read once per visit, with the scoped
// diagnostics under them.
import { useState } from "react";
import { api } from "../../api/commands";
import { EmptyState, EvidenceTag } from "../../components/basics";
import { useLatestLoad } from "../../components/useLatestLoad";
import { formatClock } from "../../lib/format";
import { diagnosticsText, syncPhaseLabel } from "../../lib/labels";

interface TrailEvent {
  seq: number;
  ts: string;
  kind: string;
}

export function EventTrailPanel() {
  const events = useLatestLoad(() => api.getEvents().then((list) => ((list ?? []) as TrailEvent[]).slice(), () => [])).value;
  return (
    <section className="sim-panel sim-trail" aria-label="Evidence trail">
      <h2 className="sim-panel-title">
        Your evidence trail <EvidenceTag kind="observed" />
      </h2>
      <p className="muted">Everything recorded in this session. This ships with your submission.</p>
      {events === null ? null : events.length === 0 ? (
        <EmptyState icon="clock" title="No events yet" body="File saves, test runs, and messages will appear here as observed evidence." />
      ) : (
        <ol className="sim-events">
          {events.map((e) => (
            <li key={e.seq}>
              <span className="mono">#{e.seq}</span> <span>{e.kind}</span> <span className="muted">{formatClock(e.ts)}</span>
            </li>
          ))}
        </ol>
      )}
      <DiagnosticsPanel />
    </section>
  );
}

export function DiagnosticsPanel() {
  const { value: data, error } = useLatestLoad(() => api.diagnostics());
  const [copied, setCopied] = useState(false);
  const [copyError, setCopyError] = useState<string | null>(null);
  const copy = async () => {
    if (!data) return;
    setCopyError(null);
    try {
      await navigator.clipboard.writeText(diagnosticsText(data));
      setCopied(true);
      window.setTimeout(() => setCopied(false), 2000);
    } catch {
      setCopyError("Couldn't reach the clipboard.");
    }
  };
  return (
    <section className="sim-diagnostics" aria-label="Diagnostics">
      <h3 className="sim-panel-title">
        Diagnostics <EvidenceTag kind="observed" />
      </h3>
      <p className="muted">
        Scoped technical details for support. Contains versions, sync state, and error references — never your code, tokens, or message bodies.
      </p>
      {error ? (
        <p className="error" role="alert">
          {error}
        </p>
      ) : !data ? (
        <p className="muted">Loading…</p>
      ) : (
        <>
          <pre className="sim-output">
            {[
              `app ${data.app_version}`,
              `os ${data.os}/${data.arch}`,
              `session ${data.session.status} rev ${data.session.server_revision}`,
              `sync ${syncPhaseLabel(data.session.sync_phase)} unsynced ${data.session.unsynced_files}`,
              `files ${data.file_count} events ${data.event_count}`,
              ...(data.recent_errors.length > 0 ? ["recent errors", ...data.recent_errors.map((e) => `${e.ref} (${e.code})`)] : []),
            ].join("\n")}
          </pre>
          <button type="button" className="btn sm ghost" onClick={() => void copy()}>
            {copied ? "Copied" : "Copy diagnostics"}
          </button>
          {copyError ? <p className="error">{copyError}</p> : null}
        </>
      )}
    </section>
  );
}
