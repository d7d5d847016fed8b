import { describe, expect, it } from "vitest";
import { type FrozenSubmission, frozenStateText, handoffBlockers, type Manifest, sealStopText, starterChanges } from "./handoff";

const frozen = (over: Partial<FrozenSubmission>): FrozenSubmission => ({
  clientSubmissionId: "cs-1",
  frozenAt: "2025-03-15T10:00:00Z",
  archiveSha256: "ab",
  archiveBytes: 10,
  files: [],
  handoff: {},
  aiUse: "",
  state: "frozen",
  ...over,
});

describe("frozenStateText", () => {
  const t = (w: unknown) => `T(${String(w)})`;
  const cases: Array<[string, Partial<FrozenSubmission>, string]> = [
    ["frozen, sent before", { sendAttempts: 1 }, "The app stopped while sending. Send it again; Varnex keeps one submission, so nothing is duplicated."],
    ["frozen, never sent", { sendAttempts: 0 }, "Sealed on this computer and ready to send."],
    [
      "interrupted with time and error",
      { state: "interrupted", lastAttemptAt: "L", lastError: "timed out" },
      "The last attempt at T(L) did not get an answer from Varnex (timed out). Send it again: the same files and the same submission ID are used, so it cannot be counted twice.",
    ],
    [
      "interrupted bare",
      { state: "interrupted" },
      "The last attempt did not get an answer from Varnex. Send it again: the same files and the same submission ID are used, so it cannot be counted twice.",
    ],
    [
      "rejected, the error's full stop dropped",
      { state: "rejected", lastError: "Archive too large." },
      "Varnex did not accept the last submission: Archive too large. Fix that and submit again; a new sealed copy is made.",
    ],
    ["rejected bare", { state: "rejected" }, "Varnex did not accept the last submission. Fix that and submit again; a new sealed copy is made."],
    ["accepted", { state: "accepted" }, "Varnex accepted this submission."],
  ];
  for (const [name, over, want] of cases) it(name, () => expect(frozenStateText(frozen(over), t)).toBe(want));
});

describe("starterChanges", () => {
  it("added, changed and deleted against the starter, by path", () => {
    const manifest = [
      { path: "src/new.py", bytes: 5, sha256: "n" },
      { path: "src/app.py", bytes: 7, sha256: "changed" },
      { path: "README.md", bytes: 3, sha256: "same" },
    ];
    const starter = [
      { path: "src/app.py", sha256: "orig" },
      { path: "README.md", sha256: "same" },
      { path: "docs/old.md", sha256: "o" },
    ];
    expect(starterChanges(manifest, starter)).toEqual([
      { label: "Deleted", path: "docs/old.md", bytes: null },
      { label: "Changed", path: "src/app.py", bytes: 7 },
      { label: "Added", path: "src/new.py", bytes: 5 },
    ]);
    expect(starterChanges(manifest.slice(2), starter.slice(1, 2))).toEqual([]);
  });
});

describe("handoffBlockers", () => {
  const manifest: Manifest = { files: [], excluded: [], problems: [] };
  const prompts = [
    { id: "p1", label: "What changed" },
    { id: "p2", label: "Risks" },
  ];
  const base = { dirtyCount: 0, conflictCount: 0, manifest, prompts, answers: { p1: "", p2: "Some" }, aiUse: "" };
  const cases: Array<[string, Partial<Parameters<typeof handoffBlockers>[0]>, string[]]> = [
    ["nothing blocks; one answer is enough", {}, []],
    ["one dirty file", { dirtyCount: 1 }, ["Save or close 1 file with unsaved edits."]],
    [
      "in order: dirty, conflict, manifest problems",
      { dirtyCount: 2, conflictCount: 1, manifest: { ...manifest, problems: ["Too many files.", "A file is too large."] } },
      ["Save or close 2 files with unsaved edits.", "Choose a version for every file that changed outside Varnex.", "Too many files.", "A file is too large."],
    ],
    ["no manifest yet", { manifest: null }, ["Check the files first."]],
    ["every answer blank (spaces count as blank)", { answers: { p1: "  ", p2: "\n" } }, ["Answer at least one handoff question."]],
    ["no prompts, nothing to answer", { prompts: [], answers: {} }, []],
    ["an answer over 8,000", { answers: { p1: "x".repeat(8001), p2: "" } }, ["Keep “What changed” under 8,000 characters."]],
    ["exactly at the limits", { answers: { p1: "x".repeat(8000) }, aiUse: "y".repeat(4000) }, []],
    ["the AI note over 4,000", { aiUse: "y".repeat(4001) }, ["Keep the AI assistance note under 4,000 characters."]],
  ];
  for (const [name, over, want] of cases) it(name, () => expect(handoffBlockers({ ...base, ...over })).toEqual(want));
});

describe("sealStopText", () => {
  const cases: Array<[string[], string]> = [
    [["a.py"], "Nothing was submitted. A file changed while the submission was being sealed (a.py). Check the files below again, then submit."],
    [["a", "b"], "Nothing was submitted. Files changed while the submission was being sealed (a, b). Check the files below again, then submit."],
    [
      ["1", "2", "3", "4", "5", "6", "7"],
      "Nothing was submitted. Files changed while the submission was being sealed (1, 2, 3, 4, 5 and 2 more). Check the files below again, then submit.",
    ],
    [["1", "2", "3", "4", "5"], "Nothing was submitted. Files changed while the submission was being sealed (1, 2, 3, 4, 5). Check the files below again, then submit."],
  ];
  for (const [paths, want] of cases) it(`${paths.length} paths`, () => expect(sealStopText(paths)).toBe(want));
});
