import { describe, expect, it, vi } from "vitest";
import type { ProjectLinkView } from "../../api/types";
import type { CollectionManifest } from "../collect/collect";
import { addIds, readIdSet, type KeyValueStore } from "../storage";
import { analyzeCollection, CheckScheduler, checkKey, type AnalyzeApi } from "./analyze";
import { attentionItems, type AttentionInputs } from "./attention";
import { dirtyLine, fileCategory, gitLabel } from "./projectPage";
import {
  buildProjectRows,
  importAction,
  importsNeedingAttention,
  projectState,
  remoteWithoutUserinfo,
  validProjectName,
  type Snapshot,
} from "./projectRows";
import { askHistory, findingForCitation, splitCitations, validateNote, type AskExchange } from "./questions";
import { clampPanelWidth, compareSummary, defaultCompareTarget, panelWidth } from "./report";
import { coverageText, parseSessionCards, snapshotLine } from "./sessions";
import { buildAuthoredReport, buildStandardReport, citationText, loadTaskReport, type TaskReportLoads } from "./taskReport";
import { relativeTime } from "./time";

const link = (over: Partial<ProjectLinkView> = {}): ProjectLinkView => ({ id: "L1", name: "demo", folder: "/p/demo", ...over });
const snap = (over: Partial<Snapshot>): Snapshot => ({ id: "s", repoFullName: "upload/s", status: "complete", ...over });

describe("project rows", () => {
  it("puts every snapshot of an uploaded link's name in its row, once", () => {
    const server = [
      snap({ id: "p1", repoFullName: "upload/abc", analyzedAt: "2026-01-01T00:00:00Z" }),
      snap({ id: "p0", repoFullName: "upload/abc", analyzedAt: "2025-12-01T00:00:00Z" }),
      snap({ id: "g1", repoFullName: "acme/web", sourceKind: "github", analyzedAt: "2025-11-01T00:00:00Z" }),
    ];
    const rows = buildProjectRows([link({ lastUpload: { projectId: "p0", digest: "d" } })], server);
    expect(rows.map((r) => [r.key, r.snapshots.map((s) => s.id)])).toEqual([
      ["link:L1", ["p1", "p0"]],
      ["server:acme/web", ["g1"]],
    ]);
    expect(buildProjectRows([], [snap({ id: "x", repoFullName: "upload/xyz" })])[0]!.name).toBe("xyz");
  });

  it("orders by instant, not by text, with unreadable times last", () => {
    const server = [
      snap({ id: "a", repoFullName: "o/a", analyzedAt: "2026-01-01T10:00:00+00:00" }),
      snap({ id: "b", repoFullName: "o/b", analyzedAt: "2026-01-01T10:00:00.5Z" }),
      snap({ id: "c", repoFullName: "o/c", analyzedAt: "later" }),
      snap({ id: "d", repoFullName: "o/d", analyzedAt: "2026-01-01T09:00:00-02:00" }),
    ];
    expect(buildProjectRows([], server).map((r) => r.current!.id)).toEqual(["d", "b", "a", "c"]);
  });

  const states: [string, Partial<ProjectLinkView>, Snapshot[], string][] = [
    ["pending with an error", { pending: { stage: "save", error: "boom" } }, [], "Upload interrupted"],
    ["pending previewed", { pending: { stage: "previewed" } }, [], "Not analyzed yet"],
    ["pending save", { pending: { stage: "save" } }, [], "Upload not finished"],
    ["folder missing", { folderExists: false }, [], "Folder not found"],
    ["check counts zero", { lastUpload: { projectId: "p", digest: "a" }, lastCheck: { at: "", digest: "b", added: 0, changed: 0, removed: 0 } }, [snap({ id: "p" })], "Analyzed"],
    ["changed", { lastUpload: { projectId: "p", digest: "a" }, lastCheck: { at: "", digest: "b", added: 1, changed: 0, removed: 0 } }, [snap({ id: "p" })], "Changed since last report"],
    ["partial", { lastUpload: { projectId: "p" } }, [snap({ id: "p", analysisStatus: "partial" })], "Partly analyzed"],
    ["failed", { lastUpload: { projectId: "p" } }, [snap({ id: "p", status: "failed" })], "Analysis failed"],
  ];
  for (const [name, over, server, label] of states) {
    it(`state: ${name}`, () => expect(projectState(buildProjectRows([link(over)], server)[0]!).label).toBe(label));
  }

  it("keeps the newest import of a repository and offers what fits", () => {
    const jobs = [
      { id: "1", repository: "o/r", state: "failed", retryable: true, createdAt: "2026-01-01T00:00:00Z" },
      { id: "2", repository: "o/r", state: "failed", retryable: false, createdAt: "2026-01-02T00:00:00Z" },
      { id: "3", repository: "o/s", state: "cloning", needsWorker: true, createdAt: "2026-01-01T00:00:00Z" },
    ];
    const need = importsNeedingAttention(jobs);
    expect(need.map((j) => j.id)).toEqual(["2", "3"]);
    expect(need.map(importAction)).toEqual([null, { action: "resume", label: "Resume import" }]);
  });

  it.each([["a.", true], ["a", false], ["  ab  ", true], ["!!", false]])("name %j valid: %s", (name, ok) =>
    expect(validProjectName(name)).toBe(ok),
  );

  it("shows a remote without its user name and token", () => {
    expect(remoteWithoutUserinfo("https://casey:ghp_secret@github.com/o/r.git")).toBe("https://github.com/o/r.git");
    expect(remoteWithoutUserinfo("git@github.com:o/r.git")).toBe("git@github.com:o/r.git");
  });
});

