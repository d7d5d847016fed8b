// A text field whose handler keeps only part of what is typed (a code's
// letters, a cap on the length): what it shows is always what it keeps.
import type { InputHTMLAttributes } from "react";

/**
 * Puts the kept form of what the field holds back into the field, with the
 * caret after the last kept character the candidate typed before it, and
 * answers the kept text. Preact leaves the field as typed when the kept text
 * equals the state it already holds (no render, so refused keys stay on
 * screen); React writes it back but moves the caret to the end. Writing it
 * here, before the state changes, leaves both with nothing to write.
 */
export function keepFiltered(field: HTMLInputElement | HTMLTextAreaElement, filter: (text: string) => string): string {
  const typed = field.value;
  const kept = filter(typed);
  if (kept === typed) return kept;
  const caret = field.selectionEnd ?? typed.length;
  const at = Math.min(filter(typed.slice(0, caret)).length, kept.length);
  field.value = kept;
  if (field.ownerDocument.activeElement === field) field.setSelectionRange(at, at);
  return kept;
}

type Props = Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "onChange"> & {
  value: string;
  /** What the field may hold, for any text typed or pasted into it. */
  filter: (text: string) => string;
  /** The kept text, after every change. */
  onText: (text: string) => void;
};

export function FilteredInput({ filter, onText, ...rest }: Props) {
  return <input {...rest} onChange={(e) => onText(keepFiltered(e.currentTarget, filter))} />;
}
