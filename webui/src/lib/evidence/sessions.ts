// Texts of the companion CLI's capture sessions and the reading of the
// platform's session cards (a free JSON value, checked field by field).
import type { CaptureSessionSummary } from "../../api/types";
import type { StatusTone } from "../../components/basics";
import { plural, relativeTime } from "./time";

export const WEBSITE = "Varnex";

export function adaptersText(s: CaptureSessionSummary): string {
  const names = (s.adapters ?? []).map((a) => String(a.adapter ?? "").replaceAll("-", " "));
  return names.length ? names.join(", ") : "No adapter recorded";
}

export function countsText(s: CaptureSessionSummary): string {
  const waiting = s.eventsInOutbox > 0 ? ` · ${s.eventsInOutbox} waiting locally` : "";
  return `${s.eventsSentTotal ?? 0} sent${waiting}`;
}

export function coverageText(s: CaptureSessionSummary): string {
  const missing = s.coverage?.missingEventSignals ?? [];
  if (missing.length === 0) return "Installed hooks only — see blind spots for limits.";
  const more = missing.length > 2 ? ` (+${missing.length - 2} more not observed)` : "";
  return `Not observed: ${missing.slice(0, 2).join("; ")}${more}`;
}

export function sessionPill(s: CaptureSessionSummary): { label: string; tone: StatusTone } {
  if (s.status === "active") return { label: "Recording", tone: "ready" };
  if (s.pendingUpload) return { label: "Upload pending", tone: "attention" };
  return { label: "Stopped", tone: "neutral" };
}

export function pendingCaptureEvents(sessions: CaptureSessionSummary[]): number {
  return sessions.reduce((n, s) => n + (Number(s.eventsInOutbox) || 0), 0);
}

export interface CardCitation {
  eventId: string;
  at?: string;
  kind?: string;
}
export interface CardClaim {
  text: string;
  citations: CardCitation[];
}
export interface SessionCard {
  key: string;
  title: string;
  status: "observed" | "abstained";
  claims: CardClaim[];
  abstention: string | null;
  note: string;
}
export interface SessionCards {
  cards: SessionCard[];
  abstainLead: string;
  doesNotEstablish: string[];
  modelNote: string;
  note: string;
  snapshot: { status: string; generatedAt: string; eventCount: number } | null;
}

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === "object" && v !== null && !Array.isArray(v);
const text = (v: unknown): string => (typeof v === "string" ? v : "");
const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);

/** The usable cards of an answer, or null when it has none. */
export function parseSessionCards(answer: unknown): SessionCards | null {
  if (!isObj(answer) || !isObj(answer.sessionCards) || !Array.isArray(answer.sessionCards.cards)) return null;
  const sc = answer.sessionCards;
  const cards: SessionCard[] = [];
  for (const c of sc.cards as unknown[]) {
    if (!isObj(c) || typeof c.key !== "string" || typeof c.title !== "string") continue;
    if (c.status !== "observed" && c.status !== "abstained") continue;
    const claims: CardClaim[] = [];
    for (const cl of Array.isArray(c.claims) ? c.claims : []) {
      if (!isObj(cl) || typeof cl.text !== "string") continue;
      const citations: CardCitation[] = [];
      for (const ci of Array.isArray(cl.citations) ? cl.citations : []) {
        if (!isObj(ci) || typeof ci.eventId !== "string") continue;
        citations.push({
          eventId: ci.eventId,
          ...(typeof ci.at === "string" ? { at: ci.at } : {}),
          ...(typeof ci.kind === "string" ? { kind: ci.kind } : {}),
        });
      }
      claims.push({ text: cl.text, citations });
    }
    cards.push({
      key: c.key,
      title: c.title,
      status: c.status,
      claims,
      abstention: typeof c.abstention === "string" ? c.abstention : null,
      note: text(c.note),
    });
  }
  if (cards.length === 0) return null;
  const snap = answer.snapshot;
  const snapshot =
    isObj(snap) &&
    ["stored", "created", "not_stored"].includes(snap.status as string) &&
    typeof snap.generatedAt === "string" &&
    typeof snap.eventCount === "number"
      ? { status: snap.status as string, generatedAt: snap.generatedAt, eventCount: snap.eventCount }
      : null;
  return {
    cards,
    abstainLead: text(sc.abstainLead),
    doesNotEstablish: texts(sc.doesNotEstablish),
    modelNote: isObj(sc.narrative) ? text(sc.narrative.note) : "",
    note: text(answer.note),
    snapshot,
  };
}

export function snapshotLine(cards: SessionCards, now: number = Date.now()): string {
  const parts: string[] = [];
  const s = cards.snapshot;
  if (s) {
    const count = plural(s.eventCount, "event");
    const time = relativeTime(s.generatedAt, now);
    parts.push(
      s.status === "not_stored"
        ? `Rebuilt ${time} from ${count}; not stored on this server yet.`
        : `Generated ${time} from ${count}.`,
    );
  }
  if (cards.modelNote) parts.push(cards.modelNote);
  return parts.join(" ");
}

/** A claim's text with back-quoted spans of more than two characters as code. */
export function claimParts(claim: string): { code: boolean; text: string }[] {
  const parts: { code: boolean; text: string }[] = [];
  const re = /`[^`]+`/g;
  let last = 0;
  for (const m of claim.matchAll(re)) {
    if (m[0].length <= 2) continue;
    if (m.index! > last) parts.push({ code: false, text: claim.slice(last, m.index) });
    parts.push({ code: true, text: m[0].slice(1, -1) });
    last = m.index! + m[0].length;
  }
  if (last < claim.length) parts.push({ code: false, text: claim.slice(last) });
  return parts;
}
