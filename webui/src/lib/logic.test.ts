import { describe, expect, it } from "vitest";
import {
  bugReportProblem,
  bugStatusLabel,
  dataUrlBody,
  screenSlug,
  screenshotProblem,
  SCREENSHOT_MAX_BYTES,
} from "./bugReport";
import { renderBrief } from "./brief";
import { memoryStore } from "./memoryStore";
import { needsOnboarding, onboardingKey, onboardingRecord, storeOnboarding } from "./onboarding";
import { projectDisplayName, readyReports } from "./reports";
import { signedInRoute, type RoutingDeps } from "./routing";
import { addIds, readIdSet } from "./storage";

describe("id records in local storage", () => {
  it("keeps the last 500 ids and does not move a known one", () => {
    const store = memoryStore();
    for (let i = 1; i <= 501; i++) addIds("k", [String(i)], store);
    addIds("k", ["2"], store);
    const ids = [...readIdSet("k", store)];
    expect(ids.length).toBe(500);
    expect(ids[0]).toBe("2");
    expect(ids[499]).toBe("501");
  });

  it.each([
    ["not JSON", "{oops"],
    ["an object", '{"a":1}'],
    ["a number", "5"],
  ])("a stored value that is %s reads as empty and is overwritten", (_n, stored) => {
    const store = memoryStore({ k: stored });
    expect(readIdSet("k", store).size).toBe(0);
    addIds("k", ["r1"], store);
    expect(store.data.get("k")).toBe('["r1"]');
  });

  it("drops elements that are not texts", () => {
    expect([...readIdSet("k", memoryStore({ k: '["a",1,null,"b"]' }))]).toEqual(["a", "b"]);
  });

  it("a broken storage reads as empty and writes nothing", () => {
    const store = memoryStore({}, true);
    expect(readIdSet("k", store).size).toBe(0);
    expect(() => addIds("k", ["x"], store)).not.toThrow();
  });
});

describe("readyReports", () => {
  const now = Date.parse("2025-03-15T00:00:00Z");
  const snap = (id: string, reportId: string | null, createdAt: string, status = "complete") => ({
    id,
    repoFullName: `upload/${id}-repo`,
    status,
    latestReport: reportId ? { id: reportId, version: 1, createdAt } : null,
  });
  it.each([
    ["a fresh report is ready", [snap("p1", "r1", "2025-03-10T00:00:00Z")], [], ["r1"]],
    ["an opened report is not", [snap("p1", "r1", "2025-03-10T00:00:00Z")], ["r1"], []],
    ["a stale snapshot is not", [snap("p1", "r1", "2025-03-10T00:00:00Z", "stale")], [], []],
    ["no report is not", [snap("p1", null, "")], [], []],
    ["exactly 14 days old is ready", [snap("p1", "r1", "2025-03-01T00:00:00Z")], [], ["r1"]],
    ["older than 14 days is not", [snap("p1", "r1", "2025-02-28T23:59:59Z")], [], []],
    [
      "newest first",
      [snap("p1", "r1", "2025-03-10T00:00:00Z"), snap("p2", "r2", "2025-03-12T00:00:00Z")],
      [],
      ["r2", "r1"],
    ],
  ])("%s", (_n, snaps, opened, ids) => {
    expect(readyReports(snaps, new Set(opened), now).map((r) => r.reportId)).toEqual(ids);
  });

  it("names a report by its project", () => {
    expect(readyReports([snap("p1", "r1", "2025-03-10T00:00:00Z")], new Set(), now)[0]).toMatchObject({
      projectId: "p1",
      name: "p1-repo",
    });
  });

  it.each([
    ["upload/abc123", "abc123"],
    ["octo/widgets", "widgets"],
    ["plain", "plain"],
  ])("projectDisplayName(%s) = %s", (full, name) => expect(projectDisplayName(full)).toBe(name));
});

