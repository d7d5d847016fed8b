// The workspace's editor area: the strip of open files, the one editor (or
// what stands in its place) and the test dock under it.
import type { RefObject } from "react";
import type * as Monaco from "monaco-editor";
import { EmptyState } from "../../components/basics";
import { EditorHost, type EditorHandle } from "./EditorHost";
import type { SavingController, SavingSnapshot } from "./saving";
import { TestPanel, type TestState } from "./TestPanel";
import { baseName, BRIEF_PATH, isReadOnly } from "./workspaceLogic";

export function WorkspaceEditor({
  snap,
  controller,
  editor,
  monaco,
  editorError,
  onRetryEditor,
  sessionId,
  fontSize,
  onCursor,
  openFile,
  dockShown,
  onCollapseDock,
  runRequests,
  flush,
  onTestState,
  onCompletedRun,
}: {
  snap: SavingSnapshot;
  controller: SavingController;
  editor: RefObject<EditorHandle | null>;
  monaco: typeof Monaco | null;
  editorError: string | null;
  onRetryEditor: () => void;
  sessionId: string;
  fontSize: number;
  onCursor: (at: { line: number; column: number } | null) => void;
  openFile: (path: string) => void;
  dockShown: boolean;
  onCollapseDock: () => void;
  runRequests: number;
  flush: () => Promise<void>;
  onTestState: (state: TestState) => void;
  onCompletedRun: () => void;
}) {
  const activeTab = snap.tabs.find((t) => t.path === snap.active) ?? null;
  return (
    <section className="editor-area sim-editor-area" aria-label="Editor">
      <div className="tabs sim-tabstrip" role="group" aria-label="Open files">
        {snap.tabs.map((t) => (
          <div key={t.path} className={t.path === snap.active ? "tab active sim-tab" : "tab sim-tab"}>
            <button type="button" aria-current={t.path === snap.active || undefined} className="sim-tab-name" title={t.path} onClick={() => controller.activate(t.path)}>
              {t.dirty ? "● " : ""}
              {baseName(t.path)}
            </button>
            <button
              type="button"
              className="sim-tab-close"
              aria-label={`Close ${t.path}`}
              onClick={(e) => {
                e.stopPropagation();
                void controller.closeTab(t.path).then(() => {
                  if (!controller.tab(t.path)) editor.current?.drop(t.path);
                });
              }}
            >
              ×
            </button>
          </div>
        ))}
      </div>
      {snap.handingIn ? (
        <p className="muted sim-editor-note" role="status">
          Your work is being handed in. The editor is read-only until that is done.
        </p>
      ) : null}
      <div className="editor-host sim-editor-host">
        {activeTab ? (
          editorError ? (
            <EmptyState title="Editor could not load" body={editorError} action={{ label: "Retry editor", onClick: onRetryEditor }} />
          ) : !monaco ? (
            <p className="muted sim-editor-loading" role="status">
              Loading the bundled editor… Your drafts are preserved.
            </p>
          ) : (
            <EditorHost
              lib={monaco}
              sessionId={sessionId}
              path={activeTab.path}
              initialText={activeTab.content}
              fontSize={fontSize}
              readOnly={snap.handingIn || isReadOnly(sessionId, activeTab.path)}
              onChange={(path, text) => controller.edit(path, text)}
              onCursor={onCursor}
              handle={editor}
            />
          )
        ) : (
          <EmptyState
            title="No file open"
            body="Open a file from the tree to start working. The brief describes your assignment."
            action={{ label: "Open BRIEF.md", onClick: () => openFile(BRIEF_PATH) }}
          />
        )}
      </div>
      <div className="sim-dock" hidden={!dockShown}>
        <div className="row sim-dock-head">
          <h2 className="sim-panel-title">Tests &amp; output</h2>
          <span className="spacer" />
          <button type="button" className="btn sm ghost" onClick={onCollapseDock}>
            Collapse
          </button>
        </div>
        <TestPanel runRequests={runRequests} flush={flush} onState={onTestState} onCompleted={onCompletedRun} />
      </div>
    </section>
  );
}
