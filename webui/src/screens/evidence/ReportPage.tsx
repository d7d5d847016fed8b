// A Builder Report: findings by capability with their evidence, limits, the
// user's own statement, versions and comparisons. The page holds the report,
// the selection and the side panel; its sections are in ReportSections and
// ReportVersions.
import { type ReactNode, useEffect, useMemo, useState } from "react";
import { reportsApi } from "../../api/commands";
import { EmptyState } from "../../components/basics";
import { useOnline } from "../../components/useOnline";
import { errorCode, formatError } from "../../api/errors";
import { findingForCitation, starterQuestions, type AskExchange, type Citation } from "../../lib/evidence/questions";
import type { BuilderReport, ReportFinding } from "../../lib/evidence/report";
import { AskPanel } from "./AskPanel";
import { EvidencePanel } from "./EvidencePanel";
import { BackBar, Callout } from "./parts";
import {
  dateTime,
  ReportContribution,
  ReportFindings,
  ReportLimits,
  ReportNextSteps,
  ReportNotEvaluated,
  ReportOverview,
  ReportRequirements,
  ReportSharing,
  sha7,
} from "./ReportSections";
import { ReportError, ReportLoading } from "./ReportStates";
import { ReportVersions, useCompare } from "./ReportVersions";
import { SplitPane } from "./SplitPane";
import { useLatestLoad } from "../../components/useLatestLoad";

const NOT_IN_PASSPORT = { code: "not_found", message: "This report is not in your Engineering Passport." };

