// The one code editor of the workspace: a model per file, named
// "{session}/{path}", that keeps its scroll and cursor when another tab is
// shown.
import { useEffect, useEffectEvent, useId, useRef, useState } from "react";
import type * as Monaco from "monaco-editor";
import { defineEditorTheme, EDITOR_THEME, editorOptions } from "../../editor/editorOptions";
import { editorLanguage } from "./workspaceLogic";

type MonacoApi = typeof Monaco;

export interface EditorHandle {
  text(): string | null;
  setText(path: string, text: string): void;
  /** Forgets a closed tab's model, so reopening reads the file afresh. */
  drop(path: string): void;
}

export function EditorHost({
  lib: monaco,
  sessionId,
  path,
  initialText,
  fontSize,
  readOnly,
  onChange,
  onCursor,
  handle,
  scheme = "varnex",
  languageOf = editorLanguage,
}: {
  lib: MonacoApi;
  sessionId: string;
  path: string;
  initialText: string;
  fontSize: number;
  readOnly: boolean;
  onChange: (path: string, text: string) => void;
  onCursor: (pos: { line: number; column: number } | null) => void;
  handle: React.MutableRefObject<EditorHandle | null>;
  // Models live under "{scheme}:/{sessionId}/{path}"; screens with their own
  // file space name their own scheme and language rule.
  scheme?: string;
  languageOf?: (path: string) => string;
}) {
  const box = useRef<HTMLDivElement>(null);
  const editor = useRef<Monaco.editor.IStandaloneCodeEditor | null>(null);
  const views = useRef(new Map<string, Monaco.editor.ICodeEditorViewState | null>());
  const shownPath = useRef<string | null>(null);
  const quiet = useRef(false);
  const changeRef = useRef(onChange);
  changeRef.current = onChange;
  const cursorRef = useRef(onCursor);
  cursorRef.current = onCursor;
  // Tab indents in the editor; Escape, then Tab (or Shift+Tab), moves the
  // focus out. The way out is shown while the editor has the focus.
  const [keys, setKeys] = useState<"off" | "indent" | "leave">("off");
  const noteId = useId();

  const uriOf = (p: string) => monaco.Uri.from({ scheme, path: `/${sessionId}/${p}` });
  const modelOf = (p: string, text: string) => {
    const uri = uriOf(p);
    const existing = monaco.editor.getModel(uri);
    if (existing) return existing;
    const model = monaco.editor.createModel(text, languageOf(p), uri);
    model.onDidChangeContent(() => {
      if (!quiet.current) changeRef.current(p, model.getValue());
    });
    return model;
  };

  // The editor is created once, with the options of that moment; options and
  // the file follow below.
  const createEditor = useEffectEvent(() => {
    defineEditorTheme(monaco);
    const ed = monaco.editor.create(box.current!, { ...editorOptions(fontSize, readOnly), theme: EDITOR_THEME, model: null });
    editor.current = ed;
    ed.onDidChangeCursorPosition((e) => cursorRef.current({ line: e.position.lineNumber, column: e.position.column }));
    let leaving = false;
    const leaveOnTab = (on: boolean) => {
      leaving = on;
      ed.updateOptions({ tabFocusMode: on });
      setKeys(on ? "leave" : ed.hasTextFocus() ? "indent" : "off");
    };
    ed.onKeyDown((e) => {
      if (e.keyCode === monaco.KeyCode.Escape) leaveOnTab(true);
      else if (e.keyCode !== monaco.KeyCode.Tab && e.keyCode !== monaco.KeyCode.Shift) leaveOnTab(false);
    });
    // The Escape that closes a widget (find, replace) counts as well: the
    // widget hands the focus back to the text, and Tab then leaves.
    const el = box.current!;
    const onWidgetEscape = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !ed.hasTextFocus()) leaveOnTab(true);
    };
    el.addEventListener("keydown", onWidgetEscape, true);
    ed.onDidFocusEditorText(() => setKeys(leaving ? "leave" : "indent"));
    ed.onDidBlurEditorText(() => {
      // A widget of the editor's own (the find field) keeps what Escape chose.
      if (!leaving || !el.contains(document.activeElement)) leaveOnTab(false);
    });
    // The note is the description of the editor's text input (its text area,
    // or the element the browser's edit context types into), read out as it
    // takes the focus.
    const describe = (e: FocusEvent) => {
      if (e.target instanceof HTMLElement && e.target.matches("textarea.inputarea, .native-edit-context")) {
        e.target.setAttribute("aria-describedby", noteId);
      }
    };
    el.addEventListener("focusin", describe, true);
    const stopWheel = (e: WheelEvent) => e.stopPropagation();
    el.addEventListener("wheel", stopWheel);
    const resize = new ResizeObserver(() => ed.layout());
    if (el.parentElement) resize.observe(el.parentElement);
    void document.fonts?.ready.then(() => ed.layout());
    const later = window.setTimeout(() => ed.layout(), 0);
    handle.current = {
      text: () => (shownPath.current ? (ed.getModel()?.getValue() ?? null) : null),
      setText: (p, text) => {
        const model = monaco.editor.getModel(uriOf(p));
        if (!model) return;
        quiet.current = true;
        try {
          model.setValue(text);
        } finally {
          quiet.current = false;
        }
      },
      drop: (p) => {
        if (shownPath.current === p) {
          ed.setModel(null);
          shownPath.current = null;
        }
        views.current.delete(p);
        monaco.editor.getModel(uriOf(p))?.dispose();
      },
    };
    return () => {
      window.clearTimeout(later);
      resize.disconnect();
      el.removeEventListener("wheel", stopWheel);
      el.removeEventListener("keydown", onWidgetEscape, true);
      el.removeEventListener("focusin", describe, true);
      handle.current = null;
      cursorRef.current(null);
      ed.dispose();
      for (const m of monaco.editor.getModels()) {
        if (m.uri.scheme === scheme && m.uri.path.startsWith(`/${sessionId}/`)) m.dispose();
      }
      editor.current = null;
      shownPath.current = null;
    };
  });
  useEffect(() => createEditor(), [monaco]);

  // A file's model starts from the text it has when first shown.
  const showPath = useEffectEvent(() => {
    const ed = editor.current;
    if (!ed) return;
    if (shownPath.current && shownPath.current !== path) views.current.set(shownPath.current, ed.saveViewState());
    if (shownPath.current !== path) {
      ed.setModel(modelOf(path, initialText));
      const view = views.current.get(path);
      if (view) ed.restoreViewState(view);
      shownPath.current = path;
      ed.focus();
    }
  });
  useEffect(() => {
    showPath();
  }, [path]);

  useEffect(() => {
    editor.current?.updateOptions({ ...editorOptions(fontSize, readOnly) });
  }, [fontSize, readOnly]);

  return (
    <>
      <div className="sim-editor" ref={box} />
      <p className="editor-keys" role="status" id={noteId} hidden={keys === "off"}>
        {keys === "leave" ? "Tab now moves the focus out of the editor" : "Tab indents · Esc, then Tab, leaves the editor"}
      </p>
    </>
  );
}
