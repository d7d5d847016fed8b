// The sections of a project's page: its connected folder, the analysed
// revision, the evidence of the last upload and the reports.
import { projectsApi } from "../../api/commands";
import type { ProjectLinkView } from "../../api/types";
import { Icon } from "../../components/Icon";
import { Skeleton, StatusPill } from "../../components/basics";
import { useLatestLoad } from "../../components/useLatestLoad";
import { SKIP_LABELS } from "../../lib/collect/labels";
import { dirtyLine, gitLabel, type GitRecord } from "../../lib/evidence/projectPage";
import { remoteWithoutUserinfo, snapshotLabel, type ProjectRow, type Snapshot } from "../../lib/evidence/projectRows";
import { WEBSITE } from "../../lib/evidence/sessions";
import { formatBytes, formatDateTime } from "../../lib/format";
import { categoryLine, groupSkipped } from "./ReviewPanel";
import type { Baseline } from "./useFolderCheck";

/** Runs an action of the page; a failure shows in the page's callout. */
export type Act = (p: Promise<unknown>) => void;

interface ReportVersions {
  versions?: { id: string; version?: number | string; createdAt?: string; reason?: string }[];
  stale?: boolean;
  latest?: { id?: string } | null;
}

export function ProjectReportsPanel({ row, onOpenReport }: { row: ProjectRow; onOpenReport: (projectId: string, reportId?: string) => void }) {
  const current = row.current;
  const currentId = current?.id;
  const versions = useLatestLoad(
    async () => (currentId ? (((await projectsApi.reportVersions(currentId)) ?? {}) as ReportVersions) : null),
    [currentId],
  );
  const state: { kind: "loading" } | { kind: "error"; message: string } | { kind: "ready"; v: ReportVersions } =
    versions.error !== null ? { kind: "error", message: versions.error } : versions.value === null ? { kind: "loading" } : { kind: "ready", v: versions.value };
  if (!current) return <p className="muted">No report yet. Analyze this project to create one.</p>;
  const others = row.snapshots.filter((s) => s.id !== current.id);
  return (
    <>
      {state.kind === "loading" ? (
        <Skeleton height={40} />
      ) : state.kind === "error" ? (
        <p className="ev-invalid">{state.message}</p>
      ) : !state.v.versions?.length ? (
        <p className="muted">The analyzed revision has no stored report.</p>
      ) : (
        <ul className="ev-list">
          {state.v.versions.map((v, i) => (
            <li key={v.id} className="ev-item">
              <div className="ev-item-text">
                <span className="row">
                  <span className="strong">Report version {v.version}</span>
                  {i === 0 ? (
                    state.v.stale ? (
                      <StatusPill tone="attention">Inputs changed since</StatusPill>
                    ) : (
                      <StatusPill tone="success">Latest</StatusPill>
                    )
                  ) : null}
                </span>
                <span className="muted">
                  {formatDateTime(v.createdAt)}
                  {v.reason ? ` · ${v.reason}` : ""}
                </span>
              </div>
              <button type="button" className="btn sm ghost" onClick={() => onOpenReport(current.id, v.id)}>
                Open
              </button>
            </li>
          ))}
        </ul>
      )}
      {others.length ? (
        <>
          <h3 className="ev-group-title">Previous revisions</h3>
          <ul className="ev-list">
            {others.map((s) => (
              <li key={s.id} className="ev-item">
                <div className="ev-item-text">
                  <span>{snapshotLabel(s)}</span>
                  <span className="muted">
                    Analyzed {formatDateTime(s.analyzedAt)}
                    {s.latestReport ? ` · report version ${s.latestReport.version}` : " · no report"}
                  </span>
                </div>
                {s.latestReport ? (
                  <button type="button" className="btn sm ghost" onClick={() => onOpenReport(s.id, s.latestReport!.id)}>
                    Open
                  </button>
                ) : null}
              </li>
            ))}
          </ul>
        </>
      ) : null}
    </>
  );
}

export function FolderSection({
  link,
  localChanges,
  editors,
  missing,
  act,
  onUnlink,
}: {
  link: ProjectLinkView;
  localChanges: string;
  editors: { vscode: boolean; cursor: boolean };
  missing: boolean;
  act: Act;
  onUnlink: () => void;
}) {
  return (
    <section className="ev-section" aria-labelledby="pp-folder-h">
      <h2 className="section-label" id="pp-folder-h">
        Folder
      </h2>
      <dl className="ev-kv">
        <dt>Location</dt>
        <dd className="mono">{link.folder}</dd>
        <dt>Connected repository</dt>
        <dd className={link.remote ? "mono" : undefined}>
          {link.remote ? remoteWithoutUserinfo(link.remote) : "No git remote found in .git/config"}
        </dd>
        <dt>Local changes</dt>
        <dd>{localChanges}</dd>
        <dt>Connected</dt>
        <dd>{formatDateTime(link.linkedAt)}</dd>
      </dl>
      <div className="row">
        {editors.vscode ? (
          <button type="button" className="btn sm ghost" onClick={() => act(projectsApi.openFolder(link.id, "vscode"))}>
            Open in VS Code
          </button>
        ) : null}
        {editors.cursor ? (
          <button type="button" className="btn sm ghost" onClick={() => act(projectsApi.openFolder(link.id, "cursor"))}>
            Open in Cursor
          </button>
        ) : null}
        <button type="button" className="btn sm ghost" disabled={missing} onClick={() => act(projectsApi.openFolder(link.id, "folder"))}>
          <Icon name="folder" /> Show folder
        </button>
        <button type="button" className="btn sm danger-ghost" onClick={onUnlink}>
          Unlink
        </button>
      </div>
    </section>
  );
}

