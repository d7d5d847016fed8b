import { describe, expect, it } from "vitest";
import { filterCodeInput, normalizeAssignmentCode } from "./assignmentCode";
import { checkOutcomeLabel, citationLabel, processingStep, RECEIPT_STEPS } from "./engReport";
import { acceptedUpload, serverOffset, standardTaskStage, timeLeftLabel, windowNotice } from "./engTask";
import { taskRowStatus } from "./taskRowStatus";

describe("assignment codes", () => {
  it.each([
    ["vrx abcd 2345", "VRX-ABCD-2345"],
    ["abcd-2345", "VRX-ABCD-2345"],
    ["VRX-ABCD-2345", "VRX-ABCD-2345"],
    [" vrx_abcd.2345 ", "VRX-ABCD-2345"],
    ["VRX-ABCO-2345", null],
    ["VRX-ABCI-2345", null],
    ["VRX-ABCD-2340", null],
    ["VRX-ABCD-2341", null],
    ["VRX-ABCD-234", null],
  ])("%s normalises to %s", (typed, want) => {
    expect(normalizeAssignmentCode(typed)).toBe(want);
  });

  it("keeps the field to 20 allowed characters, so a pasted further group is refused", () => {
    const field = filterCodeInput("vrx-abcd-2345-wxyz-extra");
    expect(field).toBe("VRX-ABCD-2345-WXYZ-E");
    expect(normalizeAssignmentCode(field)).toBeNull();
    expect(filterCodeInput("vrx!abcd?2345")).toBe("VRXABCD2345");
  });
});

describe("task row status", () => {
  const now = Date.parse("2025-03-15T10:00:00Z");
  it.each([
    ["in_progress", false, "2025-03-15T09:59:00Z", "Expired", "View"],
    ["in_progress", false, "2025-03-15T10:30:00Z", "Timer running", "Return to task"],
    ["accepted", false, "2025-03-15T10:00:00Z", "Expired", "View"],
    ["submitted", true, null, "Report ready", "Open report"],
    ["submitted", false, null, "Being reviewed", "View submission"],
    ["archived_somehow", false, null, "Being reviewed", "View submission"],
    ["constructor", false, null, "Being reviewed", "View submission"],
    ["preflight_passed", false, "not a date", "Ready to start", "Start task"],
  ])("%s (report %s, due %s) shows %s", (status, released, due, label, action) => {
    const row = taskRowStatus(status, released, due, now);
    expect([row.label, row.action]).toEqual([label, action]);
  });
});

describe("standard task view rules", () => {
  const due = "2025-03-15T10:00:00Z";
  const at = (ms: number) => Date.parse(due) - ms;
  it.each([
    [at(-30_000), "Time is up", "over"],
    [at(-61_000), "1 min over", "over"],
    [at(9 * 60_000 + 5_000), "9:05 left", "low"],
    [at(3723_000), "1:02:03 left", "ok"],
    [at(600_001), "10:00 left", "ok"],
  ])("at %d the timer reads %s", (now, label, tone) => {
    expect(timeLeftLabel(due, now)).toEqual({ label, tone });
  });

  it("reads the platform's clock, so a computer clock five minutes fast changes nothing", () => {
    const server = Date.parse(due) - 3723_000;
    const fast = server + 5 * 60_000;
    const offset = serverOffset(new Date(server).toISOString(), fast);
    expect(timeLeftLabel(due, fast + offset)?.label).toBe("1:02:03 left");
    expect(serverOffset("garbage", fast)).toBe(0);
    expect(timeLeftLabel(null, 0)).toBeNull();
    expect(timeLeftLabel("soon", 0)).toBeNull();
  });

  it.each([
    ["in_progress", null, "working"],
    ["preflight_passed", "x", "ready"],
    ["accepted", null, "consent"],
    ["accepted", "2025-03-01T00:00:00Z", "setup"],
    ["mystery", "2025-03-01T00:00:00Z", "setup"],
    ["submitted", "x", "submitted"],
    ["withdrawn", null, "withdrawn"],
    ["expired", null, "expired"],
  ])("status %s with consent %s is the %s stage", (status, consented, stage) => {
    expect(standardTaskStage(status, consented)).toBe(stage);
  });

  it.each([
    ["late", "The time window has passed. You can still submit during the 15-minute grace period; it will be marked late."],
    ["closed", "The submission window has closed. Contact the employer if you need an extension."],
    ["open", null],
    ["", null],
  ])("window %s gives its notice", (window, notice) => {
    expect(windowNotice(window, 15)).toBe(notice);
  });
});

describe("the submittable upload", () => {
  const up = (id: string, status: string, sha256: string | null = null) => ({ id, status, sha256 });
  it("is the first accepted upload, not a later rejected one, and is verified by the package built here", () => {
    const uploads = [up("u2", "rejected"), up("u1", "accepted", "ABCD"), up("u0", "accepted", "ef")];
    expect(acceptedUpload(uploads, { uploadId: "u1", sha256: "abcd" })).toEqual({ upload: uploads[1], verified: true });
    expect(acceptedUpload(uploads, { uploadId: "u0", sha256: "ef" })?.verified).toBe(false);
    expect(acceptedUpload(uploads, null)?.upload.id).toBe("u1");
    expect(acceptedUpload([up("u1", "accepted")], { uploadId: "u1", sha256: null })?.verified).toBe(false);
    expect(acceptedUpload([up("u3", "validating")], null)).toBeNull();
  });
});

describe("receipt and report labels", () => {
  it.each([
    ["canceled", false, 3, true],
    ["blocked", false, 3, true],
    ["human_review", false, 4, false],
    ["queued", false, 3, false],
    // The report is out: the receipt no longer says it is being tested.
    ["queued", true, 4, false],
    ["human_review", true, 4, false],
  ])("processing %s (report released %s) marks step %d (delay %s)", (processing, released, step, delay) => {
    expect(processingStep(processing, released)).toMatchObject({ step, delay });
    if (released) expect(processingStep(processing, released).note).toBe(processingStep("ready").note);
    expect(RECEIPT_STEPS[step]).toBe(step === 3 ? "Evaluating" : "Completed");
  });

  it.each([
    [{ kind: "file", path: "app/retry.py" }, "app/retry.py"],
    [{ kind: "file", path: "app/retry.py", lineStart: 12 }, "app/retry.py:12"],
    [{ kind: "file", path: "app/retry.py", lineStart: 12, lineEnd: 12 }, "app/retry.py:12"],
    [{ kind: "file", path: "app/retry.py", lineStart: 12, lineEnd: 20 }, "app/retry.py:12–20"],
    [{ kind: "handoff", field: "what_changed" }, "Handoff: what changed"],
    [{ kind: "public_check", title: "retries", outcome: "candidate_error" }, "Public check: retries (candidate error)"],
    [{ kind: "hidden_check", outcome: "no_result" }, "Hidden check (no result)"],
    [{ kind: "message" }, "Team message"],
    [{ kind: "strange" }, "Other evidence"],
  ])("cites %j as %s", (c, label) => {
    expect(citationLabel(c)).toBe(label);
  });

  it("names known check outcomes and shows others verbatim", () => {
    expect(checkOutcomeLabel("candidate_error")).toBe("Error in submitted code");
    expect(checkOutcomeLabel("flaky_maybe")).toBe("flaky_maybe");
  });
});
