// One read a screen shows, where only the latest answer counts: an answer that
// arrives after a newer read started, or after the screen left, is dropped.
import { useCallback, useEffect, useRef, useState } from "react";
import { formatError } from "../../lib/errors";

export function useLatestLoad<T>(read: () => Promise<T>) {
  const [value, setValue] = useState<T | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const token = useRef(0);
  const readRef = useRef(read);
  readRef.current = read;
  const load = useCallback(async () => {
    const mine = ++token.current;
    setLoading(true);
    try {
      const v = await readRef.current();
      if (token.current !== mine) return;
      setValue(v);
      setError(null);
    } catch (e) {
      if (token.current === mine) setError(formatError(e));
    } finally {
      if (token.current === mine) setLoading(false);
    }
  }, []);
  useEffect(() => {
    void load();
    return () => {
      token.current++;
    };
  }, [load]);
  return { value, error, loading, load };
}
