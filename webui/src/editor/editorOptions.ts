// The one set of code editor settings for every in-page editor, and the
// light theme they use.
import type * as Monaco from "monaco-editor";

export const EDITOR_THEME = "varnex-light";

export function editorOptions(fontSize: number, readOnly: boolean): Monaco.editor.IStandaloneEditorConstructionOptions {
  return {
    readOnly,
    fontSize,
    lineHeight: Math.round(fontSize * 1.6),
    fontFamily: 'var(--font-mono), ui-monospace, "SF Mono", SFMono-Regular, Menlo, Consolas, monospace',
    fontLigatures: false,
    minimap: { enabled: false },
    automaticLayout: true,
    scrollBeyondLastLine: false,
    smoothScrolling: true,
    mouseWheelScrollSensitivity: 1,
    fixedOverflowWidgets: true,
    stickyScroll: { enabled: false },
    wordWrap: "off",
    padding: { top: 16, bottom: 16 },
    renderLineHighlight: "line",
    cursorBlinking: "solid",
    overviewRulerLanes: 0,
    guides: {
      indentation: true,
      highlightActiveIndentation: true,
      bracketPairs: false,
      bracketPairsHorizontal: false,
      highlightActiveBracketPair: false,
    },
    bracketPairColorization: { enabled: false },
    matchBrackets: "never",
    occurrencesHighlight: "singleFile",
    selectionHighlight: true,
    scrollbar: {
      vertical: "auto",
      horizontal: "auto",
      verticalScrollbarSize: 10,
      horizontalScrollbarSize: 10,
      alwaysConsumeMouseWheel: true,
      useShadows: false,
    },
  };
}

const GUIDE = "#0a0a0a14";
const GUIDE_ACTIVE = "#0a0a0a29";
const BRACKET = "#6a737d";
const HIGHLIGHT = "#005cc51f";
const CLEAR = "#00000000";

const guideColours = (prefix: string, value: string) =>
  Object.fromEntries([1, 2, 3, 4, 5, 6].map((n) => [`${prefix}${n}`, value]));

export const VARNEX_LIGHT: Monaco.editor.IStandaloneThemeData = {
  base: "vs",
  inherit: true,
  rules: [
    // Token inks reach 4.5:1 on the current line's fill (#f6f8fa) with the
    // word under the cursor tinted over it, not only on white.
    { token: "keyword", foreground: "b31d28" },
    { token: "string", foreground: "032f62" },
    { token: "attribute.name", foreground: "8a4600" },
    { token: "tag", foreground: "116329" },
    { token: "function", foreground: "005cc5" },
    { token: "comment", foreground: "57606a", fontStyle: "italic" },
    { token: "number", foreground: "005cc5" },
  ],
  colors: {
    "editor.background": "#ffffff",
    "editorGutter.background": "#ffffff",
    "editor.foreground": "#24292e",
    "editorCursor.foreground": "#24292e",
    "editorLineNumber.foreground": "#6a737d",
    "editorLineNumber.activeForeground": "#0a0a0a",
    // The number under a final newline: the editor's own dimmed ink reads at 1.7:1.
    "editorLineNumber.dimmedForeground": "#6a737d",
    "editorWidget.background": "#f9f8f6",
    "editorWidget.border": GUIDE,
    "editorIndentGuide.background1": GUIDE,
    "editorIndentGuide.activeBackground1": GUIDE_ACTIVE,
    ...guideColours("editorIndentGuide.background", GUIDE),
    ...guideColours("editorIndentGuide.activeBackground", GUIDE_ACTIVE),
    ...guideColours("editorBracketPairGuide.background", GUIDE),
    ...guideColours("editorBracketPairGuide.activeBackground", GUIDE_ACTIVE),
    "editorBracketMatch.border": GUIDE_ACTIVE,
    ...guideColours("editorBracketHighlight.foreground", BRACKET),
    "editorBracketHighlight.unexpectedBracket.foreground": BRACKET,
    "editor.wordHighlightBackground": HIGHLIGHT,
    "editor.wordHighlightStrongBackground": HIGHLIGHT,
    "editor.wordHighlightTextBackground": HIGHLIGHT,
    "editor.selectionHighlightBackground": HIGHLIGHT,
    "editor.selectionBackground": "#005cc52e",
    "editor.inactiveSelectionBackground": "#005cc518",
    "editor.lineHighlightBackground": "#f6f8fa",
    "editorBracketMatch.background": CLEAR,
    "editor.wordHighlightBorder": CLEAR,
    "editor.wordHighlightStrongBorder": CLEAR,
    "editor.wordHighlightTextBorder": CLEAR,
    "editor.selectionHighlightBorder": CLEAR,
    "editor.lineHighlightBorder": CLEAR,
    "editorOverviewRuler.wordHighlightForeground": CLEAR,
    "editorOverviewRuler.wordHighlightStrongForeground": CLEAR,
    "editorOverviewRuler.selectionHighlightForeground": CLEAR,
    "editorError.foreground": "#cf222e",
    "editorWarning.foreground": "#9a6700",
  },
};

let defined = false;

/** Defines the theme once per page. */
export function defineEditorTheme(monaco: typeof Monaco): void {
  if (defined) return;
  monaco.editor.defineTheme(EDITOR_THEME, VARNEX_LIGHT);
  defined = true;
}
