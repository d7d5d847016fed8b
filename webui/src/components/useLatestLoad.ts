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
import { useCallback, useEffect, useRef, useState } from "react";
import { formatError } from "../lib/errors";

export function useLatestLoad<T, A extends unknown[] = []>(
  read: (previous: T | null, ...args: A) => Promise<T>,
  key: readonly unknown[] = [],
) {
  const [value, setValue] = useState<T | null>(null);
  const [failure, setFailure] = useState<{ error: string; cause: unknown } | null>(null);
  const [loading, setLoading] = useState(true);
  const token = useRef(0);
  const current = useRef<T | null>(null);
  const readRef = useRef(read);
  readRef.current = read;
  const load = useCallback(async (...args: A) => {
    const mine = ++token.current;
    setLoading(true);
    try {
      const v = await readRef.current(current.current, ...args);
      if (token.current !== mine) return;
      current.current = v;
      setValue(v);
      setFailure(null);
    } catch (e) {
      if (token.current === mine) setFailure({ error: formatError(e), cause: e });
    } finally {
      if (token.current === mine) setLoading(false);
    }
  }, []);
  const put = useCallback((next: T | ((previous: T | null) => T)) => {
    token.current++;
    const v = typeof next === "function" ? (next as (previous: T | null) => T)(current.current) : next;
    current.current = v;
    setValue(v);
    setFailure(null);
    setLoading(false);
  }, []);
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
    // The token counts reads; it is no element, so the cleanup uses it as it is then.
    const reads = token;
    return () => {
      reads.current++;
    };
  }, [load, keyText]);
  return { value, error: failure?.error ?? null, cause: failure?.cause, loading, load, put };
}
