// What both kinds of task view do around their stages: read the view with the
// offset to the platform's clock, tell the shell when the sign-in ran out and
// whether the timer runs, and keep a stage that changes on its own fresh.
import { useCallback, useEffect, useRef, useState } from "react";
import { useLatestLoad } from "../../components/useLatestLoad";
import { serverOffset } from "../../lib/engTask";
import type { TaskViewProps } from "./taskViewProps";

interface Shown<T> {
  data: T;
  offset: number;
}

type ServerNowOf<T> = (view: T) => string | null | undefined;

// The offset to the platform's clock is taken when each answer arrives.
const withOffset = <T>(next: T, serverNowOf: ServerNowOf<T>): Shown<T> => ({
  data: next,
  offset: serverOffset(serverNowOf(next), Date.now()),
});

/**
 * The task's view, with the offset to the platform's clock. `serverNowOf`
 * finds the platform's time in an answer; one made once keeps `take` the same.
 */
export function useOffsetView<T>(read: () => Promise<T>, serverNowOf: ServerNowOf<T>, key: readonly unknown[]) {
  const shown = useLatestLoad<Shown<T>>(async () => withOffset((await read()) as T, serverNowOf), key);
  const { put } = shown;
  // A step's answer is the newest view: a reload still under way is dropped.
  const take = useCallback((next: T) => put(withOffset(next, serverNowOf)), [put, serverNowOf]);
  return { shown, take, data: shown.value?.data ?? null, offset: shown.value?.offset ?? 0 };
}

type Shell = Pick<TaskViewProps, "onSignInExpired" | "onTimer">;

/**
 * The shell's callbacks, read when called: told once more each time a read
 * answers that the sign-in ran out, and that no timer runs once the view is gone.
 */
export function useTaskShell({ onSignInExpired, onTimer }: Shell, signedOut: boolean, cause: unknown, otherCause?: unknown) {
  const callbacks = useRef<Shell>({ onSignInExpired, onTimer });
  callbacks.current = { onSignInExpired, onTimer };
  useEffect(() => {
    if (signedOut) callbacks.current.onSignInExpired();
  }, [signedOut, cause, otherCause]);
  useEffect(() => () => callbacks.current.onTimer(false), []);
  return callbacks;
}

/**
 * The clock of a stage: the shell is told whether the timer runs, the view is
 * read again as often as the stage asks, and while working the clock ticks
 * each second.
 */
export function useStageClock<S extends string>(
  stage: S | null,
  reloadMs: Partial<Record<S, number>>,
  reload: () => unknown,
  shell: { current: Shell },
) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    shell.current.onTimer(stage === "working");
    const every = stage ? reloadMs[stage] : undefined;
    if (!every) return;
    const timer = setInterval(() => void reload(), every);
    const tick = stage === "working" ? setInterval(() => setNow(Date.now()), 1000) : null;
    return () => {
      clearInterval(timer);
      if (tick) clearInterval(tick);
    };
  }, [stage, reloadMs, reload, shell]);
  return { now, setNow };
}
