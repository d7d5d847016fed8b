// The in-memory sample behind the `api` group while the sample is open: the
// real screens run unchanged on it. Only the test run reaches the computer.
import { readText, type KeyValueStore } from "../../../lib/storage";
import { builtInFiles, EDITABLE_PATH, SAMPLE_STAKEHOLDER, sampleMessage, type SampleFile } from "./sampleFiles";

export const SAMPLE_FILES_KEY = "varnex-explicit-sample-files-v1";
export const READ_ONLY_TEXT = "The sample brief and provided tests are read-only.";
export const SIGNED_IN_ONLY = "This action requires a signed-in workspace. Exit the sample to use your account.";
export const NO_LIVE_REPLIES = "Live team replies are unavailable in the sample. Your draft is preserved.";
export const RESULT_MARKER = "VARNEX_SAMPLE_RESULT=";
const TRUNCATED_AT = 65536;

export const SAMPLE_SYNC = {
  phase: "saved_local",
  dirty_paths: [] as string[],
  last_error: null,
  server_revision: 0,
  conflict_server_rev: null,
  last_synced_at: null,
};

export interface NativeRun {
  stdout: string;
  stderr: string;
  exit_code?: number | null;
  duration_ms?: number;
}

const failure = (message: string) => Promise.reject({ message });

/** The editable file as last saved, taken from storage when it has content. */
export function openingFiles(store: KeyValueStore | null): SampleFile[] {
  const files = builtInFiles();
  try {
    const saved = JSON.parse(readText(SAMPLE_FILES_KEY, store) ?? "null") as Record<string, SampleFile> | null;
    const entry = saved?.[EDITABLE_PATH];
    if (entry && typeof entry.content === "string" && entry.content !== "") {
      files[0] = { path: EDITABLE_PATH, content: entry.content, rev: Number(entry.rev) || 0 };
    }
  } catch {
    // Unreadable saved edits: the built-in text.
  }
  return files;
}

/** A native sample run as the workbench's test result. */
export function sampleTestResult(run: NativeRun, fingerprint: string) {
  const out = run.stdout ?? "";
  const lines = out.split("\n");
  const marker = lines.find((l) => l.startsWith(RESULT_MARKER));
  const tests: Array<{ id: string; origin: string; outcome: string; message?: string }> =
    marker === undefined ? [] : JSON.parse(marker.slice(RESULT_MARKER.length));
  const passed = tests.filter((t) => t.outcome === "passed").length;
  return {
    ...run,
    stdout: lines.filter((l) => !l.startsWith(RESULT_MARKER)).join("\n"),
    mode: "local",
    status: marker === undefined ? "runtime_error" : "completed",
    passed,
    failed: tests.length - passed,
    total: tests.length,
    errors: 0,
    tests,
    run_id: null,
    snapshot_hash: null,
    workspace_fingerprint: fingerprint,
    suite_version: "sample-1",
    status_reason: null,
    truncated: out.length >= TRUNCATED_AT,
    restored_trusted: [],
    ignored: [],
  };
}

export function createSampleApi(store: KeyValueStore | null, runNative: (content: string) => Promise<NativeRun>) {
  let files = openingFiles(store);
  const events: Array<{ seq: number; ts: string; kind: string; payload: unknown }> = [];
  const find = (path: string) => files.find((f) => f.path === path);
  return {
    listFiles: async () => files.map((f) => ({ path: f.path, bytes: f.content.length, rev: f.rev })),
    readFile: async (path: string) => {
      const f = find(path);
      return f ? { ...f } : failure("Sample file not found");
    },
    writeFile: async (path: string, content: string, rev: unknown) => {
      if (path !== EDITABLE_PATH) return failure(READ_ONLY_TEXT);
      const current = find(path)!;
      if (rev !== current.rev) return Promise.reject({ code: "revision_conflict" });
      const entry = { path, content, rev: current.rev + 1 };
      const next = files.map((f) => (f.path === path ? entry : f));
      const json = JSON.stringify(Object.fromEntries(next.map((f) => [f.path, f])));
      if (!store) return failure("The sample could not save on this device.");
      try {
        store.setItem(SAMPLE_FILES_KEY, json);
      } catch {
        return failure("The sample could not save on this device.");
      }
      files = next;
      return { ...entry };
    },
    syncStatus: async () => ({ ...SAMPLE_SYNC }),
    syncNow: async () => ({ ...SAMPLE_SYNC }),
    recoveryStatus: async () => ({ kind: "none" }),
    listInvitations: async () => [],
    getEvents: async () => events.map((e) => ({ ...e })),
    appendEvent: async (kind: string, payload: unknown) => {
      events.push({ seq: events.length + 1, ts: new Date().toISOString(), kind, payload });
      return events.length;
    },
    workspaceFingerprint: async () => String(find(EDITABLE_PATH)!.rev),
    runTests: async () => {
      const editable = find(EDITABLE_PATH)!;
      const fingerprint = String(editable.rev);
      const run = await runNative(editable.content);
      return sampleTestResult(run, fingerprint);
    },
    listStakeholders: async () => [{ ...SAMPLE_STAKEHOLDER }],
    listMessages: async () => [sampleMessage()],
    sendMessage: async () => failure(NO_LIVE_REPLIES),
  };
}

type Group = Record<string, unknown>;

/**
 * Puts the sample's methods in place of the group's (every method fails with
 * the signed-in text first), and returns the function that puts the real
 * ones back.
 */
export function installSample(group: Group, sample: Group): () => void {
  const real = { ...group };
  for (const name of Object.keys(real)) group[name] = () => failure(SIGNED_IN_ONLY);
  for (const [name, fn] of Object.entries(sample)) if (name in real) group[name] = fn;
  return () => {
    for (const [name, fn] of Object.entries(real)) group[name] = fn;
  };
}
