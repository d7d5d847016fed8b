// Loads the code editor component on first use. Its core, its language
// modules and its workers are chunks of their own, so a page that shows no
// editor never loads them. Screens import this module lazily.

import EditorWorker from "monaco-editor/editor/editor.worker?worker";
import JsonWorker from "monaco-editor/language/json/json.worker?worker";
import TsWorker from "monaco-editor/language/typescript/ts.worker?worker";
import { mendQuickInputRows } from "./quickInputRows";

export type WorkerKind = "json" | "typescript" | "editor";

/** Which worker serves the label the editor asks for. */
export function workerKind(label: string): WorkerKind {
  if (label === "json") return "json";
  if (label === "typescript" || label === "javascript") return "typescript";
  return "editor";
}

function startWorker(label: string): Worker {
  const options = { name: label };
  switch (workerKind(label)) {
    case "json":
      return new JsonWorker(options);
    case "typescript":
      return new TsWorker(options);
    default:
      return new EditorWorker(options);
  }
}

type Monaco = typeof import("monaco-editor");
let loading: Promise<Monaco> | null = null;

/** The editor library, loaded once; a failed load can be tried again. */
export function loadMonaco(): Promise<Monaco> {
  if (!loading) {
    (self as unknown as { MonacoEnvironment: unknown }).MonacoEnvironment = {
      getWorker: (_moduleId: string, label: string) => startWorker(label),
    };
    loading = import("monaco-editor").then(
      (m) => {
        mendQuickInputRows();
        return m;
      },
      (e: unknown) => {
        loading = null;
        throw e;
      },
    );
  }
  return loading;
}
