import { describe, expect, it } from "vitest";
import { formatError, isAuthRequired } from "../api/errors";
import { expiryLabel, expiryTone, formatBytes, formatDate } from "./format";
import { syncStateLabel, provisionStepLabel, versionNotice, diagnosticsText } from "./labels";
import { mergeMessages, messageSender } from "./messages";
import { resultsAreStale, testResultSummary } from "./testRuns";

describe("formatError", () => {
  it.each([
    [{ code: "platform", ref: "VARNEX-E1007", message: "load task: 500" }, "load task: 500 (VARNEX-E1007)"],
    [{ code: "platform", ref: "", message: "load task: 500" }, "load task: 500"],
    [{ message: "no ref at all" }, "no ref at all"],
    [{ message: "ref not text", ref: 7 }, "ref not text"],
    ["Command foo not found", "Command foo not found"],
    ["invalid args `url` for command `auth_complete_link`: missing", "invalid args `url` for command `auth_complete_link`: missing"],
    [42, "42"],
    [null, "null"],
    [new Error("thrown in the page"), "thrown in the page"],
  ])("%j → %s", (failure, text) => expect(formatError(failure)).toBe(text));

  it.each([
    [{ code: "auth_required", message: "sign in" }, true],
    [{ code: "platform" }, false],
    ["auth_required", false],
    [null, false],
  ])("isAuthRequired(%j) = %s", (failure, want) => expect(isAuthRequired(failure)).toBe(want));
});

describe("expiry", () => {
  const now = Date.parse("2025-03-01T12:00:00Z");
  const at = (ms: number) => new Date(now + ms).toISOString();
  const H = 3600_000;
  it.each([
    [at(30 * 60_000), "Expires within the hour", "soon"],
    [at(H), "Expires in 1 hour", "soon"],
    [at(23 * H + 59 * 60_000), "Expires in 23 hours", "soon"],
    [at(24 * H), "Expires tomorrow", "soon"],
    [at(47 * H), "Expires tomorrow", "soon"],
    [at(48 * H), "Expires in 2 days", "normal"],
    [at(29 * 24 * H), "Expires in 29 days", "normal"],
    [at(-1), "Expired", "normal"],
    [at(0), "Expired", "normal"],
    ["not a date", "Expired", "normal"],
    [null, "Expired", "normal"],
  ])("%s → %s (%s)", (when, label, tone) => {
    expect(expiryLabel(when, now)).toBe(label);
    expect(expiryTone(when, now)).toBe(tone);
  });

  it("30 days ahead names the date", () => {
    const when = at(30 * 24 * H);
    expect(expiryLabel(when, now)).toBe(`Expires ${formatDate(when)}`);
    expect(formatDate(when)).toMatch(/2025/);
  });

  it("unreadable time stamps format as empty text", () => {
    expect(formatDate("garbage")).toBe("");
    expect(formatDate(undefined)).toBe("");
  });
});

describe("formatBytes", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1048575, "1024.0 KB"],
    [1048576, "1.00 MB"],
    [3145728, "3.00 MB"],
  ])("%d → %s", (n, text) => expect(formatBytes(n)).toBe(text));
});

describe("labels", () => {
  it.each([
    ["saved_local", 1, "Saved on this device · 1 file not yet synced"],
    ["saved_local", 2, "Saved on this device · 2 files not yet synced"],
    ["saved_local", 0, "Saved on this device"],
    ["syncing", 3, "Syncing…"],
    ["conflict", 0, "Sync conflict — review"],
    ["toString", 0, ""],
    ["mystery", 4, ""],
  ])("syncStateLabel(%s, %d) = %s", (phase, n, text) => expect(syncStateLabel(phase, n)).toBe(text));

  it.each([
    ["fetch", "Downloading assignment"],
    ["materialize", "Preparing workspace"],
    ["warp_drive", "warp_drive"],
  ])("provisionStepLabel(%s)", (step, label) => expect(provisionStepLabel(step)).toBe(label));

  it.each([
    [
      { kind: "blocked", current: "0.2.1", minimum: "0.3.0", download_url: null },
      "This app (v0.2.1) is below the minimum version the platform supports (v0.3.0). Update Varnex to start your assessment — your invite and progress are unaffected.",
    ],
    [
      { kind: "current", update_available: true, latest: "0.2.5", download_url: null },
      "A newer Varnex version (v0.2.5) is available. You can finish this assessment first — updating never restarts it without your consent.",
    ],
    [
      { kind: "current", update_available: true, latest: "", download_url: null },
      "A newer Varnex version is available. You can finish this assessment first — updating never restarts it without your consent.",
    ],
    [{ kind: "current", update_available: false, latest: "0.2.5", download_url: null }, null],
    [{ kind: "unknown" }, null],
  ] as const)("versionNotice %#", (status, text) => expect(versionNotice(status)).toBe(text));

  const summary = {
    app_version: "0.2.1",
    os: "linux",
    arch: "x86_64",
    platform_host: "example.test",
    session: { status: "idle", has_platform_session: false, server_revision: 0, sync_phase: "synced", unsynced_files: 0 },
    file_count: 3,
    event_count: 9,
    recent_errors: [] as { ts: string; code: string; ref: string; message: string }[],
  };

  it("diagnostics text without errors ends with (none) and the note", () => {
    const lines = diagnosticsText(summary).split("\n");
    expect(lines.slice(0, 3)).toEqual(["Varnex diagnostics", "app_version: 0.2.1", "os: linux arch: x86_64"]);
    expect(lines.slice(-3)).toEqual([
      "recent_errors:",
      "  (none)",
      "note: diagnostics never include your code, tokens, or message bodies",
    ]);
    expect(lines).toContain("has_platform_session: false");
    expect(diagnosticsText(summary).endsWith("\n")).toBe(false);
  });

  it("diagnostics text lists recent errors oldest first", () => {
    const text = diagnosticsText({
      ...summary,
      recent_errors: [
        { ts: "2025-01-01T00:00:00+00:00", code: "io_error", ref: "VARNEX-E1010", message: "disk" },
        { ts: "2025-01-02T00:00:00+00:00", code: "auth_required", ref: "VARNEX-E1009", message: "sign in" },
      ],
    });
    expect(text).toContain(
      "recent_errors:\n  [2025-01-01T00:00:00+00:00] VARNEX-E1010 (io_error): disk\n  [2025-01-02T00:00:00+00:00] VARNEX-E1009 (auth_required): sign in\nnote:",
    );
  });
});