describe("onboarding decision", () => {
  const email = "Jo.Dev@example.test";
  const profile = (displayName: string | null) => async () => (displayName === null ? null : { displayName });
  const failing = async () => {
    throw { code: "platform", message: "down" };
  };
  it.each([
    ["stored key", memoryStore({ [onboardingKey(email)]: '{"skipped":true}' }), profile(null), false],
    ["unreadable storage", memoryStore({}, true), profile(null), false],
    ["no storage", null, profile(null), false],
    ["no profile", memoryStore(), profile(null), true],
    ["blank name", memoryStore(), profile("   "), true],
    ["name is the e-mail's local part in other case", memoryStore(), profile("jo.dev"), true],
    ["a real name", memoryStore(), profile("Jo Developer"), false],
    ["profile call fails", memoryStore(), failing, false],
  ])("%s → %s", async (_n, store, getProfile, want) => {
    expect(await needsOnboarding(email, getProfile, store)).toBe(want);
  });

  it("keys by e-mail, anon without one", () => {
    expect(onboardingKey("a@b.c")).toBe("varnex-onboarding-a@b.c");
    expect(onboardingKey(null)).toBe("varnex-onboarding-anon");
  });

  it("stores trimmed texts, skills in picking order and the band as chosen", () => {
    const store = memoryStore();
    storeOnboarding(
      "a@b.c",
      onboardingRecord({
        displayName: "  Jo  ",
        headline: " Fixes on-call pain ",
        role: " SRE ",
        skills: ["Rust", "Go", "Python"],
        yearsExperience: "3-5 years",
        githubLogin: " jo-dev ",
      }),
      store,
    );
    expect(JSON.parse(store.data.get("varnex-onboarding-a@b.c")!)).toEqual({
      displayName: "Jo",
      headline: "Fixes on-call pain",
      role: "SRE",
      skills: ["Rust", "Go", "Python"],
      yearsExperience: "3-5 years",
      githubLogin: "jo-dev",
    });
  });
});

describe("signed-in routing", () => {
  type Outcome<T> = T | Error;
  const deps = (
    recovery: Outcome<object>,
    session: Outcome<object>,
    opts: { receipt?: Outcome<object>; profile?: object | null; store?: ReturnType<typeof memoryStore> } = {},
  ): RoutingDeps => {
    const settle = <T>(v: Outcome<T>) => (v instanceof Error ? Promise.reject(v) : Promise.resolve(v));
    return {
      recoveryStatus: () => settle(recovery) as never,
      sessionStatus: () => settle(session) as never,
      getReceipt: () => settle(opts.receipt ?? new Error("none")),
      getProfile: async () => (opts.profile === undefined ? { displayName: "Real Name" } : (opts.profile as never)),
      store: opts.store ?? memoryStore(),
    };
  };
  const none = { kind: "none" };
  it.each([
    ["locked", deps({ kind: "locked", pid: 4242 }, { status: "active" }), { state: "locked", pid: 4242 }],
    ["recovery failure counts as none", deps(new Error("x"), { status: "active" }), { state: "workspace" }],
    ["session failure ends the routing", deps(none, new Error("x")), { state: "failed" }],
    ["joined", deps(none, { status: "joined" }), { state: "consent" }],
    ["active", deps(none, { status: "active" }), { state: "workspace" }],
    ["submitted with receipt", deps(none, { status: "submitted" }, { receipt: { id: "rc" } }), { state: "submitted", receipt: { id: "rc" } }],
    ["submitted without receipt", deps(none, { status: "submitted" }), { state: "submitted", receipt: null }],
    ["idle with a named profile", deps(none, { status: "idle" }), { state: "home" }],
    ["idle needing onboarding", deps(none, { status: "idle" }, { profile: { displayName: "JO" } }), { state: "onboarding" }],
    [
      "idle with a stored onboarding key",
      deps(none, { status: "idle" }, { profile: { displayName: "jo" }, store: memoryStore({ "varnex-onboarding-jo@x.test": "{}" }) }),
      { state: "home" },
    ],
    ["joined never onboards", deps(none, { status: "joined" }, { profile: null }), { state: "consent" }],
  ])("%s", async (_n, d, want) => {
    expect(await signedInRoute("jo@x.test", d)).toMatchObject(want);
  });
});

