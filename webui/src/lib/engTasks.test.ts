import { describe, expect, it } from "vitest";
import { filterCodeInput, normalizeAssignmentCode } from "./assignmentCode";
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
