// A Builder Report: findings by capability with their evidence, limits, the
// user's own statement, versions and comparisons.
import { type ReactNode, useEffect, useEffectEvent, useMemo, useState } from "react";
import { reportsApi } from "../../api/commands";
import { EmptyState, Skeleton, StatusPill, type StatusTone } from "../../components/basics";
import { Icon } from "../../components/Icon";
import { useOnline } from "../../components/useOnline";
import { errorCode, formatError } from "../../lib/errors";
import { findingForCitation, starterQuestions, type AskExchange, type Citation } from "../../lib/evidence/questions";
import {
  compareSummary,
  defaultCompareTarget,
  locationText,
  type BuilderReport,
  type ReportComparison,
  type ReportFinding,
} from "../../lib/evidence/report";
import { plural } from "../../lib/evidence/time";
import { AskPanel } from "./AskPanel";
import { EvidencePanel } from "./EvidencePanel";
import { BackBar, Callout } from "./parts";
import { SplitPane } from "./SplitPane";
import { useLatestLoad } from "../../components/useLatestLoad";

const dateTime = (when: string | undefined) => {
  const d = when ? new Date(when) : null;
  return d && Number.isFinite(d.getTime())
    ? d.toLocaleString(undefined, { year: "numeric", month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" })
    : "";
};
const sha7 = (s: string | undefined) => (s ?? "").slice(0, 7);

/** The error block of a report that did not load: missing, failed or offline. */
export function ReportError({
  missing,
  message,
  missingText,
  online,
  onRetry,
  onBack,
}: {
  missing: boolean;
  message: string;
  missingText: string;
  online: boolean;
  onRetry: () => void;
  onBack: () => void;
}) {
  const title = missing ? "Report not found" : online ? "The report did not load" : "You are offline";
  const text = missing ? missingText : online ? message : "Reports are read from Varnex. Reconnect and try again.";
  return (
    <div className="page">
      <BackBar onBack={onBack} />
      <div className="ev-error-block" role="alert">
        {!missing && !online ? <Icon name="wifi-off" /> : null}
        <h1 className="page-title">{title}</h1>
        <p>{text}</p>
        <div className="row">
          {!missing ? (
            <button type="button" className="btn" onClick={onRetry}>
              Try again
            </button>
          ) : null}
          <button type="button" className="btn ghost" onClick={onBack}>
            Back
          </button>
        </div>
      </div>
    </div>
  );
}

export function ReportLoading({ onBack }: { onBack: () => void }) {
  return (
    <div className="page">
      <BackBar onBack={onBack} />
      <div className="ev-placeholder" role="status" aria-label="Loading report">
        <Skeleton height={32} width="50%" />
        <Skeleton height={120} />
        <Skeleton height={120} />
      </div>
    </div>
  );
}

const REQ_TONE: Record<string, StatusTone> = { supports: "success", contradicted: "attention", insufficient_evidence: "muted" };

const NOT_IN_PASSPORT = { code: "not_found", message: "This report is not in your Engineering Passport." };

export function ReportPage({ id, onBack }: { id: string; onBack: () => void }) {
  const online = useOnline();
  const [shown, setShown] = useState(id);
  const [selected, setSelected] = useState<{ finding: ReportFinding; fromAnswers: boolean } | null>(null);
  const [asking, setAsking] = useState(false);
  const [exchanges, setExchanges] = useState<AskExchange[]>([]);
  const [webError, setWebError] = useState<string | null>(null);
  const [target, setTarget] = useState<string | null>(null);
  const [comparing, setComparing] = useState(false);
  const [comparison, setComparison] = useState<{ ok: ReportComparison } | { error: string } | null>(null);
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
  const versionKey = versions.map((v) => v.id).join(",");
  // Compared by their ids: a reload with the same versions keeps the choice.
  const resetCompare = useEffectEvent(() => {
    setTarget(defaultCompareTarget(versions, shown));
    setComparison(null);
  });
  useEffect(() => {
    resetCompare();
  }, [shown, versionKey]);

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
  const compare = async () => {
    if (!target) return;
    setComparing(true);
    try {
      const c = (await reportsApi.compare(shown, target)) as ReportComparison | null;
      setComparison(c ? { ok: c } : { error: "These two analyses are not versions of the same repository." });
    } catch (e) {
      setComparison({ error: formatError(e) });
    } finally {
      setComparing(false);
    }
  };
  const cmpFinding = (f: ReportFinding, belongs: boolean) => (
    <li key={f.id}>
      <span>{f.claim}</span> <span className="muted">{f.areaLabel}</span>{" "}
      {belongs && byId.has(f.id) ? (
        <button type="button" className="btn link mono" onClick={() => open(byId.get(f.id)!)}>
          {locationText(f)}
        </button>
      ) : (
        <span className="mono">{locationText(f)}</span>
      )}
    </li>
  );

  const sorted = [...versions].sort((a, b) => (Date.parse(b.analyzedAt ?? "") || 0) - (Date.parse(a.analyzedAt ?? "") || 0));
  const others = sorted.filter((v) => v.id !== shown);
  const latestId = p.latestId ?? sorted[0]?.id;
  const reqs = (r.requirements ?? []).filter((q) => q.coverage !== "not_assessed");
  const reported = r.execution?.reported ?? [];
  const execNotes = r.execution?.notes ?? [];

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

      <section className="ev-section" aria-labelledby="rp-est">
        <h2 className="section-label" id="rp-est">
          What this report establishes
        </h2>
        {r.overview?.length ? r.overview.map((t, i) => <p key={i}>{t}</p>) : <p>{findings.length} findings from reading the code.</p>}
        {p.coverageLine ? <p className="muted">{p.coverageLine}</p> : null}
        <p className="muted">
          Every finding below was inspected by Varnex from the stored snapshot. Results here are fixed; your notes sit beside
          findings, labelled as yours, and never change them.
        </p>
      </section>

      <section className="ev-section" aria-labelledby="rp-find">
        <h2 className="section-label" id="rp-find">
          Findings by capability
        </h2>
        {!r.groups?.length ? (
          <p className="muted">The analysis made no findings in this snapshot. See what was not evaluated below.</p>
        ) : (
          r.groups.map((g) => (
            <div key={g.key} className="ev-group">
              <h3 className="ev-group-title">
                {g.label} <span className="muted">{g.findingIds.length}</span>
              </h3>
              <ul className="ev-findings">
                {g.findingIds.map((fid) => {
                  const f = byId.get(fid);
                  if (!f) return null;
                  const n = noteCount(f);
                  const isSel = selected?.finding.id === f.id;
                  return (
                    <li key={fid}>
                      <button type="button" className={isSel ? "ev-finding selected" : "ev-finding"} aria-pressed={isSel} onClick={() => open(f)}>
                        <span>{f.claim}</span>
                        <span className="mono muted">{locationText(f)}</span>
                        <span className="row">
                          {f.methodLabel ? <span className="tag">{f.methodLabel}</span> : null}
                          {f.status === "narrowed" ? <span className="tag tag-attention">Narrowed</span> : null}
                          {n === 1 ? <span className="tag">Your note</span> : n > 1 ? <span className="tag">{n} notes</span> : null}
                        </span>
                      </button>
                    </li>
                  );
                })}
              </ul>
            </div>
          ))
        )}
      </section>

      <section className="ev-section" aria-labelledby="rp-ne">
        <h2 className="section-label" id="rp-ne">
          Not evaluated
        </h2>
        <ul>
          {(r.notEvaluated ?? []).map((t) => (
            <li key={t}>{t}</li>
          ))}
        </ul>
      </section>

      {r.limitations?.length || execNotes.length || reported.length ? (
        <section className="ev-section" aria-labelledby="rp-lim">
          <h2 className="section-label" id="rp-lim">
            Limits of this report
          </h2>
          <ul>
            {[...(r.limitations ?? []), ...execNotes].map((t) => (
              <li key={t}>{t}</li>
            ))}
          </ul>
          {reported.length ? (
            <>
              <h3 className="ev-group-title">Results you reported</h3>
              <p className="muted">
                Reported by you. Varnex did not run these, so they are shown as your account, not as verified results.
              </p>
              <ul>
                {reported.map((x) => (
                  <li key={x.id}>
                    <span className="tag tag-attention">Reported by you</span> {x.summary}{" "}
                    <span className="muted">
                      via {x.via}
                      {dateTime(x.at) ? ` · ${dateTime(x.at)}` : ""}
                    </span>
                  </li>
                ))}
              </ul>
            </>
          ) : null}
        </section>
      ) : null}

      <section className="ev-section" aria-labelledby="rp-contrib">
        <h2 className="section-label" id="rp-contrib">
          Your contribution
        </h2>
        {r.contribution?.stated ? (
          <div className="ev-card">
            <p className="strong">
              Engineer statement <span className="muted">· your account, not verified by Varnex</span>
            </p>
            <p className="muted">
              {r.contribution.relationship} · {r.contribution.collaboration}
            </p>
            <dl className="ev-kv">
              {(r.contribution.lines ?? []).map((l) => (
                <div key={l.label}>
                  <dt>{l.label}</dt>
                  <dd>{l.text}</dd>
                </div>
              ))}
            </dl>
          </div>
        ) : (
          <p className="muted">
            Not stated. The report shows what the code contains; it cannot show which parts you wrote. Your statement is shown
            labelled as yours.
          </p>
        )}
        {r.decisions?.length ? (
          <>
            <h3 className="ev-group-title">Decisions you recorded</h3>
            <ul>
              {r.decisions.map((d) => (
                <li key={d.id}>
                  <span className="strong">{d.title}</span> {d.choice}
                </li>
              ))}
            </ul>
          </>
        ) : null}
      </section>

      {reqs.length ? (
        <section className="ev-section" aria-labelledby="rp-req">
          <h2 className="section-label" id="rp-req">
            Against role requirements
          </h2>
          <ul className="ev-sublist">
            {reqs.map((q) => (
              <li key={q.id}>
                <p className="row">
                  <span className="strong">{q.label}</span>
                  <StatusPill tone={REQ_TONE[q.coverage ?? ""] ?? "neutral"}>{q.coverageLabel}</StatusPill>
                </p>
                <p className="muted">{q.role}</p>
                <p>{q.why}</p>
                {q.coverage !== "supports" ? <p className="muted">What would count: {q.whatWouldCount}</p> : null}
              </li>
            ))}
          </ul>
        </section>
      ) : null}

      {r.nextSteps?.length ? (
        <section className="ev-section" aria-labelledby="rp-next">
          <h2 className="section-label" id="rp-next">
            What to improve next
          </h2>
          <p className="muted">Only items this report has evidence for. None of them is a judgment of ability.</p>
          <ul className="ev-sublist">
            {r.nextSteps.map((s) => {
              const a = s.action;
              return (
                <li key={s.id}>
                  <p className="strong">{s.title}</p>
                  <p>{s.observation}</p>
                  <p>{s.nextStep}</p>
                  {s.evidenceIds?.length ? (
                    <p className="muted">
                      Based on{" "}
                      {s.evidenceIds.map((eid) =>
                        byId.has(eid) ? (
                          <button key={eid} type="button" className="btn link mono" onClick={() => open(byId.get(eid)!)}>
                            {locationText(byId.get(eid)!)}
                          </button>
                        ) : null,
                      )}
                    </p>
                  ) : null}
                  {s.limit ? <p className="muted">{s.limit}</p> : null}
                  {a?.kind === "open_finding" && a.findingId && byId.has(a.findingId) ? (
                    <button type="button" className="btn sm ghost" onClick={() => open(byId.get(a.findingId!)!)}>
                      {a.label}
                    </button>
                  ) : a?.kind === "add_statement" ? (
                    <button type="button" className="btn sm ghost" disabled={!online} onClick={() => openWeb("project", projectId)}>
                      {a.label} on the web
                    </button>
                  ) : a?.kind === "measure" ? (
                    <>
                      <button
                        type="button"
                        className="btn sm ghost"
                        aria-expanded={expanded === s.id}
                        onClick={() => setExpanded((x) => (x === s.id ? null : s.id))}
                      >
                        {expanded === s.id ? "Hide" : a.label}
                      </button>
                      {expanded === s.id ? <p>{a.detail}</p> : null}
                    </>
                  ) : null}
                </li>
              );
            })}
          </ul>
        </section>
      ) : null}

      <section className="ev-section" aria-labelledby="rp-ver">
        <h2 className="section-label" id="rp-ver">
          Version history
        </h2>
        <ul className="ev-list">
          {sorted.map((v) => (
            <li key={v.id} className="ev-item">
              <div className="ev-item-text">
                <span className="mono">{sha7(v.commitSha)}</span>
                <span className="muted">
                  {dateTime(v.analyzedAt)} · {plural(v.findings ?? 0, "finding")}
                  {v.id === latestId ? " · latest" : ""}
                </span>
              </div>
              <button type="button" className="btn sm ghost" disabled={v.id === shown} onClick={() => setShown(v.id)}>
                {v.id === shown ? "Open now" : "Open this version"}
              </button>
            </li>
          ))}
        </ul>
        {others.length === 0 ? (
          <p className="muted">This is the only analysed version. Analyse the project again after changes to compare versions.</p>
        ) : (
          <div className="row mt-2">
            <label className="row">
              <span>Compare this version with</span>
              <select className="input" value={target ?? ""} onChange={(e) => setTarget(e.target.value || null)}>
                {others.map((v) => (
                  <option key={v.id} value={v.id}>
                    {sha7(v.commitSha)} · {dateTime(v.analyzedAt)}
                  </option>
                ))}
              </select>
            </label>
            <button type="button" className="btn sm" disabled={!target || !online || comparing} onClick={() => void compare()}>
              {comparing ? "Comparing…" : "Compare"}
            </button>
          </div>
        )}
        {comparing ? (
          <div role="status" aria-label="Comparing versions">
            <Skeleton height={60} />
          </div>
        ) : comparison && "error" in comparison ? (
          <Callout title="Could not compare these versions" action={{ label: "Try again", onClick: () => void compare(), disabled: !online }}>
            <p>{comparison.error}</p>
          </Callout>
        ) : comparison ? (
          (() => {
            const c = comparison.ok;
            const showsTarget = c.target?.id === shown;
            return (
              <div className="ev-compare">
                <p>
                  From {sha7(c.base?.commitSha)} ({dateTime(c.base?.analyzedAt)}) to {sha7(c.target?.commitSha)} (
                  {dateTime(c.target?.analyzedAt)}): {compareSummary(c)}
                </p>
                {c.added?.length ? (
                  <>
                    <h3 className="ev-group-title">New in the later version</h3>
                    <ul>{c.added.map((f) => cmpFinding(f, showsTarget))}</ul>
                  </>
                ) : null}
                {c.removed?.length ? (
                  <>
                    <h3 className="ev-group-title">No longer found in the later version</h3>
                    <p className="muted">
                      A finding that is no longer found may have moved beyond what the analysis reads, or the code changed. It is
                      not a judgment.
                    </p>
                    <ul>{c.removed.map((f) => cmpFinding(f, c.base?.id === shown))}</ul>
                  </>
                ) : null}
                {c.changed?.length ? (
                  <>
                    <h3 className="ev-group-title">Moved or reworded</h3>
                    <ul>
                      {c.changed.map((ch) => (
                        <div key={ch.after.id}>
                          {cmpFinding(ch.after, showsTarget)}
                          {ch.before.claim !== ch.after.claim ? <p className="muted">Before: {ch.before.claim}</p> : null}
                          {locationText(ch.before) !== locationText(ch.after) ? (
                            <p className="muted">Before: {locationText(ch.before)}</p>
                          ) : null}
                        </div>
                      ))}
                    </ul>
                  </>
                ) : null}
              </div>
            );
          })()
        ) : null}
      </section>

      <section className="ev-section" aria-labelledby="rp-share">
        <h2 className="section-label" id="rp-share">
          Sharing
        </h2>
        <p className="muted">
          Employers see this report only when you share it from your Engineering Passport, with your notes beside the findings
          they concern.
        </p>
        <button type="button" className="btn sm ghost" disabled={!online} onClick={() => openWeb("profile_preview")}>
          Preview your shareable profile
        </button>
      </section>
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
