// The one table through which every part of the workbench calls the native
// side. Controllers take the parts they need, so tests hand in a script.
import { authoredApi, engApi, simFilesApi } from "../../../api/commands";
import type { HeldEdit } from "../../../api/types";
import type { SimActivityEvent, TerminalResult } from "../types";

type Texts = Record<string, string>;

export interface WorkbenchCommands {
  files: {
    list(attemptId: string): Promise<unknown>;
    read(attemptId: string, path: string): Promise<unknown>;
    write(attemptId: string, path: string, content: string, baseSha256: string | null): Promise<unknown>;
    record(attemptId: string, event: SimActivityEvent): Promise<unknown>;
    manifest(attemptId: string): Promise<unknown>;
    seal(attemptId: string, handoff: Texts, aiUse: string, reviewed: unknown[]): Promise<unknown>;
  };
  runTests(attemptId: string): Promise<unknown>;
  terminal(attemptId: string, input: string): Promise<TerminalResult>;
  collaboration(attemptId: string): Promise<unknown>;
  sendTeam(attemptId: string, teammateId: string, body: string, clientMsgId: string): Promise<unknown>;
  outbox(attemptId: string): Promise<unknown>;
  saveHandoff(attemptId: string, handoff: Texts, aiUse: string): Promise<string>;
  holdEdits(attemptId: string, edits: HeldEdit[]): Promise<HeldEdit[]>;
  frozen(attemptId: string): Promise<unknown>;
  resend(attemptId: string, handoff: Texts, aiUse: string): Promise<unknown>;
  editors(): Promise<unknown>;
  openInEditor(attemptId: string, editor: string): Promise<null>;
  openFolder(attemptId: string): Promise<null>;
  filesStatus(attemptId: string): Promise<unknown>;
  syncFiles(attemptId: string): Promise<unknown>;
  resolveFiles(attemptId: string, choice: string): Promise<unknown>;
}

export const WORKBENCH_COMMANDS: WorkbenchCommands = {
  files: {
    list: simFilesApi.list,
    read: simFilesApi.read,
    write: (attemptId, path, content, baseSha256) => simFilesApi.write(attemptId, path, content, baseSha256),
    record: simFilesApi.record,
    manifest: simFilesApi.manifest,
    seal: (attemptId, handoff, aiUse, reviewed) => simFilesApi.seal(attemptId, handoff, aiUse, reviewed),
  },
  runTests: (attemptId) => authoredApi.runTests(attemptId, "workspace"),
  terminal: (attemptId, input) => authoredApi.terminal(attemptId, input) as Promise<TerminalResult>,
  collaboration: authoredApi.collaboration,
  sendTeam: authoredApi.sendTeam,
  outbox: authoredApi.outbox,
  saveHandoff: authoredApi.saveHandoff,
  holdEdits: authoredApi.holdEdits,
  frozen: authoredApi.frozen,
  resend: authoredApi.submit,
  editors: engApi.editors,
  openInEditor: engApi.openInEditor,
  openFolder: engApi.openWorkspace,
  filesStatus: authoredApi.filesStatus,
  syncFiles: authoredApi.syncFiles,
  resolveFiles: authoredApi.resolveFiles,
};

// Timers and window signals, handed in so the controllers run under a
// test's clock.
export interface Clock {
  now(): number;
  every(ms: number, fn: () => void): () => void;
}

export interface WindowSignals {
  onFocus(fn: () => void): () => void;
  onOnline(fn: () => void): () => void;
}

export const browserClock: Clock = {
  now: () => Date.now(),
  every: (ms, fn) => {
    const id = setInterval(fn, ms);
    return () => clearInterval(id);
  },
};

const listenWindow = (name: string) => (fn: () => void) => {
  window.addEventListener(name, fn);
  return () => window.removeEventListener(name, fn);
};

export const browserSignals: WindowSignals = { onFocus: listenWindow("focus"), onOnline: listenWindow("online") };

/** A snapshot store a component reads with useSyncExternalStore. */
export class Observable<T extends object> {
  private listeners = new Set<() => void>();
  constructor(protected state: T) {}
  subscribe = (fn: () => void) => {
    this.listeners.add(fn);
    return () => {
      this.listeners.delete(fn);
    };
  };
  getSnapshot = () => this.state;
  protected set(patch: Partial<T>) {
    this.state = { ...this.state, ...patch };
    for (const fn of this.listeners) fn();
  }
}
