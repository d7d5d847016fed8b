// Chat message lists shared by the team panels.

export interface ChatMessage {
  id: string;
  createdAt: string;
  sender?: string;
  stakeholderId?: string | null;
  [key: string]: unknown;
}

export interface Stakeholder {
  id: string;
  name?: string | null;
  role?: string | null;
}

export function mergeMessages<T extends ChatMessage>(current: T[], incoming: T[]): T[] {
  const seen = new Set(current.map((m) => m.id));
  const merged = [...current];
  for (const m of incoming) {
    if (seen.has(m.id)) continue;
    seen.add(m.id);
    merged.push(m);
  }
  // Stable sort on the time stamp text.
  return merged.sort((a, b) => (a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : 0));
}

export function messageSender(
  message: ChatMessage,
  stakeholders: Stakeholder[],
): { name: string; role: string | null } {
  if (message.sender === "candidate") return { name: "You", role: null };
  const who = stakeholders.find((s) => s.id === message.stakeholderId);
  return { name: who?.name || "Teammate", role: who?.role || "Simulated teammate" };
}
