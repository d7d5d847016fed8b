import { describe, expect, it } from "vitest";
import { type Collaboration, coworkerThreadState, newClientMsgId, type ThreadMessage } from "./coworkers";

const ADA = { id: "t1", name: "Ada", title: "Tech lead" };
const msg = (seq: number, over: Partial<ThreadMessage> = {}): ThreadMessage => ({
  id: `m${seq}`,
  seq,
  sender: "teammate",
  kind: "message",
  teammateId: "t1",
  body: "hi",
  ...over,
});
const rec = (over: Partial<Collaboration> = {}): Collaboration => ({ open: true, teammates: [ADA], messages: [], ...over });

describe("coworkerThreadState", () => {
  const cases: Array<[string, Collaboration | null, string | null, string]> = [
    ["no record and an error", null, "offline", "unreachable"],
    ["no record yet", null, null, "loading"],
    ["no teammates", rec({ teammates: [] }), null, "none"],
    ["not open", rec({ open: false, messages: [msg(1, { answeredFrom: "scenario_notes" })] }), null, "closed"],
    ["open, no messages", rec(), "stale error", "live"],
    [
      "newest teammate message answered from the notes (found by seq, not order)",
      rec({ messages: [msg(5, { answeredFrom: "scenario_notes" }), msg(2, { answeredFrom: "model" })] }),
      null,
      "notes_only",
    ],
    [
      "an older notes answer, a newer live one",
      rec({ messages: [msg(1, { answeredFrom: "scenario_notes" }), msg(2, { answeredFrom: "model" })] }),
      null,
      "live",
    ],
    [
      "scenario events and the candidate's own lines do not count",
      rec({
        messages: [
          msg(1, { answeredFrom: "scenario_notes" }),
          msg(2, { kind: "scenario_event" }),
          msg(3, { sender: "candidate", teammateId: null, toTeammateId: "t1" }),
        ],
      }),
      null,
      "notes_only",
    ],
  ];
  for (const [name, record, error, want] of cases) it(name, () => expect(coworkerThreadState(record, error)).toBe(want));
});

describe("newClientMsgId", () => {
  it("is d and base-36 digits, 24 long, and differs between calls", () => {
    const ids = new Set(Array.from({ length: 50 }, () => newClientMsgId()));
    expect(ids.size).toBe(50);
    for (const id of ids) expect(id).toMatch(/^d[0-9a-z]{23}$/);
  });
  it("uses every digit the random source can give, up to z", () => {
    expect(newClientMsgId(() => 0.999)).toBe("d" + "z".repeat(23));
    expect(newClientMsgId(() => 0)).toBe("d" + "0".repeat(23));
  });
});