describe("relative time", () => {
  const now = Date.parse("2026-12-15T12:00:00Z");
  it.each([
    ["2026-12-15T11:59:30Z", "just now"],
    ["2026-12-15T11:58:59Z", "1 min ago"],
    ["2026-12-15T09:00:00Z", "3 h ago"],
    ["2026-12-12T12:00:00Z", "3 d ago"],
    ["nonsense", ""],
  ])("%s gives %j", (t, text) => expect(relativeTime(t, now)).toBe(text));
});

describe("Home's attention items", () => {
  const base: AttentionInputs = {
    links: [],
    failedImports: [],
    changed: [],
    sync: null,
    simulationActive: false,
    inboxVerified: null,
    capturePending: 0,
    bufferedUploads: 0,
    websiteName: "Varnex",
  };
  it("lists the kinds in table order with singular and plural texts", () => {
    const items = attentionItems({
      ...base,
      links: [link({ pending: { stage: "save", error: "lost" } })],
      failedImports: [{ id: "j", repository: "o/r", state: "cancelled" }],
      bufferedUploads: 1,
      capturePending: 2,
      sync: { phase: "conflict" },
      simulationActive: true,
      changed: [{ key: "link:L2", name: "web" }],
      inboxVerified: false,
    });
    expect(items.map((i) => [i.key, i.title, i.meta])).toEqual([
      ["up-L1", "demo: upload interrupted", "lost"],
      ["imp-j", "o/r: import stopped", "The import did not finish."],
      ["offline-upload", "Uploads waiting for network", "1 connected project have work not sent yet."],
      ["capture-pending", "CLI capture events not sent", "2 events waiting in the CLI outbox on this computer."],
      ["sync", "Simulation work not saved to Varnex", "Sync conflict — review before continuing"],
      ["chg-link:L2", "web changed since its last report", "Review the changes before analyzing again."],
      ["verify", "Confirm your email to receive invitations", "Enter the 6-digit code Varnex emailed you on Varnex"],
    ]);
  });
  it("shows the sync state only with a simulation and verify only for false", () => {
    expect(attentionItems({ ...base, sync: { phase: "conflict" }, inboxVerified: true })).toEqual([]);
  });
});

