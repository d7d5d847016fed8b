import { describe, expect, it } from "vitest";
import { VARNEX_LIGHT } from "./editorOptions";

// WCAG 2.1 contrast of two opaque #rrggbb colours.
function luminance(hex: string): number {
  const lin = (i: number) => {
    const c = parseInt(hex.slice(i, i + 2), 16) / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * lin(0) + 0.7152 * lin(2) + 0.0722 * lin(4);
}
function ratio(a: string, b: string): number {
  const [la, lb] = [luminance(a), luminance(b)];
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}
// A #rrggbbaa fill laid over an opaque #rrggbb ground.
function over(fill: string, ground: string): string {
  const alpha = parseInt(fill.slice(6, 8), 16) / 255;
  return [0, 2, 4]
    .map((i) => {
      const c = parseInt(fill.slice(i, i + 2), 16) * alpha + parseInt(ground.slice(i, i + 2), 16) * (1 - alpha);
      return Math.round(c).toString(16).padStart(2, "0");
    })
    .join("");
}

describe("the editor's token inks", () => {
  const colour = (key: string) => (VARNEX_LIGHT.colors[key] ?? "").replace("#", "");
  const line = colour("editor.lineHighlightBackground");
  // The word under the cursor is tinted on the current line: the darkest
  // ground a token's text stands on while the candidate edits it.
  const grounds = {
    "the page": colour("editor.background"),
    "the current line": line,
    "the word under the cursor": over(colour("editor.wordHighlightBackground"), line),
  };
  for (const rule of VARNEX_LIGHT.rules.filter((r) => r.foreground)) {
    it.each(Object.entries(grounds))(`${rule.token} reads at 4.5:1 on %s`, (_, ground) => {
      expect(ratio(rule.foreground!, ground)).toBeGreaterThanOrEqual(4.5);
    });
  }
});
