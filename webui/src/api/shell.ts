// The shell's own add-ons the page may use: event subscription, the updater
// and the process restart. Screens use these instead of the raw channel.
import { invoke, listen, type EventMessage } from "./channel";

export type { EventMessage };

/** Subscribes to a core event; resolves to the unsubscribe function. */
export function onEvent(event: string, cb: (payload: unknown) => void): Promise<() => void> {
  return listen(event, (m) => cb(m.payload));
}

export interface AvailableUpdate {
  version: string;
  currentVersion?: string;
  body?: string | null;
  date?: string | null;
}

export type DownloadEvent =
  | { kind: "started"; contentLength?: number | null }
  | { kind: "progress"; chunkLength: number }
  | { kind: "finished" };

export const updater = {
  check: () => invoke("plugin:updater|check", {}) as Promise<AvailableUpdate | null>,
  async downloadAndInstall(onProgress: (e: DownloadEvent) => void): Promise<void> {
    const stop = await listen("update-download", (m) => onProgress(m.payload as DownloadEvent)).catch(
      () => () => {},
    );
    try {
      await invoke("plugin:updater|download_and_install", {});
    } finally {
      stop();
    }
  },
};

export const processApi = {
  restart: () => invoke("plugin:process|restart", {}),
};

export const windowApi = {
  close: () => invoke("plugin:window|close", {}),
};
