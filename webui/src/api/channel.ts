// The page's one connection to the desktop shell. See README.md beside this
// file for the contract the shell implements.

export type Reply = { id: number; ok: unknown } | { id: number; err: unknown };
export type EventMessage = { event: string; payload: unknown };
export type EventCallback = (message: EventMessage) => void;

interface ShellTransport {
  post(message: { id: number; name: string; args: Record<string, unknown> }): void;
  receive?: (message: Reply | EventMessage) => void;
}

declare global {
  interface Window {
    __VARNEX__?: ShellTransport;
  }
}

export const NO_SHELL = "The Varnex desktop shell is not available.";

let nextId = 1;
const pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: unknown) => void }>();
const listeners = new Map<string, Set<EventCallback>>();

function receive(message: Reply | EventMessage): void {
  if (message === null || typeof message !== "object") return;
  if ("event" in message && typeof message.event === "string") {
    const set = listeners.get(message.event);
    if (!set) return;
    for (const cb of [...set]) {
      try {
        cb(message);
      } catch (e) {
        console.error(e);
      }
    }
    return;
  }
  const reply = message as Reply;
  const waiter = pending.get(reply.id);
  if (!waiter) return;
  pending.delete(reply.id);
  if ("err" in reply) waiter.reject(reply.err);
  else waiter.resolve(reply.ok);
}

function transport(): ShellTransport | undefined {
  const t = typeof window === "undefined" ? undefined : window.__VARNEX__;
  if (t && t.receive !== receive) t.receive = receive;
  return t;
}

export function invoke(name: string, args: Record<string, unknown> = {}): Promise<unknown> {
  const t = transport();
  if (!t || typeof t.post !== "function") return Promise.reject(NO_SHELL);
  const id = nextId++;
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject });
    try {
      t.post({ id, name, args });
    } catch (e) {
      pending.delete(id);
      reject(e instanceof Error ? e.message : e);
    }
  });
}

export async function listen(event: string, cb: EventCallback): Promise<() => void> {
  let set = listeners.get(event);
  if (!set) {
    set = new Set();
    listeners.set(event, set);
  }
  set.add(cb);
  let eventId: unknown;
  try {
    eventId = await invoke("plugin:event|listen", { event });
  } catch (e) {
    set.delete(cb);
    throw e;
  }
  let done = false;
  return () => {
    if (done) return;
    done = true;
    listeners.get(event)?.delete(cb);
    invoke("plugin:event|unlisten", { event, eventId }).catch(() => {});
  };
}

// Installs the receiver as soon as the module loads, so events that arrive
// before the first call still find the page.
transport();
