// One project: what needs attention about it (a missing folder, an
// interrupted upload, changes since the last report), the user's own account
// of it and the review-and-analyze panel; its sections are ProjectSections.
import { useEffect, useState } from "react";
import { projectsApi, settingsApi, engApi } from "../../api/commands";
import { Dialog } from "../../components/Dialog";
import { Spinner } from "../../components/basics";
import { useLatestCall } from "../../components/useLatestLoad";
import { changeSummaryText, hasChanges, type ChangeSummary } from "../../lib/collect/manifest";
import { WEBSITE } from "../../lib/evidence/sessions";
import { relativeTime } from "../../lib/evidence/time";
import { formatError } from "../../api/errors";
import type { ProjectsData } from "../projectsData";
import { AboutProjectPanel } from "./AboutProjectPanel";
import { BackBar, Callout } from "./parts";
import { FolderSection, ProjectReportsPanel, RevisionSection, SentEvidenceSection } from "./ProjectSections";
import { ReviewPanel } from "./ReviewPanel";
import { useFolderCheck, type Baseline } from "./useFolderCheck";

export function ProjectPage({
  rowKey,
  data,
  onBack,
  onOpenReport,
}: {
  rowKey: string;
  data: ProjectsData;
  onBack: () => void;
  onOpenReport: (projectId: string, reportId?: string) => void;
}) {
  const row = data.rows.find((r) => r.key === rowKey) ?? null;
  const link = row?.link ?? null;
  const [baseline, setBaseline] = useState<Baseline | null | undefined>(undefined);
  const [editors, setEditors] = useState({ vscode: false, cursor: false });
  const [serverUrl, setServerUrl] = useState<string | null>(null);
  const [reviewing, setReviewing] = useState(false);
  const [actionError, setActionError] = useState<string | null>(null);
  const [unlinking, setUnlinking] = useState(false);
  const [unlinkBusy, setUnlinkBusy] = useState(false);

  const digest = link?.lastUpload?.digest;
  const linkId = link?.id;
  const baselineReads = useLatestCall();
  useEffect(() => {
    if (!linkId) return;
    const live = baselineReads.begin();
    setBaseline(undefined);
    projectsApi.baseline(linkId).then(
      (b) => live() && setBaseline((b ?? null) as Baseline | null),
      () => live() && setBaseline(null),
    );
    return baselineReads.end;
  }, [linkId, digest, baselineReads]);
  useEffect(() => {
    engApi.editors().then(
      (e) => setEditors({ vscode: !!(e as { vscode?: boolean })?.vscode, cursor: !!(e as { cursor?: boolean })?.cursor }),
      () => {},
    );
    settingsApi.info().then(
      (i) => setServerUrl(i?.serverUrl ?? null),
      () => {},
    );
  }, []);

  const { check, recheck } = useFolderCheck(reviewing ? null : link, baseline, () => void data.reload());

  if (!row) {
    return (
      <div className="page">
        <BackBar label="Projects" onBack={onBack} />
        {data.loading ? (
          <p className="muted" role="status">
            Loading the project…
          </p>
        ) : (
          <div className="ev-error-block">
            <h1 className="page-title">This project is no longer listed</h1>
            <p>It may have been unlinked on this computer or removed on {WEBSITE}</p>
            <button type="button" className="btn ghost" onClick={onBack}>
              Back to projects
            </button>
          </div>
        )}
      </div>
    );
  }

  const act = (p: Promise<unknown>, then?: () => void) => {
    setActionError(null);
    p.then(then, (e) => setActionError(formatError(e)));
  };
  const current = row.current;
  const missing = !!link && link.folderExists === false;
  const checked = check.kind === "done" ? check : null;
  let changed: { changes: ChangeSummary | null } | null = null;
  if (checked && link?.lastUpload) {
    if (checked.changes) changed = hasChanges(checked.changes) ? { changes: checked.changes } : null;
    else if (checked.digest !== link.lastUpload.digest) changed = { changes: null };
  }
  const uploadRecord = current
    ? [link?.lastUpload, ...(link?.history ?? [])].find((u) => u?.projectId === current.id)
    : undefined;
  const localChanges = !link?.lastUpload
    ? "Not analyzed yet"
    : check.kind === "checking"
      ? "Checking…"
      : checked
        ? changed
          ? changed.changes
            ? changeSummaryText(changed.changes)
            : "Changed (file list not cached)"
          : "No file changes"
        : "Not checked yet";

  return (
    <div className="page ev-project">
      <BackBar label="Projects" onBack={onBack}>
        {link ? (
          check.kind === "checking" ? (
            <span className="row muted ev-folder-check">
              <Spinner /> Checking for changes…
            </span>
          ) : checked ? (
            <span className="muted">Checked {relativeTime(new Date(checked.at).toISOString())}</span>
          ) : null
        ) : null}
      </BackBar>
      <header className="page-head">
        <div>
          <h1 className="page-title">{row.name}</h1>
          <p className={link ? "page-sub mono" : "page-sub"}>
            {link
              ? link.folder
              : row.source === "github"
                ? `GitHub · ${current?.repoFullName ?? ""}`
                : "Uploaded folder, not connected on this computer"}
          </p>
        </div>
        {link ? (
          <button type="button" className="btn" disabled={reviewing || missing} onClick={() => setReviewing(true)}>
            {link.lastUpload ? "Analyze this revision" : "Review and analyze"}
          </button>
        ) : current ? (
          <button type="button" className="btn ghost" onClick={() => act(projectsApi.openWeb("project", current.id))}>
            Open on {WEBSITE}
          </button>
        ) : null}
      </header>
      {actionError ? <Callout title="That did not work">{actionError}</Callout> : null}
      {missing ? (
        <Callout title={`The connected folder is not at ${link!.folder} any more.`}>
          <p>Move it back, or unlink it and connect the new location. Analyzed versions stay on Varnex.</p>
          <div className="row">
            <button type="button" className="btn sm ghost" onClick={() => void data.reload()}>
              Check again
            </button>
            <button type="button" className="btn sm ghost" onClick={() => setUnlinking(true)}>
              Unlink folder
            </button>
          </div>
        </Callout>
      ) : null}
      {link?.pending?.error && !reviewing ? (
        <Callout title="The last upload was interrupted">
          <p>{link.pending.error}</p>
          <p>
            Started {relativeTime(link.pending.startedAt)}. Retrying re-reads the folder so you can review it again; saving the same files
            twice never creates a duplicate.
          </p>
          <div className="row">
            <button type="button" className="btn sm" onClick={() => setReviewing(true)}>
              Review and retry
            </button>
            <button type="button" className="btn sm ghost" onClick={() => act(projectsApi.clearPending(link.id), () => void data.reload())}>
              Dismiss
            </button>
          </div>
        </Callout>
      ) : null}
      {changed && !reviewing ? (
        <div className="notice ev-callout" role="status">
          <p>Your project has changed since the last report. Review changes before analyzing again.</p>
          {changed.changes ? (
            <>
              <p>{changeSummaryText(changed.changes)}</p>
              <ul>
                {changed.changes.files.slice(0, 8).map((f) => (
                  <li key={f.path}>
                    {f.kind} <span className="mono">{f.path}</span>
                  </li>
                ))}
              </ul>
              {changed.changes.files.length > 8 ? <p>and {changed.changes.files.length - 8} more</p> : null}
            </>
          ) : (
            <p>The file list of the last upload is not cached on this computer any more, so only the content digest can be compared.</p>
          )}
          <button type="button" className="btn sm" onClick={() => setReviewing(true)}>
            Review changes
          </button>
        </div>
      ) : null}
      {check.kind === "error" && !reviewing ? (
        <Callout title="Could not check the folder for changes" action={{ label: "Check again", onClick: () => recheck() }}>
          <p>{check.message}</p>
        </Callout>
      ) : null}
      {reviewing && link ? (
        <ReviewPanel
          link={link}
          baseline={baseline ?? null}
          serverUrl={serverUrl}
          onClose={() => {
            setReviewing(false);
            void data.reload();
          }}
          onFinished={() => void data.reload()}
          onOpenReport={onOpenReport}
        />
      ) : (
        <>
          <section className="ev-section" aria-labelledby="pp-about-h">
            <h2 className="section-label" id="pp-about-h">
              About this project
            </h2>
            {current ? (
              <AboutProjectPanel key={current.id} projectId={current.id} />
            ) : (
              <p className="muted">After the first analysis you can describe the project and your part in it here.</p>
            )}
          </section>
          {link ? (
            <FolderSection
              link={link}
              localChanges={localChanges}
              editors={editors}
              missing={missing}
              act={act}
              onUnlink={() => setUnlinking(true)}
            />
          ) : null}
          <RevisionSection current={current} uploadRecord={uploadRecord} baseline={baseline} serverUnknown={data.server === null} act={act} />
          {link && baseline ? <SentEvidenceSection link={link} baseline={baseline} /> : null}
          <section className="ev-section" aria-labelledby="pp-rep-h">
            <h2 className="section-label" id="pp-rep-h">
              Reports
            </h2>
            <ProjectReportsPanel row={row} onOpenReport={onOpenReport} />
          </section>
        </>
      )}
      {unlinking && link ? (
        <Dialog
          title="Unlink this folder?"
          onClose={() => !unlinkBusy && setUnlinking(false)}
          actions={[
            { label: "Keep", kind: "ghost", onClick: () => setUnlinking(false), disabled: unlinkBusy, autoFocus: true },
            {
              label: "Unlink",
              kind: "danger",
              disabled: unlinkBusy,
              onClick: async () => {
                setUnlinkBusy(true);
                try {
                  await projectsApi.unlink(link.id);
                  await data.reload();
                  onBack();
                } catch (e) {
                  setActionError(formatError(e));
                  setUnlinking(false);
                } finally {
                  setUnlinkBusy(false);
                }
              },
            },
          ]}
        >
          <p>
            Varnex forgets {link.folder} on this computer. The folder itself is not touched, and analyzed versions and reports stay on
            Varnex.
          </p>
        </Dialog>
      ) : null}
    </div>
  );
}
