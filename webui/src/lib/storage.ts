// The page's few values in the webview's local storage. Reads tolerate a
// missing or unreadable value; writes ignore failures.

export interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem?(key: string): void;
}

export function pageStorage(): KeyValueStore | null {
  try {
    return typeof window !== "undefined" ? window.localStorage : null;
  } catch {
    return null;
  }
}

export function readText(key: string, store: KeyValueStore | null = pageStorage()): string | null {
  try {
    return store ? store.getItem(key) : null;
  } catch {
    return null;
  }
}

export function writeText(key: string, value: string, store: KeyValueStore | null = pageStorage()): void {
  try {
    store?.setItem(key, value);
  } catch {
    // Storage full or refused: the page works without it.
  }
}

export function removeText(key: string, store: KeyValueStore | null = pageStorage()): void {
  try {
    store?.removeItem?.(key);
  } catch {
    // Refused: the value stays, and the page works without it.
  }
}

export const OPENED_REPORTS_KEY = "varnex-opened-reports";
export const NOTICED_REPORT_TOASTS_KEY = "varnex-noticed-report-toasts";
const ID_RECORD_LIMIT = 500;

export function readIdSet(key: string, store: KeyValueStore | null = pageStorage()): Set<string> {
  const text = readText(key, store);
  if (text === null) return new Set();
  try {
    const value: unknown = JSON.parse(text);
    if (!Array.isArray(value)) return new Set();
    return new Set(value.filter((v): v is string => typeof v === "string"));
  } catch {
    return new Set();
  }
}

export function addIds(key: string, ids: Iterable<string>, store: KeyValueStore | null = pageStorage()): void {
  const set = readIdSet(key, store);
  for (const id of ids) set.add(id);
  writeText(key, JSON.stringify([...set].slice(-ID_RECORD_LIMIT)), store);
}
