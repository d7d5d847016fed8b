// One read a screen shows, where only the latest answer counts: an answer that
// arrives after a newer read started, or after the screen left, is dropped.
//
// The read gets the answer it would replace (null before the first), so a
// read can keep parts of it, and whatever `load` was called with (nothing,
// for the read on showing). A change of `key`, compared by value, drops the
// answer and the error and reads again: a screen shown for another item
// never shows the last item's answer. An answer the screen already has (a
// step's reply, a local edit) is `put` in the same way: it is the latest, so a
// read still under way is dropped.
//
// Whatever else a screen awaits (a step the candidate starts, a poll, the
// reads and subscriptions of an effect) is guarded by a `useLatestCall` line,
// on which the read is built.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { formatError } from "../api/errors";

export interface LatestCall {
  /** Starts a call; the test it gives holds while the call is the line's latest. */
  begin: () => () => boolean;
  /** Ends the line's call under way (an effect's cleanup). */
  end: () => void;
}

/**
 * A line of calls where only the latest counts: a newer `begin`, an `end`
 * or the screen leaving turns every earlier call's test false, so its late
 * answer is dropped.
 */
export function useLatestCall(): LatestCall {
  const token = useRef(0);
  useEffect(() => {
    // The token counts calls; it is no element, so the cleanup uses it as it is then.
    const calls = token;
    return () => {
      calls.current++;
    };
  }, []);
  return useMemo(
    () => ({
      begin: () => {
        const mine = ++token.current;
        return () => token.current === mine;
      },
      end: () => {
        token.current++;
      },
    }),
    [],
  );
}

export function useLatestLoad<T, A extends unknown[] = []>(
  read: (previous: T | null, ...args: A) => Promise<T>,
  key: readonly unknown[] = [],
) {
  const [value, setValue] = useState<T | null>(null);
  const [failure, setFailure] = useState<{ error: string; cause: unknown } | null>(null);
  const [loading, setLoading] = useState(true);
  const reads = useLatestCall();
  const current = useRef<T | null>(null);
  const readRef = useRef(read);
  readRef.current = read;
  const load = useCallback(async (...args: A) => {
    const live = reads.begin();
    setLoading(true);
    try {
      const v = await readRef.current(current.current, ...args);
      if (!live()) return;
      current.current = v;
      setValue(v);
      setFailure(null);
    } catch (e) {
      if (live()) setFailure({ error: formatError(e), cause: e });
    } finally {
      if (live()) setLoading(false);
    }
  }, [reads]);
  const put = useCallback((next: T | ((previous: T | null) => T)) => {
    reads.end();
    const v = typeof next === "function" ? (next as (previous: T | null) => T)(current.current) : next;
    current.current = v;
    setValue(v);
    setFailure(null);
    setLoading(false);
  }, [reads]);
  const keyText = JSON.stringify(key);
  const shownKey = useRef(keyText);
  useEffect(() => {
    if (shownKey.current !== keyText) {
      shownKey.current = keyText;
      current.current = null;
      setValue(null);
      setFailure(null);
    }
    void (load as unknown as () => Promise<void>)();
    return reads.end;
  }, [load, keyText, reads]);
  return { value, error: failure?.error ?? null, cause: failure?.cause, loading, load, put };
}