export function RevisionSection({
  current,
  uploadRecord,
  baseline,
  serverUnknown,
  act,
}: {
  current: Snapshot | null;
  uploadRecord: { projectId?: string } | null | undefined;
  baseline: Baseline | null | undefined;
  serverUnknown: boolean;
  act: Act;
}) {
  return (
    <section className="ev-section" aria-labelledby="pp-rev-h">
      <h2 className="section-label" id="pp-rev-h">
        Analyzed revision
      </h2>
      {current ? (
        <>
          <dl className="ev-kv">
            <dt>Revision</dt>
            <dd>
              <span className="mono ev-break">{current.commitSha}</span>{" "}
              <span className="muted">
                {current.sourceKind === "upload"
                  ? "Content hash of the uploaded files"
                  : `Git commit${current.revisionRef ? ` on ${current.revisionRef}` : ""}`}
              </span>
            </dd>
            {uploadRecord ? (
              <>
                <dt>Git when uploaded</dt>
                <dd>
                  {(() => {
                    const g = ((uploadRecord as { git?: GitRecord }).git ?? baseline?.git ?? null) as GitRecord | null;
                    const d = dirtyLine(g);
                    return `${gitLabel(g)}${d ? ` · ${d}` : ""}`;
                  })()}
                </dd>
                <dt>Content digest</dt>
                <dd className="mono ev-break">{(uploadRecord as { digest?: string }).digest}</dd>
              </>
            ) : null}
            <dt>Analyzed</dt>
            <dd>{formatDateTime(current.analyzedAt)}</dd>
            <dt>Analysis</dt>
            <dd>
              <StatusPill tone={current.status === "failed" ? "error" : current.analysisStatus === "partial" ? "attention" : "success"}>
                {current.status === "failed" ? "Failed" : current.analysisStatus === "partial" ? "Partly analyzed" : "Complete"}
              </StatusPill>{" "}
              {current.coverage?.analyzedFiles ?? 0} of {current.coverage?.totalFiles ?? 0} files analyzed · {current.findings ?? 0} findings
            </dd>
          </dl>
          <div className="row">
            <button type="button" className="btn sm ghost" onClick={() => act(projectsApi.openWeb("share"))}>
              Choose what to share
            </button>
            <button type="button" className="btn sm ghost" onClick={() => act(projectsApi.openWeb("project", current.id))}>
              Open on {WEBSITE}
            </button>
          </div>
        </>
      ) : (
        <p className="muted">
          {serverUnknown
            ? "Analysis status is unavailable until Varnex can be reached."
            : "Not analyzed yet. Nothing from this folder is on Varnex."}
        </p>
      )}
    </section>
  );
}

export function SentEvidenceSection({ link, baseline }: { link: ProjectLinkView; baseline: Baseline }) {
  return (
    <section className="ev-section" aria-labelledby="pp-sent-h">
      <h2 className="section-label" id="pp-sent-h">
        Evidence sent in the last upload
      </h2>
      <p className="muted">{categoryLine(baseline.files ?? [])}</p>
      <details>
        <summary>Included ({(baseline.files ?? []).length} files)</summary>
        <ul>
          {(baseline.files ?? []).map((f) => (
            <li key={f.path}>
              <span className="mono">{f.path}</span> <span className="muted">{formatBytes(f.size)}</span>
            </li>
          ))}
        </ul>
      </details>
      <details>
        <summary>Left out ({baseline.skippedTotal ?? (baseline.skipped ?? []).length})</summary>
        {groupSkipped(baseline.skipped ?? []).map(([reason, list]) => (
          <div key={reason}>
            <p className="strong">
              {SKIP_LABELS[reason] ?? reason} <span className="muted">{list.length}</span>
            </p>
            <ul>
              {list.map((s, i) => (
                <li key={s.path + i} className="mono">
                  {s.path}
                </li>
              ))}
            </ul>
          </div>
        ))}
        {link.exclusions?.length ? (
          <div>
            <p className="strong">Left out by you</p>
            <ul>
              {link.exclusions.map((x) => (
                <li key={x} className="mono">
                  {x}
                </li>
              ))}
            </ul>
          </div>
        ) : null}
      </details>
    </section>
  );
}
