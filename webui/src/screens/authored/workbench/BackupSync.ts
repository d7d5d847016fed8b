// The backup pass: compares the project folder with the platform's copy and
// sends it when changes are pending. One pass at a time.
import { formatError } from "../../../api/errors";
import { type Clock, Observable, type WindowSignals, type WorkbenchCommands } from "./commands";
import type { AuthoredFilesView, BackupPhase } from "./files";

export const BACKUP_PASS_MS = 20_000;

export interface BackupSnapshot {
  state: AuthoredFilesView | null;
  phase: BackupPhase;
}

export interface BackupSyncOptions {
  attemptId: string;
  commands: Pick<WorkbenchCommands, "filesStatus" | "syncFiles">;
  clock: Clock;
  signals: WindowSignals;
  onMissing: () => void;
}

export class BackupSync extends Observable<BackupSnapshot> {
  private running = false;
  private stops: Array<() => void> = [];

  constructor(private readonly o: BackupSyncOptions) {
    super({ state: null, phase: "idle" });
  }

  start() {
    this.stop();
    this.stops.push(this.o.clock.every(BACKUP_PASS_MS, () => void this.pass()));
    this.stops.push(this.o.signals.onFocus(() => void this.pass()));
    this.stops.push(this.o.signals.onOnline(() => void this.pass()));
    void this.pass();
  }

  stop() {
    for (const s of this.stops.splice(0)) s();
  }

  setState(state: AuthoredFilesView) {
    this.set({ state });
  }

  async pass(): Promise<void> {
    if (this.running) return;
    this.running = true;
    try {
      this.set({ phase: "collecting" });
      let answer = (await this.o.commands.filesStatus(this.o.attemptId)) as AuthoredFilesView;
      if (answer.state === "pending") {
        this.set({ phase: "sending" });
        answer = (await this.o.commands.syncFiles(this.o.attemptId)) as AuthoredFilesView;
      }
      this.set({ state: answer, phase: "idle" });
      if (answer.state === "missing") this.o.onMissing();
    } catch (e) {
      const last = this.state.state;
      this.set({
        phase: "idle",
        state: {
          state: last?.state === "conflict" ? "conflict" : "interrupted",
          accepted: last?.accepted ?? null,
          serverRevision: last?.serverRevision ?? null,
          detail: formatError(e),
          backupDir: null,
          checkedAt: new Date(this.o.clock.now()).toISOString(),
        },
      });
    } finally {
      this.running = false;
    }
  }
}