describe("bug report rules", () => {
  it.each([
    ["abcd    ", "blocking", "Tell us what happened, in at least a few words."],
    ["  abcde  ", "blocking", null],
    ["abcde", null, "Choose how serious it is."],
    ["x".repeat(4000), "cosmetic", null],
    ["x".repeat(4001), "cosmetic", "Keep it under 4000 characters."],
    ["😀".repeat(4000), "annoying", null],
    ["abc", null, "Tell us what happened, in at least a few words."],
  ])("%#: %j with %s", (description, severity, text) => {
    expect(bugReportProblem(description, severity)?.text ?? null).toBe(text);
  });

  it.each([
    [{ type: "image/png", size: SCREENSHOT_MAX_BYTES }, null],
    [{ type: "image/png", size: 3145728 }, null],
    [{ type: "image/jpeg", size: 3145729 }, "Use a screenshot under 3 MB."],
    [{ type: "image/webp", size: 10 }, null],
    [{ type: "image/gif", size: 10 }, "Use a PNG, JPEG or WebP screenshot."],
    [{ type: "", size: 10 }, "Use a PNG, JPEG or WebP screenshot."],
  ])("screenshot %j → %s", (file, text) => expect(screenshotProblem(file)).toBe(text));

  it.each([
    ["agent-sessions", "agent-sessions"],
    ["settings", "settings"],
    ["Privacy & Settings", "privacy-settings"],
    ["--Home--", "home"],
    ["#$%^", "app"],
    ["", "app"],
    ["a".repeat(60), "a".repeat(40)],
    ["élan vital", "lan-vital"],
  ])("screenSlug(%j) = %s", (name, slug) => expect(screenSlug(name)).toBe(slug));

  it.each([
    ["new", "Received"],
    ["wont_fix", "Will not fix"],
    ["reopened", "reopened"],
    ["constructor", "constructor"],
  ])("status %s shown as %s", (s, label) => expect(bugStatusLabel(s)).toBe(label));

  it("keeps the base64 body after the first comma", () => {
    expect(dataUrlBody("data:image/png;base64,iVBOR,w0")).toBe("iVBOR,w0");
  });
});

describe("renderBrief", () => {
  it.each([
    ["# Title", "<h1>Title</h1>"],
    ["### Small", "<h3>Small</h3>"],
    ["#NoSpace", "<p>#NoSpace</p>"],
    ["- a\n  * b\nafter", "<ul><li>a</li><li>b</li></ul><p>after</p>"],
    ["- a\n\n- b", "<ul><li>a</li></ul><ul><li>b</li></ul>"],
    ["Use `npm test` and **care**", "<p>Use <code>npm test</code> and <strong>care</strong></p>"],
    ["<script>alert(1)</script> & co", "<p>&lt;script&gt;alert(1)&lt;/script&gt; &amp; co</p>"],
    ["- x\n```\n<b>raw</b>\n# not a heading\n```", "<ul><li>x</li></ul><pre><code>&lt;b&gt;raw&lt;/b&gt;\n# not a heading\n</code></pre>"],
    ["```\nunclosed", "<pre><code>unclosed\n</code></pre>"],
    ["`<i>` stays text", "<p><code>&lt;i&gt;</code> stays text</p>"],
  ])("%j", (text, html) => expect(renderBrief(text)).toBe(html));
});

describe("editor worker choice", async () => {
  const { workerKind } = await import("../editor/loadEditor");
  it.each([
    ["json", "json"],
    ["typescript", "typescript"],
    ["javascript", "typescript"],
    ["css", "editor"],
    ["markdown", "editor"],
    ["", "editor"],
  ])("%s → %s", (label, kind) => expect(workerKind(label)).toBe(kind));
});
