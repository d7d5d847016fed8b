import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { handoffProblems, HandoffDrafts, mergeDraft, RESTORE_NOTES, type DraftDeps, type SaveResult } from "./handoffDrafts";

// A scripted core: store and save record their calls; saves answer in order,
// or wait for the test to release them.
function scripted(journal: unknown = { fields: {} }) {
  const stores: unknown[][] = [];
  const saves: unknown[][] = [];
  const pending: Array<(r: SaveResult | Error) => void> = [];
  let online: (() => void) | null = null;
  let hold = false;
  let next: Array<SaveResult | Error> = [];
  const deps: DraftDeps = {
    readLocal: () => (journal instanceof Error ? Promise.reject(journal) : Promise.resolve(journal as never)),
    store: (...a) => {
      stores.push(a);
      return Promise.resolve(null);
    },
    save: (...a) => {
      saves.push(a);
      return new Promise((res, rej) => {
        const answer = (r: SaveResult | Error) => (r instanceof Error ? rej(r) : res(r));
        if (hold) pending.push(answer);
        else answer(next.shift() ?? { kind: "saved", revision: saves.length });
      });
    },
    setTimeout: (fn, ms) => setTimeout(fn, ms),
    clearTimeout: (id) => clearTimeout(id as number),
    setInterval: (fn, ms) => setInterval(fn, ms),
    clearInterval: (id) => clearInterval(id as number),
    onOnline: (fn) => {
      online = fn;
      return () => (online = null);
    },
  };
  return {
    deps,
    stores,
    saves,
    pending,
    hold: (on: boolean) => (hold = on),
    answers: (...r: Array<SaveResult | Error>) => (next = r),
    goOnline: () => online?.(),
  };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

describe("handoff drafts keeper", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("writes the journal once 600 ms after typing stops and sends once", async () => {
    const core = scripted();
    const d = new HandoffDrafts(core.deps, {}, ["testing"]);
    await d.start();
    for (const body of ["a", "ab", "abc"]) {
      d.change("testing", body);
      await vi.advanceTimersByTimeAsync(200);
    }
    expect(core.stores).toEqual([]);
    expect(d.fields.testing!.status).toBe("dirty");
    await vi.advanceTimersByTimeAsync(400);
    expect(core.stores).toEqual([["testing", "abc", 0, false]]);
    expect(core.saves).toEqual([["testing", "abc", 0]]);
    expect(d.fields.testing).toMatchObject({ status: "saved", revision: 1 });
    d.dispose();
  });

  it("sends again with the new revision when typing went on during a send", async () => {
    const core = scripted();
    const d = new HandoffDrafts(core.deps, { testing: { body: "", revision: 4 } }, ["testing"]);
    await d.start();
    core.hold(true);
    d.change("testing", "abc");
    await vi.advanceTimersByTimeAsync(600);
    expect(d.fields.testing!.status).toBe("saving");
    d.change("testing", "abcd");
    core.hold(false);
    core.pending.shift()!({ kind: "saved", revision: 5 });
    await settle();
    expect(core.saves).toEqual([
      ["testing", "abc", 4],
      ["testing", "abcd", 5],
    ]);
    await vi.advanceTimersByTimeAsync(600);
    expect(core.saves).toHaveLength(2);
    expect(d.fields.testing).toMatchObject({ status: "saved", body: "abcd" });
    d.dispose();
  });

  it("opens a local draft on an older base in conflict; Keep mine sends on the platform's revision", async () => {
    const core = scripted({ fields: { risks: { body: "mine", baseRevision: 2, savedAt: "x", accepted: false } } });
    const d = new HandoffDrafts(core.deps, { risks: { body: "theirs", revision: 3 } }, ["risks"]);
    await d.start();
    expect(d.fields.risks).toEqual({ body: "mine", revision: 2, status: "conflict", conflict: { body: "theirs", revision: 3 } });
    expect(core.saves).toEqual([]);
    d.change("risks", "mine!");
    await vi.advanceTimersByTimeAsync(600);
    expect(d.fields.risks!.status).toBe("conflict");
    expect(core.saves).toEqual([]);
    d.keepMine("risks");
    await settle();
    expect(core.saves).toEqual([["risks", "mine!", 3]]);
    expect(d.fields.risks).toMatchObject({ status: "saved", conflict: null });
    d.dispose();
  });

  it("Use that version takes the platform's text and records it as accepted", async () => {
    const core = scripted({ fields: { risks: { body: "mine", baseRevision: 1, savedAt: "x" } } });
    const d = new HandoffDrafts(core.deps, { risks: { body: "theirs", revision: 3 } }, ["risks"]);
    await d.start();
    d.useTheirs("risks");
    expect(d.fields.risks).toEqual({ body: "theirs", revision: 3, status: "saved", conflict: null });
    expect(core.stores).toEqual([["risks", "theirs", 3, true]]);
  });

  it.each([
    ["no local draft", undefined, { body: "p", revision: 2, status: "saved" }],
    ["an accepted local draft", { body: "old", baseRevision: 1, accepted: true }, { body: "p", revision: 2, status: "saved" }],
    ["the same text", { body: "p", baseRevision: 1 }, { body: "p", revision: 2, status: "saved" }],
    ["a draft on the platform's revision", { body: "l", baseRevision: 2 }, { body: "l", revision: 2, status: "local" }],
  ])("merges %s", (_, local, want) => {
    expect(mergeDraft({ body: "p", revision: 2 }, local)).toMatchObject({ ...want, conflict: null });
  });

  it("keeps the platform drafts and says so when the journal cannot be read", async () => {
    const core = scripted(new Error("unreadable"));
    const d = new HandoffDrafts(core.deps, { testing: { body: "p", revision: 2 } }, ["testing"]);
    await d.start();
    expect(d.restore).toBe("failed");
    expect(RESTORE_NOTES[d.restore as "failed"]).toBe(
      "Answers saved earlier on this computer could not be read. What you type now is still sent to Varnex.",
    );
    expect(d.fields.testing).toMatchObject({ body: "p", status: "saved" });
    d.dispose();
  });

  it("sends failed fields again every 20 s and when the computer is online again", async () => {
    const core = scripted();
    const d = new HandoffDrafts(core.deps, {}, ["testing"]);
    await d.start();
    core.answers(new Error("offline"), new Error("offline"));
    d.change("testing", "x");
    await vi.advanceTimersByTimeAsync(600);
    expect(d.fields.testing!.status).toBe("error");
    await vi.advanceTimersByTimeAsync(20_000);
    expect(core.saves).toHaveLength(2);
    expect(d.fields.testing!.status).toBe("error");
    core.goOnline();
    await settle();
    expect(core.saves).toHaveLength(3);
    expect(d.fields.testing!.status).toBe("saved");
    d.dispose();
  });

  it("stores typing still waiting for its timer when it is disposed, and sends nothing after", async () => {
    const core = scripted();
    const d = new HandoffDrafts(core.deps, {}, ["testing", "risks"]);
    await d.start();
    d.change("testing", "last words");
    await vi.advanceTimersByTimeAsync(100);
    d.dispose();
    expect(core.stores).toEqual([["testing", "last words", 0, false]]);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(core.stores).toHaveLength(1);
    expect(core.saves).toEqual([]);
  });
});

describe("handoff problems", () => {
  const prompts = [
    { field: "what_changed", label: "What changed" },
    { field: "next_steps", label: "Next steps" },
  ];
  it.each([
    ["a blank required answer", { what_changed: "  ", next_steps: "" }, ["Answer “What changed”."]],
    ["an answer over the limit", { what_changed: "x", next_steps: "y".repeat(8001) }, ["Keep “next steps” under 8,000 characters."]],
    ["answers within bounds", { what_changed: "x", next_steps: "y".repeat(8000) }, []],
  ])("%s", (_, answers, want) => {
    expect(handoffProblems(prompts, answers)).toEqual(want);
  });
  it("asks for nothing when no prompt is the required one", () => {
    expect(handoffProblems([{ field: "testing", label: "Testing" }], { testing: "" })).toEqual([]);
  });
});
