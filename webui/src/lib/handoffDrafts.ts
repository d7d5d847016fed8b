// The handoff answers' drafts keeper: every change reaches this computer's
// journal within 600 ms, the platform's copy follows on optimistic
// revisions, and a version saved elsewhere is never overwritten unasked.

export type DraftStatus = "saved" | "dirty" | "local" | "saving" | "conflict" | "error";

const STATUS_LABELS: Record<DraftStatus, string> = {
  saved: "Accepted by Varnex",
  dirty: "Saving on this computer…",
  local: "Saved on this computer, not yet accepted by Varnex",
  saving: "Saved on this computer, sending to Varnex…",
  conflict: "Changed elsewhere",
  error: "Saved on this computer. Varnex has not accepted it yet",
};

export function draftStatusLabel(status: DraftStatus): string {
  return STATUS_LABELS[status];
}

export interface PlatformDraft {
  body: string;
  revision: number;
}
export interface LocalDraft {
  body: string;
  baseRevision: number;
  savedAt?: string;
  accepted?: boolean;
}
export interface DraftState {
  body: string;
  revision: number;
  status: DraftStatus;
  conflict: PlatformDraft | null;
}
export type RestoreState = "loading" | "ok" | "failed";
export type SaveResult = { kind: "saved"; revision: number } | { kind: "conflict"; body: string; revision: number };

export const RESTORE_NOTES: Record<Exclude<RestoreState, "loading">, string> = {
  ok: "Saved on this computer as you type, then sent to Varnex. You can close the app and come back.",
  failed: "Answers saved earlier on this computer could not be read. What you type now is still sent to Varnex.",
};

/** The starting state of one field from the platform's and this computer's drafts. */
export function mergeDraft(platform: PlatformDraft | undefined, local: LocalDraft | undefined): DraftState {
  const p = { body: platform?.body ?? "", revision: platform?.revision ?? 0 };
  if (!local || local.accepted || local.body === p.body) return { ...p, status: "saved", conflict: null };
  if (local.baseRevision === p.revision) return { body: local.body, revision: p.revision, status: "local", conflict: null };
  return { body: local.body, revision: local.baseRevision, status: "conflict", conflict: p };
}

export interface DraftDeps {
  readLocal: () => Promise<{ fields?: Record<string, LocalDraft> }>;
  store: (field: string, body: string, baseRevision: number, accepted: boolean) => Promise<unknown>;
  save: (field: string, body: string, baseRevision: number) => Promise<SaveResult>;
  setTimeout: (fn: () => void, ms: number) => unknown;
  clearTimeout: (id: unknown) => void;
  setInterval: (fn: () => void, ms: number) => unknown;
  clearInterval: (id: unknown) => void;
  /** Calls back when the computer is online again; returns the unsubscribe. */
  onOnline: (fn: () => void) => () => void;
}

export const STORE_DELAY_MS = 600;
export const RESEND_MS = 20_000;

export class HandoffDrafts {
  fields: Record<string, DraftState> = {};
  restore: RestoreState = "loading";
  private timers = new Map<string, unknown>();
  private sending = new Set<string>();
  private resend: unknown = null;
  private offline: (() => void) | null = null;
  private disposed = false;

  constructor(
    private deps: DraftDeps,
    platform: Record<string, PlatformDraft>,
    private order: string[],
    private onChange: () => void = () => {},
  ) {
    for (const f of order) this.fields[f] = mergeDraft(platform[f], undefined);
    this.platform = platform;
  }
  private platform: Record<string, PlatformDraft>;

  async start(): Promise<void> {
    this.resend = this.deps.setInterval(() => this.sendAll(), RESEND_MS);
    this.offline = this.deps.onOnline(() => this.sendAll());
    try {
      const journal = await this.deps.readLocal();
      if (this.disposed) return;
      for (const f of this.order) this.fields[f] = mergeDraft(this.platform[f], journal?.fields?.[f]);
      this.restore = "ok";
    } catch {
      if (this.disposed) return;
      this.restore = "failed";
    }
    this.onChange();
    this.sendAll();
  }

