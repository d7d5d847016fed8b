import { describe, expect, it } from "vitest";
import {
  authoredTaskStage,
  evaluationLine,
  finishSetup,
  frozenStateText,
  preflightSummary,
  receiptFacts,
  receiptMatchSentence,
  sealedFacts,
  setupBlockers,
  type EnvironmentCheckReport,
  type FrozenLike,
} from "./authoredTask";
import { runStatusText, testOutcomeLabel } from "./publicRuns";

describe("authoredTaskStage", () => {
  it.each([
    ["withdrawn", "x", "withdrawn"],
    ["expired", null, "expired"],
    ["submitted", "x", "submitted"],
    ["in_progress", "x", "working"],
    ["preflight_passed", "x", "ready"],
    ["accepted", "2025-03-15T09:00:00Z", "setup"],
    ["accepted", null, "consent"],
    ["something_new", "", "consent"],
  ])("%s with consent %j is %s", (status, consentedAt, stage) => {
    expect(authoredTaskStage(status, consentedAt)).toBe(stage);
  });
});

const report = (statuses: string[], ready: boolean): EnvironmentCheckReport => ({
  checkedAt: "2025-03-15T09:30:00Z",
  checks: statuses.map((status, i) => ({ id: `c${i}`, label: `Check ${i}`, status, detail: "" })),
  ready,
});
const run = (status: string) => ({ purpose: "environment_check", status });

describe("setupBlockers and the finish button", () => {
  it.each([
    ["nothing done", { folderReady: false, report: null, envRun: null }, ["Create the project folder.", "Check this computer.", "Run the test environment check."]],
    ["a failing check", { folderReady: true, report: report(["pass", "fail"], false), envRun: run("ran") }, ["Fix the failed checks on this computer."]],
    ["warnings only", { folderReady: true, report: report(["pass", "warn"], true), envRun: run("ran") }, []],
    ["a run that did not finish", { folderReady: true, report: report(["pass"], true), envRun: run("timeout") }, ["Run the test environment check."]],
    ["the runner unavailable", { folderReady: true, report: report(["pass"], true), envRun: run("runner_unavailable") }, []],
    ["a platform failure on the runner", { folderReady: true, report: report(["pass"], true), envRun: run("infrastructure_error") }, []],
  ])("%s", (_what, state, want) => {
    expect(setupBlockers(state)).toEqual(want);
  });

  it.each([
    [run("runner_unavailable"), "Continue without the runner check", true],
    [run("infrastructure_error"), "Continue without the runner check", true],
    [run("ran"), "Finish setup", false],
    [null, "Finish setup", false],
  ])("after %j the button reads %s", (envRun, label, continueWithoutCheck) => {
    expect(finishSetup(envRun)).toEqual({ label, continueWithoutCheck });
  });

  it.each([
    [report(["fail", "pass"], false), "1 problem blocks setup. Fix it and check again."],
    [report(["fail", "fail", "warn"], false), "2 problems block setup. Fix them and check again."],
    [report(["warn", "pass"], true), "Ready. The warnings do not block you: public tests still run on Varnex's test runner."],
    [report(["pass"], true), "Ready. Checked at 09:30."],
  ])("summarises %j", (r, want) => {
    expect(preflightSummary(r, (iso) => iso.slice(11, 16))).toBe(want);
  });
});

describe("evaluationLine", () => {
  it.each([
    ["pending", "Evaluating", "pending"],
    ["delayed", "Evaluation delayed", "attention"],
    ["awaiting_release", "Evaluated", "success"],
    ["released", "Report released", "success"],
    [null, "Not started", "neutral"],
    ["toString", "Not started", "neutral"],
  ])("%s reads %s", (evaluation, label, tone) => {
    expect(evaluationLine(evaluation).slice(0, 2)).toEqual([label, tone]);
  });
});

const FROZEN = (over: Partial<FrozenLike> = {}): FrozenLike => ({
  clientSubmissionId: "cs-1",
  frozenAt: "2025-03-15T10:00:00Z",
  archiveSha256: "aa".repeat(32),
  archiveBytes: 2048,
  files: [{ path: "a.py", bytes: 10, sha256: "x" }, { path: "b.py", bytes: 20, sha256: "y" }],
  handoff: {},
  aiUse: "",
  state: "accepted",
  ...over,
});