describe("report page pieces", () => {
  it("opening ids 1 to 501 keeps 2 to 501, and an id keeps its place", () => {
    const data = new Map<string, string>();
    const store: KeyValueStore = { getItem: (k) => data.get(k) ?? null, setItem: (k, v) => void data.set(k, v) };
    for (let i = 1; i <= 501; i++) addIds("k", [String(i)], store);
    addIds("k", ["2"], store);
    const ids = [...readIdSet("k", store)];
    expect(ids[0]).toBe("2");
    expect(ids).toHaveLength(500);
    expect(ids.at(-1)).toBe("501");
    data.set("k", '{"not":"an array"}');
    expect(readIdSet("k", store).size).toBe(0);
  });

  it.each([
    [100, 1000, 320],
    [900, 1000, 600],
    [null, 1000, 450],
  ])("stored %s on a %s pane gives %s", (stored, pane, width) => expect(panelWidth(stored, pane)).toBe(width));

  it("never goes past the widest allowed", () => expect(clampPanelWidth(600 + 32, 1000)).toBe(600));

  it("compares the oldest version with the next newer one", () => {
    const v = [
      { id: "c", analyzedAt: "2026-03-01T00:00:00Z" },
      { id: "a", analyzedAt: "2026-01-01T00:00:00Z" },
      { id: "b", analyzedAt: "2026-02-01T00:00:00Z" },
    ];
    expect(defaultCompareTarget(v, "a")).toBe("b");
    expect(defaultCompareTarget(v, "b")).toBe("a");
    expect(defaultCompareTarget(v, "zz")).toBe("c");
    expect(defaultCompareTarget([{ id: "a" }], "a")).toBeNull();
  });

  it("summarizes a comparison", () => {
    expect(compareSummary({ added: [{ id: "x" }], changed: [], removed: [], unchanged: 4 })).toBe("1 new; 4 unchanged.");
    expect(compareSummary({ unchanged: 3 })).toBe("No findings changed between these versions (3 unchanged).");
  });
});

describe("questions and notes", () => {
  it("turns [1] into a citation and leaves [3] and [0] as text", () => {
    expect(splitCitations("See [1], [3] and [0].", 2)).toEqual([
      { text: "See " },
      { citation: 1 },
      { text: ", [3] and [0]." },
    ]);
  });

  it("finds a file citation's finding by the lines it covers", () => {
    const findings = [
      { id: "f1", path: "a.ts", startLine: 1, endLine: 3 },
      { id: "f2", path: "a.ts", startLine: 10, endLine: 20 },
    ];
    expect(findingForCitation({ id: "c", kind: "file", path: "a.ts", startLine: 12, endLine: 14 }, findings)?.id).toBe("f2");
    expect(findingForCitation({ id: "c", kind: "file", path: "a.ts", startLine: 2, endLine: 5 }, findings)).toBeNull();
    expect(findingForCitation({ id: "f1", kind: "finding" }, findings)?.id).toBe("f1");
  });

  it.each([
    ["inaccurate", "", "", ["Say what is inaccurate about this finding."]],
    ["context", "x".repeat(1001), "", ["Keep the note under 1000 characters."]],
    ["correction", "reason", " ", ["Write the interpretation you propose instead."]],
    ["context", "é".repeat(1000), "", []],
  ] as const)("note %s", (kind, text, proposed, problems) => expect(validateNote(kind, text, proposed)).toEqual(problems));

  it("sends the last 6 turns with an eighth question", () => {
    const done: AskExchange[] = Array.from({ length: 7 }, (_, i) => ({
      id: i + 1,
      question: `q${i + 1}`,
      state: "answered",
      response: { answer: `a${i + 1}` },
    }));
    const history = askHistory([...done, { id: 8, question: "q8", state: "pending" }], 8);
    expect(history.map((t) => t.content)).toEqual(["q5", "a5", "q6", "a6", "q7", "a7"]);
  });
});

describe("session cards", () => {
  const card = (over: object) => ({ key: "k", title: "T", status: "observed", claims: [{ text: "ran `npm test`", citations: [{ eventId: "e1" }, { bad: 1 }] }], ...over });
  it("keeps only usable cards", () => {
    expect(parseSessionCards({ sessionCards: { cards: [card({ status: "guessed" })] } })).toBeNull();
    expect(parseSessionCards("text")).toBeNull();
    const parsed = parseSessionCards({
      sessionCards: { cards: [card({}), card({ key: 1 })], doesNotEstablish: ["x", 2] },
      snapshot: { status: "not_stored", generatedAt: new Date().toISOString(), eventCount: 1 },
    })!;
    expect(parsed.cards).toHaveLength(1);
    expect(parsed.cards[0]!.claims[0]!.citations).toEqual([{ eventId: "e1" }]);
    expect(parsed.doesNotEstablish).toEqual(["x"]);
    expect(snapshotLine(parsed)).toBe("Rebuilt just now from 1 event; not stored on this server yet.");
  });
  it("names two missing signals and counts the rest", () => {
    const s = { coverage: { missingEventSignals: ["a", "b", "c"] } } as never;
    expect(coverageText(s)).toBe("Not observed: a; b (+1 more not observed)");
  });
});

