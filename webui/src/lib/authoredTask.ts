// Pure rules of the authored task view: its stage, what setup still lacks,
// the evaluation line, and the receipt's facts with their match sentence.
import { formatBytes, formatDateTime } from "./format";
import type { StatusTone } from "../components/basics";

// The authored view follows the platform's stages exactly as the standard one does.
export { standardTaskStage as authoredTaskStage, type StandardStage as AuthoredStage } from "./engTask";

export interface EnvironmentCheckReport {
  checkedAt: string;
  checks: Array<{ id: string; label: string; status: "pass" | "warn" | "fail" | string; detail: string; fix?: string | null }>;
  ready: boolean;
}

export interface PublicRun {
  purpose?: string;
  status: string;
  tests?: Array<{ name: string; outcome: string }> | null;
  output?: string | null;
  runnerLabel?: string | null;
  isolated?: boolean | null;
  durationMs?: number | null;
  createdAt?: string | null;
}

/** How the environment check on the runner ended: ran, unavailable, failed, or not yet run. */
export function environmentRunState(run: PublicRun | null | undefined): "ran" | "unavailable" | "failed" | null {
  if (!run) return null;
  if (run.status === "ran") return "ran";
  if (run.status === "runner_unavailable" || run.status === "infrastructure_error") return "unavailable";
  return "failed";
}

export const ENV_RUN_PILL: Record<"ran" | "unavailable" | "failed", [string, StatusTone]> = {
  ran: ["Ran", "success"],
  unavailable: ["Runner unavailable", "attention"],
  failed: ["Did not finish", "error"],
};

export interface SetupState {
  folderReady: boolean;
  report: EnvironmentCheckReport | null;
  envRun: PublicRun | null;
}

/** What is still missing before setup can be finished, in the order the steps come. */
export function setupBlockers({ folderReady, report, envRun }: SetupState): string[] {
  const out: string[] = [];
  if (!folderReady) out.push("Create the project folder.");
  if (!report) out.push("Check this computer.");
  else if (!report.ready) out.push("Fix the failed checks on this computer.");
  const run = environmentRunState(envRun);
  if (run !== "ran" && run !== "unavailable") out.push("Run the test environment check.");
  return out;
}

/** The finish button: its label and whether it asks to go on without the runner check. */
export function finishSetup(envRun: PublicRun | null): { label: string; continueWithoutCheck: boolean } {
  return environmentRunState(envRun) === "unavailable"
    ? { label: "Continue without the runner check", continueWithoutCheck: true }
    : { label: "Finish setup", continueWithoutCheck: false };
}

export function preflightSummary(report: EnvironmentCheckReport, clock: (iso: string) => string): string {
  const failing = report.checks.filter((c) => c.status === "fail").length;
  if (failing > 0) {
    return failing === 1
      ? "1 problem blocks setup. Fix it and check again."
      : `${failing} problems block setup. Fix them and check again.`;
  }
  if (report.checks.some((c) => c.status === "warn")) {
    return "Ready. The warnings do not block you: public tests still run on Varnex's test runner.";
  }
  return `Ready. Checked at ${clock(report.checkedAt)}.`;
}

export const EVALUATION: Record<string, [string, StatusTone, string]> = {
  pending: ["Evaluating", "pending", "Your submission is being evaluated."],
  delayed: ["Evaluation delayed", "attention", "Evaluation is delayed by a platform problem. It retries automatically and is never counted against you."],
  awaiting_release: ["Evaluated", "success", "Evaluation finished. The hiring team is reviewing your work before releasing a report."],
  released: ["Report released", "success", "The hiring team released your report."],
};

export function evaluationLine(evaluation: string | null | undefined): [string, StatusTone, string] {
  return evaluation && Object.hasOwn(EVALUATION, evaluation) ? EVALUATION[evaluation]! : ["Not started", "neutral", "Not submitted yet."];
}

export interface AuthoredReceipt {
  submissionId: string;
  clientSubmissionId?: string | null;
  scenarioVersion?: number | string | null;
  submittedAt: string;
  archiveSha256: string;
  archiveBytes: number;
  clientArchive?: { sha256: string; bytes: number } | null;
  files?: Array<{ path: string; bytes: number }> | null;
  proves?: string[] | null;
  doesNotProve?: string[] | null;
  late?: boolean | null;
}

