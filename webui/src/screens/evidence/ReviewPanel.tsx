// Review what will be sent, then analyze: the folder collected in the page,
// every file left out with its reason, and the two checked sends.
import { useCallback, useEffect, useEffectEvent, useRef, useState } from "react";
import { collectApi, projectsApi } from "../../api/commands";
import type { ProjectLinkView } from "../../api/types";
import { Icon } from "../../components/Icon";
import { Skeleton, Spinner } from "../../components/basics";
import { useOnline } from "../../components/useOnline";
import { collectProject, type CollectionResult } from "../../lib/collect/collect";
import { changeSummaryText, hasChanges, summarizeChanges } from "../../lib/collect/manifest";
import { SKIP_LABELS } from "../../lib/collect/labels";
import { analyzeCollection, STEPS, type AnalyzeApi, type AnalyzeResult, type Step, type UploadReply } from "../../lib/evidence/analyze";
import { CATEGORIES, dirtyLine, fileCategory, gitLabel, type GitRecord } from "../../lib/evidence/projectPage";
import { WEBSITE } from "../../lib/evidence/sessions";
import { formatError } from "../../api/errors";
import { formatBytes } from "../../lib/format";
import type { Baseline } from "./useFolderCheck";
import { IncludedFiles } from "./IncludedFiles";

type Phase =
  | { kind: "collecting" }
  | { kind: "collect_error"; message: string }
  | { kind: "ready"; c: CollectionResult }
  | { kind: "analyzing"; c: CollectionResult; step: Step }
  | { kind: "done"; c: CollectionResult; result: Extract<AnalyzeResult, { ok: true }> }
  | { kind: "failed"; c: CollectionResult; result: Extract<AnalyzeResult, { ok: false }> };

const UPLOAD: AnalyzeApi = {
  preview: (l, n, m) => projectsApi.uploadPreview(l, n, m) as Promise<UploadReply>,
  save: (l, n, m, h) => projectsApi.uploadSave(l, n, m, h) as Promise<UploadReply>,
  reportVersions: projectsApi.reportVersions,
};

export function categoryLine(files: { path: string; size: number }[]): string {
  return CATEGORIES.map(([id, label]) => {
    const of = files.filter((f) => fileCategory(f.path) === id);
    return of.length ? `${of.length} ${label.toLowerCase()} (${formatBytes(of.reduce((n, f) => n + f.size, 0))})` : null;
  })
    .filter(Boolean)
    .join(" · ");
}

export function groupSkipped(skipped: { path: string; reason: string; detail?: string }[]) {
  const groups = new Map<string, typeof skipped>();
  for (const s of skipped) {
    if (!groups.has(s.reason)) groups.set(s.reason, []);
    groups.get(s.reason)!.push(s);
  }
  return [...groups.entries()].sort((a, b) => b[1].length - a[1].length);
}

function StepsView({ current, failed, done }: { current: Step; failed: boolean; done: boolean }) {
  const at = STEPS.findIndex(([id]) => id === current);
  return (
    <ol className="ev-steps" aria-label="Analysis progress">
      {STEPS.map(([id, label], i) => {
        const state = done || i < at ? "done" : i === at ? (failed ? "failed" : "current") : "next";
        return (
          <li key={id} className={`ev-step ${state}`}>
            {state === "done" ? <Icon name="check" /> : state === "failed" ? <Icon name="x" /> : state === "current" ? <Spinner /> : <Icon name="circle" />}
            <span>
              {label}
              {state === "done" ? <span className="sr-only"> (done)</span> : state === "failed" ? <span className="sr-only"> (failed)</span> : null}
            </span>
          </li>
        );
      })}
    </ol>
  );
}

