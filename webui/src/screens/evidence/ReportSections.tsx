// The sections of a Builder Report, top to bottom: what it establishes, the
// findings by capability, what was not evaluated, its limits, the user's own
// statement, the role requirements, what to improve next and sharing.
import type { Dispatch, SetStateAction } from "react";
import { StatusPill, type StatusTone } from "../../components/basics";
import { locationText, type BuilderReport, type ReportFinding } from "../../lib/evidence/report";

export const dateTime = (when: string | undefined) => {
  const d = when ? new Date(when) : null;
  return d && Number.isFinite(d.getTime())
    ? d.toLocaleString(undefined, { year: "numeric", month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" })
    : "";
};
export const sha7 = (s: string | undefined) => (s ?? "").slice(0, 7);

const REQ_TONE: Record<string, StatusTone> = { supports: "success", contradicted: "attention", insufficient_evidence: "muted" };

export function ReportOverview({ r, findings }: { r: BuilderReport; findings: ReportFinding[] }) {
  const p = r.project ?? {};
  return (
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
  );
}

export function ReportFindings({
  r,
  byId,
  selectedId,
  noteCount,
  open,
}: {
  r: BuilderReport;
  byId: Map<string, ReportFinding>;
  selectedId: string | undefined;
  noteCount: (f: ReportFinding) => number;
  open: (f: ReportFinding) => void;
}) {
  return (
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
                const isSel = selectedId === f.id;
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
  );
}

export function ReportNotEvaluated({ r }: { r: BuilderReport }) {
  return (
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
  );
}

export function ReportLimits({ r }: { r: BuilderReport }) {
  const reported = r.execution?.reported ?? [];
  const execNotes = r.execution?.notes ?? [];
  if (!(r.limitations?.length || execNotes.length || reported.length)) return null;
  return (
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
  );
}

export function ReportContribution({ r }: { r: BuilderReport }) {
  return (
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
  );
}

export function ReportRequirements({ reqs }: { reqs: NonNullable<BuilderReport["requirements"]> }) {
  if (!reqs.length) return null;
  return (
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
  );
}

export function ReportNextSteps({
  r,
  byId,
  open,
  online,
  onAddStatement,
  expanded,
  setExpanded,
}: {
  r: BuilderReport;
  byId: Map<string, ReportFinding>;
  open: (f: ReportFinding) => void;
  online: boolean;
  onAddStatement: () => void;
  /** The step whose measure is shown, at most one. */
  expanded: string | null;
  setExpanded: Dispatch<SetStateAction<string | null>>;
}) {
  if (!r.nextSteps?.length) return null;
  return (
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
                <button type="button" className="btn sm ghost" disabled={!online} onClick={onAddStatement}>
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
  );
}

export function ReportSharing({ online, onPreviewProfile }: { online: boolean; onPreviewProfile: () => void }) {
  return (
    <section className="ev-section" aria-labelledby="rp-share">
      <h2 className="section-label" id="rp-share">
        Sharing
      </h2>
      <p className="muted">
        Employers see this report only when you share it from your Engineering Passport, with your notes beside the findings
        they concern.
      </p>
      <button type="button" className="btn sm ghost" disabled={!online} onClick={onPreviewProfile}>
        Preview your shareable profile
      </button>
    </section>
  );
}