export interface FrozenLike {
  clientSubmissionId: string;
  frozenAt: string;
  archiveSha256: string;
  archiveBytes: number;
  files: Array<{ path: string; bytes: number; sha256: string }>;
  handoff: Record<string, string>;
  aiUse: string;
  state: string;
  sendAttempts?: number | null;
  lastAttemptAt?: string | null;
  lastError?: string | null;
  receipt?: unknown;
  receiptMatches?: boolean | null;
}

/** What the receipt's sealed archive says about the copy this computer kept. */
export function receiptMatchSentence(clientArchive: { sha256: string }, frozen: FrozenLike | null | undefined): string {
  if (!frozen) return "Varnex checked every file against it.";
  const same = frozen.archiveSha256.toLowerCase() === clientArchive.sha256.toLowerCase() && frozen.receiptMatches !== false;
  return same
    ? "It matches the copy this computer kept, and Varnex checked every file against it."
    : "It does not match the copy this computer kept.";
}

export interface Fact {
  label: string;
  value: string;
  detail?: string;
  mono?: boolean;
}

export function receiptFacts(r: AuthoredReceipt, scenario: string, frozen: FrozenLike | null | undefined): Fact[] {
  const facts: Fact[] = [{ label: "Submission ID", value: r.submissionId, mono: true }];
  if (r.clientSubmissionId) facts.push({ label: "Sent as", value: r.clientSubmissionId, mono: true });
  const version = r.scenarioVersion !== null && r.scenarioVersion !== undefined ? ` · version ${r.scenarioVersion}` : "";
  facts.push({ label: "Scenario", value: `${scenario}${version}` });
  facts.push({ label: "Received", value: `${formatDateTime(r.submittedAt)} (Varnex's server clock)` });
  facts.push({
    label: "Stored archive",
    value: r.archiveSha256,
    mono: true,
    detail: `SHA-256 of the ${formatBytes(r.archiveBytes)} archive Varnex stored and evaluates`,
  });
  if (r.clientArchive) {
    facts.push({
      label: "Sealed here",
      value: r.clientArchive.sha256,
      mono: true,
      detail: `SHA-256 of the ${formatBytes(r.clientArchive.bytes)} archive sealed on your computer. ${receiptMatchSentence(r.clientArchive, frozen)}`,
    });
  }
  return facts;
}

/** The facts of a sealed submission as this computer keeps them. */
export function sealedFacts(f: FrozenLike): Fact[] {
  return [
    { label: "Submission ID", value: f.clientSubmissionId, mono: true },
    { label: "Sealed", value: formatDateTime(f.frozenAt) },
    { label: "Files", value: `${f.files.length} files · ${formatBytes(f.archiveBytes)} archive` },
    { label: "SHA-256", value: f.archiveSha256, mono: true },
  ];
}

/** Where a sealed submission stands, in the candidate's words. */
export function frozenStateText(f: FrozenLike, time: (when: string) => string = formatDateTime): string {
  switch (f.state) {
    case "frozen":
      return (f.sendAttempts ?? 0) > 0
        ? "The app stopped while sending. Send it again; Varnex keeps one submission, so nothing is duplicated."
        : "Sealed on this computer and ready to send.";
    case "interrupted":
      return (
        "The last attempt" +
        (f.lastAttemptAt ? ` at ${time(f.lastAttemptAt)}` : "") +
        " did not get an answer from Varnex" +
        (f.lastError ? ` (${f.lastError})` : "") +
        ". Send it again: the same files and the same submission ID are used, so it cannot be counted twice."
      );
    case "rejected":
      return (
        "Varnex did not accept the last submission" +
        (f.lastError ? `: ${f.lastError.replace(/\.$/, "")}.` : ".") +
        " Fix that and submit again; a new sealed copy is made."
      );
    case "accepted":
      return "Varnex accepted this submission.";
    default:
      return "";
  }
}

/** Sealed on this computer but not received by Varnex: only sending again is left. */
export const isSealedUnsent = (f: FrozenLike | null | undefined): f is FrozenLike => f?.state === "frozen" || f?.state === "interrupted";