export function ReviewPanel({
  link,
  baseline,
  serverUrl,
  onClose,
  onFinished,
  onOpenReport,
}: {
  link: ProjectLinkView;
  baseline: Baseline | null;
  serverUrl: string | null;
  onClose: () => void;
  onFinished: () => void;
  onOpenReport: (projectId: string, reportId?: string) => void;
}) {
  const online = useOnline();
  const [phase, setPhase] = useState<Phase>({ kind: "collecting" });
  const [exclusions, setExclusions] = useState<string[]>(link.exclusions ?? []);
  const [inline, setInline] = useState<string | null>(null);
  const [name, setName] = useState(link.name);
  const [confirmed, setConfirmed] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const firstUpload = !link.lastUpload;

  const collect = useCallback(
    async (ex: string[]) => {
      setPhase({ kind: "collecting" });
      try {
        setPhase({ kind: "ready", c: await collectProject(link.id, ex, collectApi) });
      } catch (e) {
        setPhase({ kind: "collect_error", message: e instanceof Error ? e.message : formatError(e) });
      }
    },
    [link.id],
  );
  // Only on opening: later collections follow the edited exclusions.
  const collectOnOpen = useEffectEvent(() => void collect(link.exclusions ?? []));
  useEffect(() => {
    collectOnOpen();
  }, []);
  useEffect(() => {
    if (phase.kind === "analyzing" || phase.kind === "failed" || phase.kind === "done") box.current?.scrollIntoView?.({ block: "start" });
  }, [phase.kind]);

  const toggle = async (path: string) => {
    const next = exclusions.includes(path) ? exclusions.filter((x) => x !== path) : [...exclusions, path].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
    setInline(null);
    try {
      await projectsApi.setExclusions(link.id, next);
      setExclusions(next);
      await collect(next);
    } catch (e) {
      setInline(formatError(e));
    }
  };

  const analyze = async (c: CollectionResult) => {
    setInline(null);
    let useName = link.name;
    if (firstUpload && name.trim() !== link.name) {
      try {
        useName = (await projectsApi.rename(link.id, name.trim())).name;
      } catch (e) {
        setInline(formatError(e));
        return;
      }
    }
    setPhase({ kind: "analyzing", c, step: "check" });
    const result = await analyzeCollection(UPLOAD, link.id, useName, c.manifest, (step) =>
      setPhase({ kind: "analyzing", c, step }),
    );
    setPhase(result.ok ? { kind: "done", c, result } : { kind: "failed", c, result });
    onFinished();
  };

  const title = phase.kind === "done" ? "Analysis complete" : "Review what will be sent";
  if (phase.kind === "collecting") {
    return (
      <section className="ev-review" aria-busy="true" aria-label="Reading the project folder" ref={box}>
        <h2 className="section-label">{title}</h2>
        <p className="row muted">
          <Spinner /> Reading files in {link.folder}… Nothing leaves this computer while you review.
        </p>
        <Skeleton height={16} width="70%" />
        <Skeleton height={16} width="50%" />
      </section>
    );
  }
  if (phase.kind === "collect_error") {
    return (
      <section className="ev-review" ref={box}>
        <h2 className="section-label">{title}</h2>
        <div className="error" role="alert">
          <p className="strong">The folder could not be collected</p>
          <p>{phase.message}</p>
          <div className="row">
            <button type="button" className="btn sm ghost" onClick={() => void collect(exclusions)}>
              Try again
            </button>
            <button type="button" className="btn sm ghost" onClick={onClose}>
              Close
            </button>
          </div>
        </div>
      </section>
    );
  }

  const c = phase.c;
  const m = c.manifest;
  const busy = phase.kind === "analyzing";
  const locked = busy || phase.kind === "done";
  const total = m.files.reduce((n, f) => n + f.size, 0);
  const git = m.git as GitRecord | null;
  const dirty = dirtyLine(git);
  const changes = baseline?.files ? summarizeChanges(baseline.files, m.files) : null;
  const needsConfirm = c.overrides.length > 0 && !confirmed;
  const destination = serverUrl || "Varnex";

  return (
    <section className="ev-review" ref={box} aria-labelledby="review-title">
      <div className="row">
        <h2 className="section-label" id="review-title">
          {title}
        </h2>
        <span className="spacer" />
        {phase.kind !== "analyzing" && phase.kind !== "done" ? (
          <button type="button" className="btn sm ghost" onClick={onClose}>
            Cancel
          </button>
        ) : null}
      </div>
      {phase.kind === "analyzing" || phase.kind === "failed" || phase.kind === "done" ? (
        <StepsView
          current={phase.kind === "analyzing" ? phase.step : phase.kind === "failed" ? phase.result.step : "report"}
          failed={phase.kind === "failed"}
          done={phase.kind === "done"}
        />
      ) : null}
      {phase.kind === "failed" ? (
        <div className="error" role="alert">
          <p className="strong">
            {phase.result.step === "report"
              ? "Saved, but the report could not be confirmed"
              : phase.result.reviewAgain
                ? "The files changed after you reviewed them"
                : "The analysis did not finish"}
          </p>
          <p>
            {phase.result.message}
            {phase.result.path ? ` (${phase.result.path})` : ""}
          </p>
          <p>
            {phase.result.step === "report"
              ? `The version is stored. Open the report on ${WEBSITE} or check again.`
              : "Nothing was saved. Retrying sends the same reviewed files and cannot create a duplicate."}
          </p>
          <div className="row">
            {phase.result.reviewAgain ? (
              <button type="button" className="btn sm" onClick={() => void collect(exclusions)}>
                Review again
              </button>
            ) : phase.result.step === "report" && phase.result.projectId ? (
              <button type="button" className="btn sm" onClick={() => onOpenReport(phase.result.projectId!)}>
                Open report
              </button>
            ) : (
              <button type="button" className="btn sm" disabled={!online} onClick={() => void analyze(c)}>
                Retry
              </button>
            )}
            <button type="button" className="btn sm ghost" onClick={onClose}>
              Close
            </button>
          </div>
        </div>
      ) : null}
      {phase.kind === "done" ? (
        <div className="notice" role="status">
          <p className="strong">{phase.result.reused ? "This exact version was already analyzed" : "Report ready"}</p>
          <p>
            Varnex confirmed digest {phase.result.serverDigest.slice(0, 7)} for the {m.files.length} files you reviewed.
            {phase.result.reused ? " The existing report still applies." : " Your report was stored before Varnex answered."}
          </p>
          <div className="row">
            <button type="button" className="btn sm" onClick={() => onOpenReport(phase.result.projectId, phase.result.reportId ?? undefined)}>
              Open report
            </button>
            <button type="button" className="btn sm ghost" onClick={onClose}>
              Back to project
            </button>
          </div>
        </div>
      ) : (
        <>
          <dl className="ev-kv">
            <dt>Files to send</dt>
            <dd>
              {m.files.length} files · {formatBytes(total)} before compression
            </dd>
            <dt>Destination</dt>
            <dd>{serverUrl || "Your Varnex server"}</dd>
            <dt>Git revision</dt>
            <dd>
              {gitLabel(git)}
              {dirty ? ` · ${dirty}` : ""}
            </dd>
            <dt>Content digest</dt>
            <dd className="mono ev-break">{m.digest.value}</dd>
            {changes ? (
              <>
                <dt>Since last upload</dt>
                <dd>{changeSummaryText(changes)}</dd>
              </>
            ) : null}
            <dt>Processed by</dt>
            <dd>Varnex's detectors, hosted on Vercel and stored in Supabase. Uploaded code is not sent to a model.</dd>
            <dt>Recorded as</dt>
            <dd>Submitted files. The folder and Git details are what this computer reports; Varnex cannot confirm them independently.</dd>
          </dl>
          {c.overrides.length ? (
            <div className="notice ev-overrides">
              <p>
                {c.overrides.length === 1 ? "1 file is" : `${c.overrides.length} files are`} included only because .varnexignore brings
                back what .gitignore leaves out
              </p>
              <ul className="mono">
                {c.overrides.slice(0, 50).map((p) => (
                  <li key={p}>{p}</li>
                ))}
              </ul>
              {c.overrides.length > 50 ? <p>and {c.overrides.length - 50} more</p> : null}
              <label className="checkbox-row">
                <input type="checkbox" checked={confirmed} disabled={busy} onChange={(e) => setConfirmed(e.target.checked)} />
                <span>I checked these files and they are meant to be shared</span>
              </label>
            </div>
          ) : null}
          {firstUpload ? (
            <label className="field">
              <span>Project name on Varnex</span>
              <input className="input" value={name} maxLength={80} disabled={busy} onChange={(e) => setName(e.target.value)} />
            </label>
          ) : null}
          <p className="muted">{categoryLine(m.files)}</p>
          {inline ? (
            <p className="ev-invalid" role="alert">
              {inline}
            </p>
          ) : null}
          <IncludedFiles files={m.files} locked={locked} onToggle={(path) => void toggle(path)} />
          {exclusions.length ? (
            <details open>
              <summary>Left out by you ({c.removed.length} files)</summary>
              <ul>
                {exclusions.map((x) => (
                  <li key={x} className="row">
                    <span className="mono">{x}</span>
                    <button type="button" className="btn sm quiet" disabled={locked} onClick={() => void toggle(x)}>
                      Put back
                    </button>
                  </li>
                ))}
              </ul>
            </details>
          ) : null}
          <details>
            <summary>Left out automatically ({c.skipped.length})</summary>
            {c.skipped.length === 0 ? (
              <p className="muted">Nothing was left out.</p>
            ) : (
              groupSkipped(c.skipped).map(([reason, list]) => (
                <div key={reason} className="ev-skipgroup">
                  <p className="strong">
                    {SKIP_LABELS[reason] ?? reason} <span className="muted">{list.length}</span>
                  </p>
                  <ul>
                    {list.slice(0, 50).map((s, i) => (
                      <li key={s.path + i}>
                        <span className="mono">{s.path}</span>
                        {s.detail ? <span className="muted"> {s.detail}</span> : null}
                      </li>
                    ))}
                  </ul>
                  {list.length > 50 ? <p className="muted">and {list.length - 50} more</p> : null}
                </div>
              ))
            )}
          </details>
          {changes && hasChanges(changes) ? (
            <details>
              <summary>Changes since the last upload ({changeSummaryText(changes)})</summary>
              <ul>
                {changes.files.slice(0, 200).map((f) => (
                  <li key={f.path}>
                    {f.kind} <span className="mono">{f.path}</span>
                  </li>
                ))}
              </ul>
            </details>
          ) : null}
          {phase.kind === "ready" ? (
            <>
              <p>
                Nothing has left this computer yet. Analyze sends these {m.files.length} files to {destination}, which checks them against
                this list before saving.
                {!online ? " Connect to the internet to analyze." : ""}
                {needsConfirm ? " Confirm the files brought back by .varnexignore first." : ""}
              </p>
              <button type="button" className="btn" disabled={!online || m.files.length === 0 || needsConfirm} onClick={() => void analyze(c)}>
                Analyze this revision
              </button>
            </>
          ) : null}
        </>
      )}
    </section>
  );
}
