// Projects: connected folders and the versions Varnex analysed, as one list.
import { useState } from "react";
import { projectsApi } from "../../api/commands";
import { EmptyState, Spinner, StatusPill } from "../../components/basics";
import { Icon } from "../../components/Icon";
import { formatError, refusalText } from "../../api/errors";
import {
  importAction,
  importsNeedingAttention,
  projectState,
  snapshotLabel,
  type ImportJob,
  type ProjectRow,
} from "../../lib/evidence/projectRows";
import { WEBSITE } from "../../lib/evidence/sessions";
import { relativeTime } from "../../lib/evidence/time";
import type { ProjectsData } from "../projectsData";
import { useConnectFolder } from "./ConnectFolder";
import { Callout, PageHead, PlaceholderRows, Section } from "./parts";

function location(row: ProjectRow): { text: string; mono: boolean } {
  if (row.link) return { text: row.link.folder, mono: true };
  if (row.source === "github") return { text: `GitHub · ${row.current?.repoFullName ?? row.name}`, mono: false };
  return { text: "Uploaded folder · not connected on this computer", mono: false };
}

function ImportRow({ job, onDone }: { job: ImportJob; onDone: () => void }) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const act = importAction(job);
  const run = async () => {
    if (!act) return;
    setBusy(true);
    setError(null);
    try {
      // A refusal comes back as a reply, not a thrown error.
      const r = await projectsApi.importAction(job.id, act.action);
      if (r.ok) onDone();
      else setError(refusalText(r));
    } catch (e) {
      setError(formatError(e));
    } finally {
      setBusy(false);
    }
  };
  const started = relativeTime(job.createdAt);
  return (
    <li className="ev-item">
      <div className="ev-item-text">
        <span className="strong">{job.repository}</span>
        <span className="muted">
          {job.state === "failed" ? `Import failed${job.error ? `: ${job.error}` : ""}` : "Import stopped before it finished"}
          {started ? ` · started ${started}` : ""}
        </span>
        {error ? <span className="ev-invalid">{error}</span> : null}
      </div>
      {act ? (
        <button type="button" className="btn sm ghost" disabled={busy} onClick={() => void run()}>
          {busy ? (
            <>
              <Spinner /> Starting…
            </>
          ) : (
            act.label
          )}
        </button>
      ) : (
        <span className="muted">Cannot be retried; add the repository again on {WEBSITE}</span>
      )}
    </li>
  );
}

export function ProjectsScreen({ data, onOpen }: { data: ProjectsData; onOpen: (rowKey: string) => void }) {
  const connect = useConnectFolder((link) => {
    void data.reload();
    onOpen(`link:${link.id}`);
  });
  const interrupted = (data.links ?? []).filter((l) => l.pending?.error);
  const imports = importsNeedingAttention((data.jobs ?? []) as ImportJob[]);
  const connectButton = (
    <button type="button" className="btn" disabled={connect.picking} onClick={() => void connect.start()}>
      {connect.picking ? (
        <>
          <Spinner /> Choose a folder…
        </>
      ) : (
        "Connect a local project"
      )}
    </button>
  );

  return (
    <div className="page ev-projects">
      <PageHead
        title="Projects"
        sub="Folders you connected on this computer and the versions Varnex has analyzed. Nothing is uploaded until you review it."
      >
        <button
          type="button"
          className="btn ghost"
          aria-label="Refresh projects"
          disabled={data.loading}
          onClick={() => void data.reload()}
        >
          {data.loading ? <Spinner /> : <Icon name="refresh" />}
        </button>
        {connectButton}
      </PageHead>
      {connect.dialog}
      {connect.pickerError ? <Callout title="The folder picker could not open">{connect.pickerError}</Callout> : null}
      {data.serverError && data.links ? (
        <Callout title="Analyzed versions could not be loaded" action={{ label: "Try again", onClick: () => void data.reload() }}>
          <p>{data.serverError}</p>
          <p>Folders connected on this computer are still listed. Report dates and analysis status need Varnex.</p>
        </Callout>
      ) : null}
      {interrupted.length || imports.length ? (
        <Section id="proj-attention" title="Needs attention">
          <ul className="ev-list">
            {interrupted.map((l) => (
              <li key={l.id} className="ev-item">
                <div className="ev-item-text">
                  <span className="strong">{l.name}</span>
                  <span className="muted">Upload interrupted: {l.pending?.error}</span>
                </div>
                <button type="button" className="btn sm ghost" onClick={() => onOpen(`link:${l.id}`)}>
                  Review and retry
                </button>
              </li>
            ))}
            {imports.map((j) => (
              <ImportRow key={j.id} job={j} onDone={() => void data.reload()} />
            ))}
          </ul>
        </Section>
      ) : null}
      {data.linksError && !data.links ? (
        <Callout title="Projects could not be loaded" action={{ label: "Try again", onClick: () => void data.reload() }}>
          <p>{data.linksError}</p>
        </Callout>
      ) : !data.links && data.loading ? (
        <PlaceholderRows label="Loading projects" />
      ) : data.rows.length === 0 ? (
        <EmptyState
          icon="folder"
          title="No projects yet"
          body="Connect a folder from this computer. You will see every file Varnex would read, and what it leaves out, before anything is uploaded."
          action={{ label: "Connect a local project", onClick: () => void connect.start() }}
        />
      ) : (
        <ul className="ev-rows">
          {data.rows.map((row) => {
            const st = projectState(row);
            const loc = location(row);
            const report = row.current?.latestReport;
            return (
              <li key={row.key}>
                <button type="button" className="ev-row" onClick={() => onOpen(row.key)}>
                  <Icon name={row.link ? "folder" : "browser"} />
                  <span className="ev-item-text">
                    <span className="strong">{row.name}</span>
                    <span className={loc.mono ? "mono muted" : "muted"}>{loc.text}</span>
                    {row.current ? (
                      <span className="muted">
                        Analyzed {snapshotLabel(row.current)} · {report ? `Report ${relativeTime(report.createdAt)}` : "No report yet"}
                      </span>
                    ) : data.server === null ? (
                      <span className="muted">Analysis status unavailable</span>
                    ) : null}
                  </span>
                  <StatusPill tone={st.tone}>{st.label}</StatusPill>
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