  change(field: string, body: string): void {
    const f = this.fields[field];
    if (!f) return;
    this.set(field, { body, status: f.status === "conflict" ? "conflict" : "dirty" });
    const t = this.timers.get(field);
    if (t !== undefined) this.deps.clearTimeout(t);
    this.timers.set(
      field,
      this.deps.setTimeout(() => {
        this.timers.delete(field);
        void this.store(field);
      }, STORE_DELAY_MS),
    );
  }

  keepMine(field: string): void {
    const f = this.fields[field];
    if (!f?.conflict) return;
    this.set(field, { revision: f.conflict.revision, conflict: null, status: "dirty" });
    void this.store(field);
  }

  useTheirs(field: string): void {
    const f = this.fields[field];
    if (!f?.conflict) return;
    const { body, revision } = f.conflict;
    this.set(field, { body, revision, conflict: null, status: "saved" });
    this.deps.store(field, body, revision, true).catch(() => {});
  }

  retry(field: string): void {
    void this.send(field);
  }

  /** Ends the keeper; typing still waiting for its timer is stored at once, not dropped. */
  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    for (const [field, t] of this.timers) {
      const f = this.fields[field];
      if (f && (f.status === "dirty" || f.status === "conflict")) {
        this.deps.store(field, f.body, f.revision, false).catch(() => {});
      }
      this.deps.clearTimeout(t);
    }
    this.timers.clear();
    if (this.resend !== null) this.deps.clearInterval(this.resend);
    this.offline?.();
  }

  private set(field: string, part: Partial<DraftState>) {
    this.fields = { ...this.fields, [field]: { ...this.fields[field]!, ...part } };
    this.onChange();
  }

  private sendAll() {
    for (const f of this.order) void this.send(f);
  }

  private async store(field: string): Promise<void> {
    const { body, revision } = this.fields[field]!;
    try {
      await this.deps.store(field, body, revision, false);
    } catch {
      // The send below still carries the answer to the platform.
    }
    if (this.disposed) return;
    const now = this.fields[field]!;
    if (now.body !== body || now.status === "conflict") return;
    if (now.status === "dirty") this.set(field, { status: "local" });
    await this.send(field);
  }

  private async send(field: string): Promise<void> {
    for (;;) {
      const f = this.fields[field];
      if (!f || this.disposed || (f.status !== "local" && f.status !== "error") || this.sending.has(field)) return;
      const body = f.body;
      this.sending.add(field);
      this.set(field, { status: "saving" });
      let result: SaveResult;
      try {
        result = await this.deps.save(field, body, f.revision);
      } catch {
        this.sending.delete(field);
        if (this.fields[field]!.status === "saving") this.set(field, { status: "error" });
        return;
      }
      this.sending.delete(field);
      if (this.disposed) return;
      if (result.kind === "conflict") {
        this.set(field, { status: "conflict", conflict: { body: result.body, revision: result.revision } });
        return;
      }
      const now = this.fields[field]!;
      if (now.body === body && now.status === "saving") {
        this.set(field, { revision: result.revision, status: "saved" });
        return;
      }
      this.set(field, { revision: result.revision, status: now.status === "conflict" ? "conflict" : "local" });
    }
  }
}

export const ANSWER_LIMIT = 8000;

/** What stops the answers from being submitted, in the prompts' order. */
export function handoffProblems(prompts: Array<{ field: string; label: string }>, answers: Record<string, string>): string[] {
  const out: string[] = [];
  const changed = prompts.find((p) => p.field === "what_changed");
  if (changed && (answers.what_changed ?? "").trim() === "") out.push(`Answer “${changed.label}”.`);
  for (const [field, body] of Object.entries(answers)) {
    if (body.length > ANSWER_LIMIT) out.push(`Keep “${field.replace(/_/g, " ")}” under 8,000 characters.`);
  }
  return out;
}
