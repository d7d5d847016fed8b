import { describe, expect, it } from "vitest";
import { heldOf, RESUME_KEY, storedResumePoint, storeResumePoint, withHeld, type ResumePoint } from "./resume";
import type { KeyValueStore } from "./storage";

const memory = (): KeyValueStore & { map: Map<string, string> } => {
  const map = new Map<string, string>();
  return { map, getItem: (k) => map.get(k) ?? null, setItem: (k, v) => void map.set(k, v), removeItem: (k) => void map.delete(k) };
};

describe("what the workbench opens again", () => {
  const held = [
    { path: "src/a.py", content: "held a", baseSha256: "s1" },
    { path: "src/new.py", content: "held new", baseSha256: null },
  ];

  it.each([
    ["nothing left and nothing held", undefined, [], null],
    ["only held edits (a restart): each opens, the first shown", undefined, held,
      { tabs: ["src/a.py", "src/new.py"], active: "src/a.py",
        unsaved: { "src/a.py": { content: "held a", baseSha256: "s1" }, "src/new.py": { content: "held new", baseSha256: null } } }],
    ["the place left with its own edit of a held path: the place's tabs, its edit wins",
      { tabs: ["README.md", "src/a.py"], active: "README.md", savedAt: 5, unsaved: { "src/a.py": { content: "later", baseSha256: "s2" } } },
      held.slice(0, 1),
      { tabs: ["README.md", "src/a.py"], active: "README.md", savedAt: 5, unsaved: { "src/a.py": { content: "later", baseSha256: "s2" } } }],
  ])("%s", (_n, place, h, want) => {
    expect(withHeld(place, h)).toEqual(want);
  });

  it("the held form of what could not be written round-trips", () => {
    expect(heldOf(withHeld(undefined, held)!)).toEqual(held);
    expect(heldOf({ tabs: ["a"], active: "a" })).toEqual([]);
  });
});

describe("the place kept across a restart", () => {
  const point: ResumePoint = {
    email: "ana@example.com",
    target: { kind: "task", attemptId: "t-1", taskKind: "authored", nav: "code",
      files: { tabs: ["src/a.py"], active: "src/a.py", savedAt: 9, unsaved: { "src/a.py": { content: "secret text", baseSha256: "s" } } } },
  };

  it("keeps where the candidate was, never the edits' text, and forgets it when cleared", () => {
    const store = memory();
    storeResumePoint(point, store);
    expect(store.map.get(RESUME_KEY)).not.toContain("secret text");
    expect(storedResumePoint(store)).toEqual({
      email: "ana@example.com",
      target: { kind: "task", attemptId: "t-1", taskKind: "authored", nav: "code", files: { tabs: ["src/a.py"], active: "src/a.py", savedAt: 9 } },
    });
    storeResumePoint(null, store);
    expect(storedResumePoint(store)).toBeNull();
  });

  it.each<[string, ResumePoint]>([
    ["a screen of the sidebar", { email: "a@b", target: { kind: "screen", nav: "passport" } }],
    ["a task's hand-off", { email: "a@b", target: { kind: "task", attemptId: "t-2", taskKind: "authored", handoff: true } }],
  ])("%s is led back to after a restart", (_n, kept) => {
    const store = memory();
    storeResumePoint(kept, store);
    expect(storedResumePoint(store)).toEqual(kept);
  });

  it.each([
    ["not JSON", "{"],
    ["no e-mail", JSON.stringify({ email: null, target: point.target })],
    ["a target of no known kind", JSON.stringify({ email: "a@b", target: { kind: "other" } })],
    ["a workspace without its files", JSON.stringify({ email: "a@b", target: { kind: "workspace", sessionId: "s" } })],
  ])("a stored value that is %s leads nowhere", (_n, text) => {
    const store = memory();
    store.setItem(RESUME_KEY, text);
    expect(storedResumePoint(store)).toBeNull();
  });
});
