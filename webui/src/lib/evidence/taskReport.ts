// The report page of a submitted engineering task, one shape for both kinds:
// an authored task's view, released report and sealed submission, or a
// standard task's view, released report and the drafts kept on this computer.
export type TaskTone = "ok" | "warn" | "neutral";

export interface TaskReport {
  kind: "authored" | "standard";
  attemptId: string;
  title: string;
  organization: string;
  submittedAt: string | null;
  status: string;
  submitted: boolean;
  late: boolean;
  receipt: { submissionId: string; archiveSha256: string } | null;
  released: { at: string | null; version: number | string | null } | null;
  statusNote: string;
  summary: string;
  outcomes: {
    id: string;
    text: string;
    stateLabel: string;
    tone: TaskTone;
    publicTests: { name: string; outcome: string }[];
    hidden: { passed: number; total: number } | null;
  }[];
  publicChecks: { name: string; outcome: string }[];
  hiddenChecks: { passed: number; total: number } | null;
  criteria: { id: string; label: string; stateLabel: string; tone: TaskTone; explanation: string; limit: string }[];
  findings: { id: string; statement: string; basis: string; cites: string[] }[];
  improvements: { id: string; label: string; observation: string; nextStep: string; recheck: string; limit: string }[];
  verified: { id: string; label: string; at: string | null; runner: string; result: string; failed: string[] }[];
  reported: { id: string; via: string; summary: string; at: string | null }[];
  handoff: { label: string; text: string }[];
  handoffSource: string;
  proves: string[];
  doesNotProve: string[];
  notAssessed: string[];
  limitations: string[];
  runner: string | null;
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

export function outcomeTone(o: string): TaskTone {
  if (o === "passed") return "ok";
  if (o === "failed" || o === "error" || o === "missing") return "warn";
  return "neutral";
}

const ACCEPTANCE: Record<string, { label: string; tone: TaskTone }> = {
  confirmed: { label: "Confirmed by tests", tone: "ok" },
  not_confirmed: { label: "Not confirmed", tone: "warn" },
  no_result: { label: "No test result", tone: "neutral" },
};
export const acceptanceState = (state: string) =>
  Object.hasOwn(ACCEPTANCE, state) ? ACCEPTANCE[state]! : { label: state.replaceAll("_", " "), tone: "neutral" as const };

const RUN_KINDS: Record<string, string> = {
  public_tests: "Public tests, run by Varnex",
  evaluation: "Evaluation run by Varnex",
  environment_check: "Environment check, run by Varnex",
};
export const runKindLabel = (kind: string) => (Object.hasOwn(RUN_KINDS, kind) ? RUN_KINDS[kind]! : "Run by Varnex");

const EVALUATION_NOTES: Record<string, string> = {
  pending: "Varnex is evaluating the submitted files. The report appears here once the employer releases it.",
  delayed: "Evaluation is taking longer than usual. Your submission is kept exactly as sent.",
  awaiting_release: "Evaluation is complete. The employer has not released the report yet.",
  released: "The employer released this report.",
};
const NOTHING_SUBMITTED = "Nothing has been submitted for this task yet.";
export const evaluationNote = (state: unknown) =>
  typeof state === "string" && Object.hasOwn(EVALUATION_NOTES, state) ? EVALUATION_NOTES[state]! : NOTHING_SUBMITTED;

export function criterionTone(state: string): TaskTone {
  if (state === "met" || state === "demonstrated") return "ok";
  if (state === "not_met" || state === "concern_observed") return "warn";
  return "neutral";
}

// A report's criteria. The two kinds of report name the same parts by other
// members: the shown state, the state the tone follows, the explanation (the
// rationale when there is none) and what the criterion does not cover.
function criteriaOf(
  report: Obj | null,
  members: { stateLabel: string; state: string; explanation: string },
  limit: (criterion: Obj) => string,
): TaskReport["criteria"] {
  return arr(report?.criteria).map((c) => {
    const o = obj(c);
    return {
      id: str(o.id),
      label: str(o.label),
      stateLabel: str(o[members.stateLabel]),
      tone: criterionTone(str(o[members.state])),
      explanation: str(o[members.explanation]) || str(o.rationale),
      limit: limit(o),
    };
  });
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

// `view` is the platform's view of the task, the `view` member of what eng_open_attempt answers.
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
    submitted: status === "submitted",
    late: false,
    receipt: null,
    released: r ? { at: str(r.releasedAt) || null, version: (r.version as number | string | undefined) ?? null } : null,
    statusNote: r
      ? "The employer released this report."
      : status === "submitted"
        ? "The employer has not released a report yet. Your submission is kept exactly as sent."
        : NOTHING_SUBMITTED,
    summary: r ? str(r.summary) : "",
    outcomes: [],
    publicChecks: r ? arr(r.publicChecks).map((c) => ({ name: str(obj(c).title), outcome: str(obj(c).outcome) })) : [],
    hiddenChecks:
      r && typeof hidden.total === "number" ? { passed: Number(hidden.passed) || 0, total: hidden.total } : null,
    criteria: criteriaOf(r, { stateLabel: "state", state: "stateKey", explanation: "observed" }, (o) =>
      str(o.notCovered),
    ),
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
    verified: [],
    reported: [],
    handoff,
    handoffSource: handoff.length ? "As saved on this computer" : "",
    proves: [],
    doesNotProve: [],
    notAssessed: r ? texts(r.notAssessed) : [],
    limitations: r ? texts(r.limitations) : [],
    runner: null,
  };
}

const checkCount = (v: unknown) => {
  const o = obj(v);
  return typeof o.total === "number" && o.total > 0 ? { passed: Number(o.passed) || 0, total: o.total } : null;
};
// A criterion's limitations are one text, or several read as one.
const limitText = (v: unknown) => (typeof v === "string" ? v : texts(v).join(" "));

