import type { KeyValueStore } from "./storage";

/** A local storage stand-in for tests; `broken` makes every call throw. */
export function memoryStore(initial: Record<string, string> = {}, broken = false): KeyValueStore & { data: Map<string, string> } {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem(key) {
      if (broken) throw new Error("storage refused");
      return data.has(key) ? data.get(key)! : null;
    },
    setItem(key, value) {
      if (broken) throw new Error("storage refused");
      data.set(key, value);
    },
    removeItem(key) {
      if (broken) throw new Error("storage refused");
      data.delete(key);
    },
  };
}
