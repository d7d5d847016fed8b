// The public tests controller the Tests tab, the terminal and the handoff
// screen share: runs left, the wait before the next run (counted on the
// workbench's one-second tick) and the run itself.
import { useCallback, useRef, useState } from "react";
import { formatError } from "../../../api/errors";
import type { AuthoredView } from "../types";
import type { WorkbenchCommands } from "./commands";
import { lastRunTime, type PublicRun, runGate, waitSeconds } from "./publicTests";

export interface PublicTestsState {
  latest: PublicRun | null;
  used: number;
  limit: number;
  left: number;
  wait: number;
  busy: boolean;
  error: string | null;
  gate: string | null;
  run: () => Promise<PublicRun | null>;
}

const asRun = (v: unknown): PublicRun | null => (v && typeof v === "object" && "status" in v ? (v as PublicRun) : null);

export function usePublicTests(
  view: AuthoredView,
  serverNowMs: number,
  runTests: WorkbenchCommands["runTests"],
  onAfterRun: () => void,
): PublicTestsState {
  const viewLatest = asRun(view.publicRuns.latest);
  const [own, setOwn] = useState<PublicRun | null>(null);
  const [count, setCount] = useState(0);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const running = useRef(false);
  const latest = own ?? (viewLatest?.purpose === "workspace" ? viewLatest : null);
  const used = Math.max(view.publicRuns.used, count);
  const limit = view.publicRuns.limit;
  const left = Math.max(0, limit - used);
  const wait = waitSeconds(lastRunTime(viewLatest?.createdAt, own?.createdAt), view.publicRuns.minGapSeconds, serverNowMs);
  const gate = runGate({ busy, left, wait });
  const afterRef = useRef(onAfterRun);
  afterRef.current = onAfterRun;
  const usedRef = useRef(used);
  usedRef.current = used;

  const run = useCallback(async () => {
    if (running.current) return null;
    running.current = true;
    setBusy(true);
    setError(null);
    try {
      const r = asRun(await runTests(view.attempt.id));
      setOwn(r);
      setCount(usedRef.current + 1);
      afterRef.current();
      return r;
    } catch (e) {
      setError(formatError(e));
      return null;
    } finally {
      running.current = false;
      setBusy(false);
    }
  }, [runTests, view.attempt.id]);

  return { latest, used, limit, left, wait, busy, error, gate, run };
}