describe("analyze", () => {
  const manifest = { digest: { algorithm: "sha256", value: "d1" } } as CollectionManifest;
  const api = (preview: object, save: object = { ok: true, body: { projectId: "P", collect: { digest: "d1" } } }): AnalyzeApi & { calls: string[] } => {
    const calls: string[] = [];
    return {
      calls,
      preview: async () => (calls.push("preview"), preview),
      save: async (_l, _n, _m, hash) => (calls.push(`save ${hash}`), save),
      reportVersions: async () => (calls.push("versions"), { latest: { id: "R" } }),
    };
  };
  it("fails at check without a confirmed digest, and saves nothing", async () => {
    const a = api({ ok: true, body: { preview: { contentHash: "h" } } });
    const r = await analyzeCollection(a, "L", "n", manifest, () => {});
    expect(r).toMatchObject({ ok: false, step: "check", code: "digest_mismatch", message: "Varnex did not confirm the content digest. Nothing was saved." });
    expect(a.calls).toEqual(["preview"]);
  });
  it("fails at save on another digest, keeping the project id", async () => {
    const a = api({ ok: true, body: { collect: { digest: "d1" }, preview: { contentHash: "h" } } }, { ok: true, body: { projectId: "P", collect: { digest: "zz" } } });
    expect(await analyzeCollection(a, "L", "n", manifest, () => {})).toMatchObject({ ok: false, step: "save", projectId: "P" });
    expect(a.calls).toEqual(["preview", "save h"]);
  });
  it("offers review again for a file that changed after review", async () => {
    const a: AnalyzeApi = { ...api({}), preview: async () => Promise.reject({ message: "src/a.ts changed after you reviewed it" }) };
    expect(await analyzeCollection(a, "L", "n", manifest, () => {})).toMatchObject({ ok: false, step: "check", reviewAgain: true });
  });
  it("reports the latest report after a confirmed save", async () => {
    const steps: string[] = [];
    const a = api({ ok: true, body: { collect: { digest: "d1" }, preview: { contentHash: "h" } } });
    expect(await analyzeCollection(a, "L", "n", manifest, (s) => steps.push(s))).toEqual({ ok: true, projectId: "P", reportId: "R", reused: false, serverDigest: "d1" });
    expect(steps).toEqual(["check", "save", "report"]);
  });
});

describe("change check scheduling", () => {
  it("starts no unforced check within 60 s and one after", async () => {
    let now = 0;
    const run = vi.fn(async () => {});
    const s = new CheckScheduler(run, () => now);
    expect(s.request(true)).toBe(true);
    await Promise.resolve();
    await Promise.resolve();
    now = 59_999;
    expect(s.request(false)).toBe(false);
    now = 60_000;
    expect(s.request(false)).toBe(true);
    expect(run).toHaveBeenCalledTimes(2);
  });
  it("never runs two at once, forced or not", () => {
    const s = new CheckScheduler(() => new Promise(() => {}));
    expect(s.request(true)).toBe(true);
    expect(s.request(true)).toBe(false);
  });
  it("is keyed on values, so a reloaded link with the same values forces nothing", () => {
    const a = link({ lastUpload: { digest: "d" }, exclusions: ["x/"] });
    const b = { ...a, lastCheck: { at: "now", digest: "e", added: 1, changed: 0, removed: 0 } };
    expect(checkKey(b, "base")).toBe(checkKey(a, "base"));
    expect(checkKey({ ...a, exclusions: [] }, "base")).not.toBe(checkKey(a, "base"));
  });
});

describe("project page labels", () => {
  it.each([
    ["src/app.test.ts", "tests"],
    ["tests/a.py", "tests"],
    ["test_x.py", "tests"],
    ["README.md", "docs"],
    ["Dockerfile", "config"],
    ["a.rs", "source"],
    ["logo.svg", "other"],
  ])("%s is %s", (p, c) => expect(fileCategory(p)).toBe(c));

  it("never says a tree is clean", () => {
    const git = { status: "ok", head: { kind: "branch", branch: "main", revision: "abcdef123" }, dirty: "unknown" };
    expect(gitLabel(git)).toBe("main at abcdef1");
    expect(dirtyLine(git)).toBe("Uncommitted changes could not be ruled out");
    expect(dirtyLine({ ...git, dirty: true, trackedModified: 1, untrackedIncluded: 2 })).toBe(
      "Uncommitted changes: 1 tracked file modified, 2 untracked files included",
    );
    expect(gitLabel({ status: "ok", head: { kind: "detached", revision: null } })).toBe("detached HEAD, no commits yet");
    expect(gitLabel(null)).toBe("Git state not recorded");
  });
});