export function buildAuthoredReport(attemptId: string, view: unknown, report: unknown, frozen: unknown): TaskReport {
  const v = obj(view);
  const attempt = obj(v.attempt);
  const task = obj(v.task);
  const receipt = v.receipt === null || v.receipt === undefined ? null : obj(v.receipt);
  const r = report === null || report === undefined ? null : obj(report);
  const sealed = obj(frozen);
  const answers = obj(sealed.handoff);
  const handoff = arr(obj(task.submission).handoffPrompts)
    .map((p) => {
      const q = obj(p);
      return { label: str(q.label), text: str(answers[str(q.id)]).trim() };
    })
    .filter((h) => h.text !== "");
  const aiUse = str(sealed.aiUse).trim();
  if (aiUse !== "") handoff.push({ label: "AI use", text: aiUse });
  const outcomes = r
    ? arr(r.acceptance).map((a) => {
        const o = obj(a);
        const state = acceptanceState(str(o.state));
        return {
          id: str(o.id),
          text: str(o.text),
          stateLabel: state.label,
          tone: state.tone,
          publicTests: arr(o.publicTests).map((t) => ({ name: str(obj(t).name), outcome: str(obj(t).outcome) })),
          hidden: checkCount(o.evaluationChecks),
        };
      })
    : [];
  const hiddenSum = outcomes.reduce(
    (sum, o) => (o.hidden ? { passed: sum.passed + o.hidden.passed, total: sum.total + o.hidden.total } : sum),
    { passed: 0, total: 0 },
  );
  const execution = receipt && typeof receipt.execution === "object" && receipt.execution !== null ? obj(receipt.execution) : null;
  const runner = r ? obj(r.runner) : {};
  const status = str(attempt.status);
  return {
    kind: "authored",
    attemptId,
    title: str(task.title),
    organization: str(obj(v.role).organizationName),
    submittedAt: str(receipt?.submittedAt) || str(attempt.submittedAt) || null,
    status,
    submitted: receipt !== null || status === "submitted",
    late: receipt?.late === true,
    receipt: receipt ? { submissionId: str(receipt.submissionId), archiveSha256: str(receipt.archiveSha256) } : null,
    released: r ? { at: str(r.releasedAt) || null, version: (r.version as number | string | undefined) ?? null } : null,
    statusNote: evaluationNote(v.evaluation),
    summary: r ? str(r.summary) : "",
    outcomes,
    publicChecks: outcomes.flatMap((o) => o.publicTests),
    hiddenChecks: hiddenSum.total > 0 ? hiddenSum : null,
    criteria: criteriaOf(r, { stateLabel: "stateLabel", state: "state", explanation: "explanation" }, (o) =>
      limitText(o.limitations),
    ),
    findings: [],
    improvements: [],
    verified: execution
      ? arr(execution.verified).map((x, n) => {
          const o = obj(x);
          const result = typeof o.result === "object" && o.result !== null ? obj(o.result) : null;
          return {
            id: str(o.id) || String(n),
            label: runKindLabel(str(o.runKind)),
            at: str(o.at) || null,
            runner: str(obj(o.runner).label),
            result: result
              ? `${Number(result.passed) || 0} of ${Number(result.total) || 0} passed`
              : "Result shown once the employer releases the report",
            failed: result ? texts(result.failedPublicTests) : [],
          };
        })
      : [],
    reported: execution
      ? arr(execution.reported).map((x, n) => {
          const o = obj(x);
          return { id: str(o.id) || String(n), via: str(o.via), summary: str(o.summary), at: str(o.at) || null };
        })
      : [],
    handoff,
    handoffSource: handoff.length ? "As sealed on this computer when you submitted" : "",
    proves: receipt ? texts(receipt.proves) : [],
    doesNotProve: receipt ? texts(receipt.doesNotProve) : [],
    notAssessed: r ? texts(r.notAssessed) : [],
    limitations: r ? texts(r.limitations) : [],
    runner: str(runner.label) ? `${str(runner.label)}${runner.isolated === true ? " (isolated)" : ""}` : null,
  };
}

export interface TaskReportLoads {
  authoredView: (id: string) => Promise<unknown>;
  authoredReport: (id: string) => Promise<unknown>;
  authoredFrozen: (id: string) => Promise<unknown>;
  openAttempt: (id: string) => Promise<unknown>;
  getReport: (id: string) => Promise<unknown>;
  localDrafts: (id: string) => Promise<unknown>;
}

const settled = <T>(r: PromiseSettledResult<T>) => (r.status === "fulfilled" ? r.value : null);

/**
 * The authored task's three loads together; when the view is not of an
 * authored task, the standard task's three. Only the view of the kind the
 * task turns out to be is required.
 */
export async function loadTaskReport(attemptId: string, loads: TaskReportLoads): Promise<TaskReport> {
  const [authored, authoredReport, frozen] = await Promise.allSettled([
    loads.authoredView(attemptId),
    loads.authoredReport(attemptId),
    loads.authoredFrozen(attemptId),
  ]);
  if (authored.status === "fulfilled" && obj(authored.value).kind === "authored") {
    return buildAuthoredReport(attemptId, authored.value, settled(authoredReport), settled(frozen));
  }
  const [view, report, drafts] = await Promise.allSettled([
    loads.openAttempt(attemptId),
    loads.getReport(attemptId),
    loads.localDrafts(attemptId),
  ]);
  if (view.status === "rejected") throw view.reason;
  // The task's answer wraps the platform's view beside what this computer keeps of the task.
  return buildStandardReport(attemptId, obj(view.value).view, settled(report), settled(drafts));
}
