// The report page of a submitted engineering task, built from the standard
// task's view, its released report and the drafts kept on this computer.
export type TaskTone = "ok" | "warn" | "neutral";

export interface TaskReport {
  kind: "authored" | "standard";
  attemptId: string;
  title: string;
  organization: string;
  submittedAt: string | null;
  status: string;
  late: boolean;
  receipt: { submissionId: string; archiveSha256: string } | null;
  released: { at: string | null; version: number | string | null } | null;
  statusNote: string;
  summary: string;
  publicChecks: { name: string; outcome: string }[];
  hiddenChecks: { passed: number; total: number } | null;
  criteria: { id: string; label: string; stateLabel: string; tone: TaskTone; explanation: string; limit: string }[];
  findings: { id: string; statement: string; basis: string; cites: string[] }[];
  improvements: { id: string; label: string; observation: string; nextStep: string; recheck: string; limit: string }[];
  handoff: { label: string; text: string }[];
  handoffSource: string;
  notAssessed: string[];
  limitations: string[];
}

type Obj = Record<string, unknown>;
const obj = (v: unknown): Obj => (typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Obj) : {});
const arr = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
const str = (v: unknown): string => (typeof v === "string" ? v : "");
const texts = (v: unknown): string[] => arr(v).filter((x): x is string => typeof x === "string");

const OUTCOMES: Record<string, string> = {
  passed: "Passed",
  failed: "Failed",
  error: "Errored",
  skipped: "Skipped",
  missing: "Did not run",
};
export const outcomeText = (o: string) => (Object.hasOwn(OUTCOMES, o) ? OUTCOMES[o]! : o.replaceAll("_", " "));

export function criterionTone(state: string): TaskTone {
  if (state === "met" || state === "demonstrated") return "ok";
  if (state === "not_met" || state === "concern_observed") return "warn";
  return "neutral";
}

export function citationText(c: unknown): string | null {
  const o = obj(c);
  switch (o.kind) {
    case "file": {
      const path = str(o.path);
      if (typeof o.lineStart !== "number") return path;
      const end = typeof o.lineEnd === "number" && o.lineEnd > o.lineStart ? `-${o.lineEnd}` : "";
      return `${path}:${o.lineStart}${end}`;
    }
    case "public_check":
      return `Public check: ${str(o.title)} (${outcomeText(str(o.outcome))})`;
    case "hidden_check":
      return `Evaluation check (${outcomeText(str(o.outcome))})`;
    case "handoff":
      return `Your handoff: ${str(o.field)}`;
    case "message":
      return "A team message";
    default:
      return null;
  }
}

export function buildStandardReport(attemptId: string, view: unknown, report: unknown, drafts: unknown): TaskReport {
  const v = obj(view);
  const attempt = obj(v.attempt);
  const scenario = obj(v.scenario);
  const r = report === null || report === undefined ? null : obj(report);
  const fields = obj(obj(drafts).fields);
  const handoff = arr(scenario.handoffPrompts)
    .map((p) => {
      const q = obj(p);
      return { label: str(q.label), text: str(obj(fields[str(q.field)]).body).trim() };
    })
    .filter((h) => h.text !== "");
  const status = str(attempt.status);
  const hidden = r ? obj(r.hiddenChecks) : {};
  return {
    kind: "standard",
    attemptId,
    title: str(scenario.title),
    organization: str(obj(v.role).organizationName),
    submittedAt: str(attempt.submittedAt) || null,
    status,
    late: false,
    receipt: null,
    released: r ? { at: str(r.releasedAt) || null, version: (r.version as number | string | undefined) ?? null } : null,
    statusNote: r
      ? "The employer released this report."
      : status === "submitted"
        ? "The employer has not released a report yet. Your submission is kept exactly as sent."
        : "Nothing has been submitted for this task yet.",
    summary: r ? str(r.summary) : "",
    publicChecks: r ? arr(r.publicChecks).map((c) => ({ name: str(obj(c).title), outcome: str(obj(c).outcome) })) : [],
    hiddenChecks:
      r && typeof hidden.total === "number" ? { passed: Number(hidden.passed) || 0, total: hidden.total } : null,
    criteria: r
      ? arr(r.criteria).map((c) => {
          const o = obj(c);
          return {
            id: str(o.id),
            label: str(o.label),
            stateLabel: str(o.state),
            tone: criterionTone(str(o.stateKey)),
            explanation: str(o.observed) || str(o.rationale),
            limit: str(o.notCovered),
          };
        })
      : [],
    findings: r
      ? arr(r.findings).map((f) => {
          const o = obj(f);
          return {
            id: str(o.id),
            statement: str(o.statement),
            basis: str(o.basis),
            cites: arr(o.citations).map(citationText).filter((t): t is string => t !== null),
          };
        })
      : [],
    improvements: r
      ? arr(r.improvements).map((i, n) => {
          const o = obj(i);
          return {
            id: str(o.criterionId) || String(n),
            label: str(o.label),
            observation: str(o.observation),
            nextStep: str(o.nextStep),
            recheck: str(o.recheck),
            limit: str(o.limit),
          };
        })
      : [],
    handoff,
    handoffSource: handoff.length ? "As saved on this computer" : "",
    notAssessed: r ? texts(r.notAssessed) : [],
    limitations: r ? texts(r.limitations) : [],
  };
}

export interface TaskReportLoads {
  openAttempt: (id: string) => Promise<unknown>;
  getReport: (id: string) => Promise<unknown>;
  localDrafts: (id: string) => Promise<unknown>;
}

/** The standard task's three loads, together; only the attempt view is required. */
export async function loadTaskReport(attemptId: string, loads: TaskReportLoads): Promise<TaskReport> {
  const [view, report, drafts] = await Promise.allSettled([
    loads.openAttempt(attemptId),
    loads.getReport(attemptId),
    loads.localDrafts(attemptId),
  ]);
  if (view.status === "rejected") throw view.reason;
  return buildStandardReport(
    attemptId,
    view.value,
    report.status === "fulfilled" ? report.value : null,
    drafts.status === "fulfilled" ? drafts.value : null,
  );
}