describe("standard task report", () => {
  it("shows what a submitted task without a report has", () => {
    const r = buildStandardReport(
      "A",
      { attempt: { status: "submitted" }, scenario: { title: "T", handoffPrompts: [{ field: "f", label: "Summary" }, { field: "g", label: "Risks" }] } },
      null,
      { fields: { f: { body: "  " }, g: { body: " ok " } } },
    );
    expect(r.statusNote).toBe("The employer has not released a report yet. Your submission is kept exactly as sent.");
    expect(r.handoff).toEqual([{ label: "Risks", text: "ok" }]);
  });
  it.each([
    [{ kind: "file", path: "a.ts", lineStart: 3, lineEnd: 5 }, "a.ts:3-5"],
    [{ kind: "public_check", title: "lint", outcome: "missing" }, "Public check: lint (Did not run)"],
    [{ kind: "other" }, null],
  ])("cites %j as %j", (c, text) => expect(citationText(c)).toBe(text));
});

describe("authored task report", () => {
  const VIEW = {
    kind: "authored",
    attempt: { status: "submitted", submittedAt: "2026-12-09T09:00:00Z" },
    role: { organizationName: "Acme" },
    task: { title: "Rate limiter", submission: { handoffPrompts: [{ id: "h1", label: "Summary" }, { id: "h2", label: "Risks" }] } },
    evaluation: "released",
    receipt: {
      submissionId: "S1",
      submittedAt: "2026-12-10T10:00:00Z",
      late: true,
      archiveSha256: "abcdef0123",
      proves: ["The files were sealed"],
      doesNotProve: ["Who wrote them"],
      execution: {
        verified: [
          { id: "v1", runKind: "public_tests", at: "2026-12-10T10:01:00Z", runner: { label: "Linux x64" }, result: { passed: 3, total: 4, failedPublicTests: ["burst"] } },
          { id: "v2", runKind: "lint", runner: { label: "Linux x64" } },
        ],
        reported: [{ id: "r1", via: "cli", summary: "All tests pass locally", at: null }],
      },
    },
  };
  const REPORT = {
    releasedAt: "2026-12-12T10:00:00Z",
    version: 2,
    summary: "Solid",
    acceptance: [
      { id: "a1", text: "Limits per key", state: "confirmed", publicTests: [{ name: "per_key", outcome: "passed" }], evaluationChecks: { passed: 2, total: 3 } },
      { id: "a2", text: "Bursts", state: "not_confirmed", publicTests: [{ name: "burst", outcome: "error" }], evaluationChecks: { passed: 0, total: 0 } },
      { id: "a3", text: "Docs", state: "partly_shown", publicTests: [] },
    ],
    criteria: [{ id: "c1", label: "Correctness", stateLabel: "Met", state: "met", rationale: "Works", limitations: "Only unit tests" }],
    notAssessed: ["Performance"],
    limitations: ["One run"],
    runner: { label: "Linux x64", isolated: true },
  };
  const FROZEN = { handoff: { h1: "   ", h2: " Clock skew " }, aiUse: " none " };

  it("turns the view, the released report and the sealed answers into one report", () => {
    const r = buildAuthoredReport("A", VIEW, REPORT, FROZEN);
    expect(r).toMatchObject({
      kind: "authored",
      title: "Rate limiter",
      organization: "Acme",
      submittedAt: "2026-12-10T10:00:00Z",
      submitted: true,
      late: true,
      receipt: { submissionId: "S1", archiveSha256: "abcdef0123" },
      released: { at: "2026-12-12T10:00:00Z", version: 2 },
      statusNote: "The employer released this report.",
      hiddenChecks: { passed: 2, total: 3 },
      proves: ["The files were sealed"],
      doesNotProve: ["Who wrote them"],
      notAssessed: ["Performance"],
      runner: "Linux x64 (isolated)",
      findings: [],
      improvements: [],
    });
    expect(r.outcomes.map((o) => [o.stateLabel, o.tone, o.hidden])).toEqual([
      ["Confirmed by tests", "ok", { passed: 2, total: 3 }],
      ["Not confirmed", "warn", null],
      ["partly shown", "neutral", null],
    ]);
    expect(r.publicChecks).toEqual([{ name: "per_key", outcome: "passed" }, { name: "burst", outcome: "error" }]);
    expect(r.criteria).toEqual([{ id: "c1", label: "Correctness", stateLabel: "Met", tone: "ok", explanation: "Works", limit: "Only unit tests" }]);
    expect(r.verified.map((v) => [v.label, v.result, v.failed])).toEqual([
      ["Public tests, run by Varnex", "3 of 4 passed", ["burst"]],
      ["Run by Varnex", "Result shown once the employer releases the report", []],
    ]);
    expect(r.reported).toEqual([{ id: "r1", via: "cli", summary: "All tests pass locally", at: null }]);
    expect(r.handoff).toEqual([{ label: "Risks", text: "Clock skew" }, { label: "AI use", text: "none" }]);
    expect(r.handoffSource).toBe("As sealed on this computer when you submitted");
  });

  it.each([
    ["pending", "Varnex is evaluating the submitted files. The report appears here once the employer releases it."],
    ["delayed", "Evaluation is taking longer than usual. Your submission is kept exactly as sent."],
    ["awaiting_release", "Evaluation is complete. The employer has not released the report yet."],
    ["something_new", "Nothing has been submitted for this task yet."],
    [undefined, "Nothing has been submitted for this task yet."],
  ])("evaluation %s reads %j", (evaluation, note) => {
    expect(buildAuthoredReport("A", { ...VIEW, evaluation }, null, null).statusNote).toBe(note);
  });

  it("without a report or a sealed submission still has the status and receipt", () => {
    const r = buildAuthoredReport("A", { ...VIEW, evaluation: "pending" }, null, null);
    expect(r).toMatchObject({ released: null, summary: "", outcomes: [], hiddenChecks: null, runner: null, handoff: [], handoffSource: "" });
    expect(r.receipt?.submissionId).toBe("S1");
  });

  const loads = (over: Partial<TaskReportLoads>): TaskReportLoads => ({
    authoredView: async () => VIEW,
    authoredReport: async () => REPORT,
    authoredFrozen: async () => FROZEN,
    // What eng_open_attempt answers: the platform's view beside this computer's record of the task.
    openAttempt: async () => ({
      view: {
        attempt: { id: "A", status: "submitted", submittedAt: "2026-12-11T09:00:00Z" },
        role: { organizationName: "Acme" },
        scenario: { title: "Standard one", handoffPrompts: [{ field: "testing", label: "Testing" }] },
      },
      local: null,
      plannedProjectDir: "/home/ana/Documents/Varnex/engineering-a/shop",
      os: "linux",
    }),
    getReport: async () => null,
    localDrafts: async () => null,
    ...over,
  });
  const fail = (e: unknown) => async () => Promise.reject(e);

  it.each([
    ["an authored view", {}, "authored", 0],
    ["an authored view whose report and seal fail", { authoredReport: fail("x"), authoredFrozen: fail("y") }, "authored", 0],
    ["a failed authored view", { authoredView: fail("no") }, "standard", 3],
    ["a view of another kind", { authoredView: async () => ({ kind: "standard" }) }, "standard", 3],
  ])("%s gives the %s report", async (_n, over, kind, standardCalls) => {
    const seen: string[] = [];
    const counted = Object.fromEntries(
      Object.entries(loads(over)).map(([k, f]) => [k, (id: string) => (seen.push(k), f(id))]),
    ) as unknown as TaskReportLoads;
    expect((await loadTaskReport("A", counted)).kind).toBe(kind);
    expect(seen.filter((k) => ["openAttempt", "getReport", "localDrafts"].includes(k))).toHaveLength(standardCalls);
  });

  it("builds a standard report from the platform's view inside the task's answer", async () => {
    const r = await loadTaskReport(
      "A",
      loads({ authoredView: fail("no"), localDrafts: async () => ({ fields: { testing: { body: " Ran the suite " } } }) }),
    );
    expect(r).toMatchObject({
      kind: "standard",
      title: "Standard one",
      organization: "Acme",
      submittedAt: "2026-12-11T09:00:00Z",
      submitted: true,
      statusNote: "The employer has not released a report yet. Your submission is kept exactly as sent.",
      handoff: [{ label: "Testing", text: "Ran the suite" }],
    });
  });

  it("fails with the standard view's error when neither view loads", async () => {
    const missing = { code: "not_found", message: "not found" };
    await expect(loadTaskReport("A", loads({ authoredView: fail("no"), openAttempt: fail(missing) }))).rejects.toBe(missing);
  });
});