export function ReportPage({ id, onBack }: { id: string; onBack: () => void }) {
  const online = useOnline();
  const [shown, setShown] = useState(id);
  const [selected, setSelected] = useState<{ finding: ReportFinding; fromAnswers: boolean } | null>(null);
  const [asking, setAsking] = useState(false);
  const [exchanges, setExchanges] = useState<AskExchange[]>([]);
  const [webError, setWebError] = useState<string | null>(null);
  const [expanded, setExpanded] = useState<string | null>(null);

  useEffect(() => {
    setShown(id);
  }, [id]);

  // A quiet read (after a note changed) keeps the report shown when it fails
  // or finds nothing.
  const load = useLatestLoad(
    async (prev: BuilderReport | null, quiet = false): Promise<BuilderReport> => {
      try {
        const r = (await reportsApi.project(shown)) as BuilderReport | null;
        if (r) return r;
        if (quiet && prev) return prev;
        throw NOT_IN_PASSPORT;
      } catch (e) {
        if (quiet && prev) return prev;
        throw e;
      }
    },
    [shown],
  );
  const fetch = load.load;

  useEffect(() => {
    setSelected(null);
    setAsking(false);
    setExchanges([]);
  }, [shown]);

  const report = load.value;
  const versions = report?.versions ?? [];
  const compared = useCompare(shown, versions);

  const findings = useMemo(() => report?.findings ?? [], [report]);
  const byId = useMemo(() => new Map(findings.map((f) => [f.id, f])), [findings]);

  if (load.loading && !report) return <ReportLoading onBack={onBack} />;
  if (!report) {
    return (
      <ReportError
        missing={errorCode(load.cause) === "not_found"}
        message={load.error ?? ""}
        missingText="This report is not in your Engineering Passport. It may have been removed, or it belongs to another account."
        online={online}
        onRetry={() => void fetch(false)}
        onBack={onBack}
      />
    );
  }
  const r = report;
  const p = r.project ?? {};
  const projectId = p.id ?? shown;
  const notes = r.notes ?? [];
  const open = (f: ReportFinding, fromAnswers = false) => {
    setAsking(false);
    setSelected({ finding: f, fromAnswers });
  };
  const openCitation = (c: Citation) => {
    const f = findingForCitation(c, findings);
    if (f) open(f, true);
  };
  const noteCount = (f: ReportFinding) => notes.filter((n) => n.findingId === f.id && !n.withdrawnAt).length;
  const openWeb = (target: string, webId?: string) => {
    setWebError(null);
    reportsApi.openWeb(target, webId).catch((e) => setWebError(formatError(e)));
  };

  const sorted = [...versions].sort((a, b) => (Date.parse(b.analyzedAt ?? "") || 0) - (Date.parse(a.analyzedAt ?? "") || 0));
  const latestId = p.latestId ?? sorted[0]?.id;
  const reqs = (r.requirements ?? []).filter((q) => q.coverage !== "not_assessed");

  const main = (
    <div className="page ev-report">
      <BackBar onBack={onBack} />
      <header className="page-head">
        <div>
          <h1 className="page-title">{p.repoFullName}</h1>
          <p className="page-sub">
            Builder Report · revision {sha7(p.commitSha)}
            {p.revisionRef ? ` (${p.revisionRef})` : ""}
            {dateTime(p.analyzedAt) ? ` · analysed ${dateTime(p.analyzedAt)}` : ""} ·{" "}
            {p.sourceKind === "upload" ? "uploaded snapshot" : "GitHub snapshot"}
          </p>
        </div>
        <div className="row">
          <button
            type="button"
            className="btn ghost"
            aria-pressed={asking}
            onClick={() => {
              setSelected(null);
              setAsking((a) => !a);
            }}
          >
            Ask about this report
          </button>
          <button type="button" className="btn ghost" disabled={!online} onClick={() => openWeb("project", projectId)}>
            Open on the web
          </button>
        </div>
      </header>
      {webError ? <Callout>{webError}</Callout> : null}
      {p.isLatest === false ? (
        <div className="notice">
          <span>This is an older version of the report, kept exactly as it was analysed.</span>
          {p.latestId ? (
            <button type="button" className="btn sm ghost" onClick={() => setShown(p.latestId!)}>
              Open the latest version
            </button>
          ) : null}
        </div>
      ) : null}

      <ReportOverview r={r} findings={findings} />

      <ReportFindings r={r} byId={byId} selectedId={selected?.finding.id} noteCount={noteCount} open={open} />

      <ReportNotEvaluated r={r} />

      <ReportLimits r={r} />

      <ReportContribution r={r} />

      <ReportRequirements reqs={reqs} />

      <ReportNextSteps
        r={r}
        byId={byId}
        open={open}
        online={online}
        onAddStatement={() => openWeb("project", projectId)}
        expanded={expanded}
        setExpanded={setExpanded}
      />

      <ReportVersions
        sorted={sorted}
        shown={shown}
        latestId={latestId}
        online={online}
        compared={compared}
        byId={byId}
        open={open}
        onOpenVersion={setShown}
      />

      <ReportSharing online={online} onPreviewProfile={() => openWeb("profile_preview")} />
    </div>
  );

  const panel = selected ? (
    <EvidencePanel
      projectId={projectId}
      repo={p.repoFullName ?? ""}
      commitSha={p.commitSha ?? ""}
      finding={selected.finding}
      notes={notes}
      online={online}
      backLabel="Back to answers"
      onBack={
        selected.fromAnswers
          ? () => {
              setSelected(null);
              setAsking(true);
            }
          : undefined
      }
      onClose={() => setSelected(null)}
      onNotesChanged={() => void fetch(true)}
    />
  ) : asking ? (
    <AskPanel
      projectId={projectId}
      findings={findings}
      starters={starterQuestions(r.requirements ?? [])}
      exchanges={exchanges}
      setExchanges={setExchanges}
      online={online}
      onOpenCitation={openCitation}
      onClose={() => setAsking(false)}
    />
  ) : null;

  return <SplitPane main={main} panel={panel} panelLabel={selected ? "Evidence panel" : "Questions panel"} />;
}

export function ReportView({
  projectId,
  reportId,
  attemptId,
  onBack,
  taskReport,
}: {
  projectId?: string;
  reportId?: string;
  attemptId?: string;
  onBack: () => void;
  taskReport: (attemptId: string) => ReactNode;
}) {
  if (attemptId) return <>{taskReport(attemptId)}</>;
  const id = reportId || projectId;
  if (!id) {
    return (
      <div className="page">
        <EmptyState title="No report selected" body="Open a report from a project or a submitted task." action={{ label: "Back", onClick: onBack }} />
      </div>
    );
  }
  return <ReportPage key={id} id={id} onBack={onBack} />;
}
