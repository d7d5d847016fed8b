// Sending a reviewed collection in two checked steps, and when the quiet
// change check of a connected folder runs.
import type { CollectionManifest } from "../collect/collect";
import { refusalText } from "../../api/errors";

export const STEPS = [
  ["read", "Read files on this computer"],
  ["check", "Check with Varnex"],
  ["save", "Save this version"],
  ["report", "Report ready"],
] as const;
export type Step = (typeof STEPS)[number][0];

export type AnalyzeResult =
  | { ok: true; projectId: string; reportId: string | null; reused: boolean; serverDigest: string }
  | { ok: false; step: Step; message: string; code: string | null; path: string | null; reviewAgain: boolean; projectId: string | null };

export interface UploadReply {
  ok?: boolean;
  status?: number;
  code?: string | null;
  error?: string | null;
  path?: string | null;
  body?: unknown;
}

export interface AnalyzeApi {
  preview: (linkId: string, name: string, manifest: string) => Promise<UploadReply>;
  save: (linkId: string, name: string, manifest: string, contentHash: string | null) => Promise<UploadReply>;
  reportVersions: (projectId: string) => Promise<unknown>;
}

type Obj = Record<string, unknown>;
const obj = (v: unknown): Obj => (typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Obj) : {});
const str = (v: unknown): string | null => (typeof v === "string" ? v : null);
const message = (e: unknown) =>
  typeof e === "object" && e !== null && "message" in e ? String((e as { message: unknown }).message) : String(e);

/** The platform's answer: versions [{id, version, createdAt, reason}], stale and latest {id}. */
function latestReportId(versions: unknown): string | null {
  return str(obj(obj(versions).latest).id);
}

export async function analyzeCollection(
  api: AnalyzeApi,
  linkId: string,
  name: string,
  manifest: CollectionManifest,
  onStep: (s: Step) => void,
): Promise<AnalyzeResult> {
  const text = JSON.stringify(manifest);
  const reviewed = manifest.digest.value;
  const fail = (step: Step, msg: string, extra: Partial<{ code: string | null; path: string | null; reviewAgain: boolean; projectId: string | null }> = {}): AnalyzeResult => ({
    ok: false,
    step,
    message: msg,
    code: extra.code ?? null,
    path: extra.path ?? null,
    reviewAgain: extra.reviewAgain ?? false,
    projectId: extra.projectId ?? null,
  });
  const refused = (step: Step, r: UploadReply, again: string[], projectId: string | null = null) =>
    fail(step, refusalText(r), {
      code: r.code ?? null,
      path: r.path ?? null,
      reviewAgain: again.includes(r.code ?? ""),
      projectId,
    });

  onStep("check");
  let preview: UploadReply;
  try {
    preview = await api.preview(linkId, name, text);
  } catch (e) {
    const m = message(e);
    return fail("check", m, { reviewAgain: m.includes("changed after you reviewed it") });
  }
  if (!preview.ok) return refused("check", preview, ["manifest_mismatch"]);
  const pBody = obj(preview.body);
  const confirmed = str(obj(pBody.collect).digest);
  if (confirmed !== reviewed) {
    return fail(
      "check",
      confirmed
        ? "Varnex computed a different content digest for these files. Nothing was saved."
        : "Varnex did not confirm the content digest. Nothing was saved.",
      { code: "digest_mismatch" },
    );
  }

  onStep("save");
  let saved: UploadReply;
  try {
    saved = await api.save(linkId, name, text, str(obj(pBody.preview).contentHash));
  } catch (e) {
    const m = message(e);
    return fail("save", m, { reviewAgain: m.includes("changed after you reviewed it") });
  }
  if (!saved.ok) return refused("save", saved, ["manifest_mismatch", "preview_mismatch"]);
  const sBody = obj(saved.body);
  const projectId = str(sBody.projectId) ?? "";
  const savedDigest = str(obj(sBody.collect).digest);
  if (savedDigest !== null && savedDigest !== reviewed) {
    return fail("save", "The saved version's digest does not match the files you reviewed.", { code: "digest_mismatch", projectId });
  }

  onStep("report");
  try {
    const versions = await api.reportVersions(projectId);
    return { ok: true, projectId, reportId: latestReportId(versions), reused: sBody.reusedExistingVersion === true, serverDigest: confirmed };
  } catch (e) {
    return fail("report", `The version was saved, but its report could not be read back: ${message(e)}`, { projectId });
  }
}

export const CHECK_INTERVAL_MS = 60_000;

/** Starts change checks: forced ones always, unforced ones at most once a minute, never two at once. */
export class CheckScheduler {
  private running = false;
  private lastStart: number | null = null;

  constructor(
    private readonly run: () => Promise<void>,
    private readonly now: () => number = Date.now,
  ) {}

  request(forced: boolean): boolean {
    if (this.running) return false;
    if (!forced && this.lastStart !== null && this.now() - this.lastStart < CHECK_INTERVAL_MS) return false;
    this.running = true;
    this.lastStart = this.now();
    void this.run().finally(() => {
      this.running = false;
    });
    return true;
  }
}

/** What forces a new check: values, never the link object, which every reload replaces. */
export function checkKey(
  link: { id: string; folderExists?: boolean; exclusions?: string[]; lastUpload?: { digest?: string } | null } | null,
  baselineDigest: string | null | undefined,
): string {
  if (!link) return "";
  return JSON.stringify([link.id, link.folderExists !== false, baselineDigest ?? null, link.exclusions ?? [], link.lastUpload?.digest ?? null]);
}