describe("the receipt's match with the sealed copy", () => {
  const archive = { sha256: "aa".repeat(32), bytes: 2048 };
  it.each([
    ["the same hash", FROZEN(), "It matches the copy this computer kept, and Varnex checked every file against it."],
    ["the same hash in capitals", FROZEN({ archiveSha256: "AA".repeat(32) }), "It matches the copy this computer kept, and Varnex checked every file against it."],
    ["another hash", FROZEN({ archiveSha256: "bb".repeat(32) }), "It does not match the copy this computer kept."],
    ["a receipt this computer found not to match", FROZEN({ receiptMatches: false }), "It does not match the copy this computer kept."],
    ["no sealed copy", null, "Varnex checked every file against it."],
  ])("%s", (_what, frozen, want) => {
    expect(receiptMatchSentence(archive, frozen)).toBe(want);
  });

  it("lists the receipt facts, with the sealed archive only when the receipt has one", () => {
    const r = {
      submissionId: "sub-1",
      clientSubmissionId: "cs-1",
      scenarioVersion: 3,
      submittedAt: "2025-03-15T10:05:00Z",
      archiveSha256: "cc".repeat(32),
      archiveBytes: 4096,
      clientArchive: archive,
    };
    const facts = receiptFacts(r, "Fix the retry storm", FROZEN({ archiveSha256: "dd".repeat(32) }));
    expect(facts.map((f) => f.label)).toEqual(["Submission ID", "Sent as", "Scenario", "Received", "Stored archive", "Sealed here"]);
    expect(facts[2]!.value).toBe("Fix the retry storm · version 3");
    expect(facts[3]!.value).toMatch(/\(Varnex's server clock\)$/);
    expect(facts[4]!.detail).toBe("SHA-256 of the 4.0 KB archive Varnex stored and evaluates");
    expect(facts[5]!.detail).toBe("SHA-256 of the 2.0 KB archive sealed on your computer. It does not match the copy this computer kept.");
    const bare = receiptFacts({ ...r, clientSubmissionId: null, scenarioVersion: null, clientArchive: null }, "This task", null);
    expect(bare.map((f) => f.label)).toEqual(["Submission ID", "Scenario", "Received", "Stored archive"]);
    expect(bare[1]!.value).toBe("This task");
  });
});

describe("sealed submissions", () => {
  it.each([
    [{ state: "frozen", sendAttempts: 1 }, "The app stopped while sending. Send it again; Varnex keeps one submission, so nothing is duplicated."],
    [{ state: "frozen", sendAttempts: 0 }, "Sealed on this computer and ready to send."],
    [{ state: "interrupted", lastError: "connection reset" }, "The last attempt did not get an answer from Varnex (connection reset). Send it again: the same files and the same submission ID are used, so it cannot be counted twice."],
    [{ state: "rejected", lastError: "The window closed." }, "Varnex did not accept the last submission: The window closed. Fix that and submit again; a new sealed copy is made."],
    [{ state: "rejected" }, "Varnex did not accept the last submission. Fix that and submit again; a new sealed copy is made."],
    [{ state: "accepted" }, "Varnex accepted this submission."],
  ])("%j reads its text", (over, want) => {
    expect(frozenStateText(FROZEN(over))).toBe(want);
  });

  it("names the time of an interrupted attempt when it is known", () => {
    expect(frozenStateText(FROZEN({ state: "interrupted", lastAttemptAt: "2025-03-15T10:00:00Z" }))).toMatch(/^The last attempt at .+2025.+ did not get an answer from Varnex\. /);
  });

  it("lists the sealed facts", () => {
    expect(sealedFacts(FROZEN()).map((f) => [f.label, f.label === "Sealed" ? "" : f.value])).toEqual([
      ["Submission ID", "cs-1"],
      ["Sealed", ""],
      ["Files", "2 files · 2.0 KB archive"],
      ["SHA-256", "aa".repeat(32)],
    ]);
  });
});

describe("public run texts", () => {
  const tests = (...outcomes: string[]) => outcomes.map((outcome, i) => ({ name: `t${i}`, outcome }));
  it.each([
    [{ status: "running" }, "Running on the test runner…"],
    [{ status: "timeout", tests: tests("passed") }, "The tests did not finish within the time limit."],
    [{ status: "runner_unavailable" }, "The test runner is unavailable right now. This is a platform problem, not a result about your code."],
    [{ status: "infrastructure_error" }, "The test runner could not start. This is a platform problem, not a result about your code."],
    [{ status: "ran", tests: [] }, "The runner finished but reported no tests."],
    [{ status: "ran", tests: tests("passed", "failed", "passed", "skipped") }, "2 of 4 public tests passed"],
    [{ status: "odd", tests: tests("error") }, "0 of 1 public tests passed"],
  ])("%j reads its status", (run, want) => {
    expect(runStatusText(run)).toBe(want);
  });

  it.each([
    ["passed", "Passed", "success"],
    ["failed", "Failed", "error"],
    ["error", "Error", "error"],
    ["skipped", "Skipped", "muted"],
    ["missing", "Did not run", "muted"],
    ["xfail", "xfail", "muted"],
  ])("%s is labelled %s", (outcome, label, tone) => {
    expect(testOutcomeLabel(outcome)).toEqual([label, tone]);
  });
});