describe("mergeMessages", () => {
  const m = (id: string, createdAt: string) => ({ id, createdAt });
  it.each([
    ["appends new ones in time order", [m("a", "1"), m("c", "3")], [m("b", "2")], ["a", "b", "c"]],
    ["keeps the current copy of a known id", [m("a", "1")], [m("a", "9")], ["a"]],
    ["takes a repeated incoming id once", [], [m("x", "2"), m("x", "2"), m("y", "1")], ["y", "x"]],
    ["empty stays empty", [], [], []],
  ])("%s", (_name, current, incoming, ids) => {
    expect(mergeMessages(current, incoming).map((x) => x.id)).toEqual(ids);
  });

  it.each([
    [{ id: "1", createdAt: "", sender: "candidate", stakeholderId: "s1" }, { name: "You", role: null }],
    [{ id: "1", createdAt: "", sender: "stakeholder", stakeholderId: "s1" }, { name: "Dana", role: "Tech lead" }],
    [{ id: "1", createdAt: "", sender: "stakeholder", stakeholderId: "s2" }, { name: "Sam", role: "Simulated teammate" }],
    [{ id: "1", createdAt: "", sender: "stakeholder", stakeholderId: "nobody" }, { name: "Teammate", role: "Simulated teammate" }],
  ])("messageSender %#", (message, who) => {
    const people = [
      { id: "s1", name: "Dana", role: "Tech lead" },
      { id: "s2", name: "Sam", role: null },
    ];
    expect(messageSender(message, people)).toEqual(who);
  });
});

describe("testResultSummary", () => {
  it.each([
    [{ mode: "local", status: "completed", passed: 0, failed: 0 }, "neutral", "No tests ran."],
    [{ mode: "local", status: "completed", passed: 4 }, "ok", "All 4 passed"],
    [{ mode: "local", status: "completed", passed: 3, failed: 1, errors: 1 }, "fail", "2 failing, 3 passed"],
    [{ mode: "remote", status: "timeout", passed: 2, failed: 1 }, "fail", "1 failing, 2 passed"],
    [{ mode: "remote", status: "completed", passed: 2 }, "ok", "All 2 passed"],
    [{ mode: "local", status: "timeout" }, "fail", "The run hit the time limit."],
    [{ mode: "local", status: "output_limit" }, "fail", "The run produced too much output and was stopped."],
    [{ mode: "local", status: "runtime_error" }, "fail", "The test runner could not run."],
    [{ mode: "local", status: "killed" }, "fail", "Run ended: killed"],
    [{ mode: "remote", status: "infrastructure_error" }, "neutral", "The test runner is unavailable. Your work is saved; this is not a result about your code."],
    [{ mode: "remote", status: "not_configured", status_reason: "No runner here." }, "neutral", "No runner here."],
    [{ mode: "remote", status: "indeterminate" }, "fail", "The tests could not produce a result. Check the output."],
  ])("%j → %s %s", (run, tone, text) => expect(testResultSummary(run)).toEqual({ tone, text }));

  it.each([
    ["a", "b", true],
    ["a", "a", false],
    [null, "b", false],
    ["a", undefined, false],
  ])("resultsAreStale(%s, %s) = %s", (a, b, want) => expect(resultsAreStale(a, b)).toBe(want));
});
