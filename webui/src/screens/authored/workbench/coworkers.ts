// The AI coworkers' thread: its state for the dock, and the ids the page
// gives its own messages so a resent one is not counted twice.

export interface Teammate {
  id: string;
  name: string;
  title?: string | null;
  responsibilities?: string | null;
  topics?: string[] | null;
}

export interface ThreadMessage {
  id: string;
  seq: number;
  sender: "candidate" | "teammate" | string;
  kind: "message" | "scenario_event" | string;
  teammateId?: string | null;
  toTeammateId?: string | null;
  answeredFrom?: string | null;
  body: string;
  createdAt?: string | null;
}

export interface Collaboration {
  open: boolean;
  teammates: Teammate[];
  messages: ThreadMessage[];
  eventDisclosure?: string | null;
}

export type ThreadState = "loading" | "unreachable" | "none" | "live" | "notes_only" | "closed";

export function coworkerThreadState(record: Collaboration | null, error: string | null): ThreadState {
  if (!record) return error ? "unreachable" : "loading";
  if (record.teammates.length === 0) return "none";
  if (!record.open) return "closed";
  let newest: ThreadMessage | null = null;
  for (const m of record.messages) {
    if (m.sender === "teammate" && m.kind === "message" && (!newest || m.seq > newest.seq)) newest = m;
  }
  return newest?.answeredFrom === "scenario_notes" ? "notes_only" : "live";
}

const ID_LENGTH = 24;

export function newClientMsgId(random: () => number = Math.random): string {
  let id = "d";
  while (id.length < ID_LENGTH) id += Math.floor(random() * 36).toString(36);
  return id;
}

export const bySeq = <T extends { seq: number }>(items: T[]) => [...items].sort((a, b) => a.seq - b.seq);

export const teammateName = (record: Collaboration, id: string | null | undefined) =>
  record.teammates.find((t) => t.id === id)?.name ?? "Team";

export const avatarLetter = (name: string) => name.trim().charAt(0).toUpperCase();

/** A collaboration answer with its lists in place (the core may leave them out). */
export function asCollaboration(v: unknown): Collaboration | null {
  if (!v || typeof v !== "object") return null;
  const got = v as Partial<Collaboration>;
  return { open: !!got.open, teammates: got.teammates ?? [], messages: got.messages ?? [], eventDisclosure: got.eventDisclosure ?? null };
}
