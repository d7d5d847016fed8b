// The code view: the project folder's tree, the open tabs, the code editor
// over the open buffers, and the status line.
import { useCallback, useEffect, useRef, useState } from "react";
import type * as Monaco from "monaco-editor";
import { EmptyState, Skeleton } from "../../../components/basics";
import { Icon } from "../../../components/Icon";
import { useLatestCall } from "../../../components/useLatestLoad";
import { formatError } from "../../../api/errors";
import { EditorHost, type EditorHandle } from "../../simulation/EditorHost";
import type { WorkbenchCommands } from "./commands";
import { DiscardDialog } from "./DiscardDialog";
import { buildFileTree, isDirty, languageForPath, type TreeNode } from "./files";
import type { FilesSnapshot, WorkbenchFiles } from "./WorkbenchFiles";
import { focusThen } from "../../../components/stepFocus";

export const MODEL_SCHEME = "varnex-sim";
const baseName = (p: string) => p.slice(p.lastIndexOf("/") + 1);

export function OwnEditorButton({ attemptId, commands }: { attemptId: string; commands: Pick<WorkbenchCommands, "editors" | "openInEditor" | "openFolder"> }) {
  const [editors, setEditors] = useState<{ vscode: boolean; cursor: boolean } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const editorReads = useLatestCall();
  useEffect(() => {
    const live = editorReads.begin();
    commands.editors().then(
      (e) => {
        const f = e as { vscode?: boolean; cursor?: boolean } | null;
        if (live()) setEditors({ vscode: !!f?.vscode, cursor: !!f?.cursor });
      },
      () => live() && setEditors({ vscode: false, cursor: false }),
    );
    return editorReads.end;
  }, [commands, editorReads]);
  const editor = editors?.vscode ? "vscode" : editors?.cursor ? "cursor" : null;
  const name = editor === "vscode" ? "VS Code" : "Cursor";
  const open = () => {
    setError(null);
    (editor ? commands.openInEditor(attemptId, editor) : commands.openFolder(attemptId)).catch((e: unknown) => setError(formatError(e)));
  };
  return (
    <span className="row wb-own-editor">
      <button type="button" className="btn ghost sm" disabled={!editors} onClick={open} title={editor ? `Open the project folder in ${name}` : undefined}>
        <Icon name="external" /> {!editors ? "Looking for editors…" : editor ? "Open in my own editor" : "Open folder"}
      </button>
      {error ? <span className="wb-error" role="alert">{error}</span> : null}
    </span>
  );
}

function Tree({ nodes, files, ctl, closedFolders, toggle }: { nodes: TreeNode[]; files: FilesSnapshot; ctl: WorkbenchFiles; closedFolders: Set<string>; toggle: (p: string) => void }) {
  return (
    <ul role="group" className="wb-tree-group">
      {nodes.map((n) => {
        const pad = { paddingLeft: 8 + n.depth * 14 };
        if (n.kind === "folder") {
          const open = !closedFolders.has(n.path);
          return (
            <li key={n.path} role="treeitem" aria-expanded={open} aria-selected={false}>
              <button type="button" className="wb-tree-row" style={pad} title={n.path} onClick={() => toggle(n.path)}>
                <Icon name="folder" /> <span className="wb-tree-name">{n.name}</span>
              </button>
              {open ? <Tree nodes={n.children} files={files} ctl={ctl} closedFolders={closedFolders} toggle={toggle} /> : null}
            </li>
          );
        }
        const b = files.buffers[n.path];
        const active = files.active === n.path;
        return (
          <li key={n.path} role="treeitem" aria-selected={active}>
            <button type="button" className={active ? "wb-tree-row current" : "wb-tree-row"} style={pad} title={n.path} onClick={() => void ctl.open(n.path)}>
              <Icon name="file" /> <span className="wb-tree-name">{n.name}</span>
              {b && isDirty(b) ? <span className="wb-dot" title="Unsaved changes" aria-label="Unsaved changes" /> : null}
            </button>
          </li>
        );
      })}
    </ul>
  );
}

export function CodeView({
  attemptId,
  files,
  ctl,
  commands,
  editorHandle,
}: {
  attemptId: string;
  files: FilesSnapshot;
  ctl: WorkbenchFiles;
  commands: WorkbenchCommands;
  editorHandle: React.MutableRefObject<EditorHandle | null>;
}) {
  const [monaco, setMonaco] = useState<typeof Monaco | null>(null);
  const [editorError, setEditorError] = useState<string | null>(null);
  const [closedFolders, setClosedFolders] = useState(new Set<string>());
  const [discard, setDiscard] = useState<string | null>(null);
  const [cursor, setCursor] = useState<{ line: number; column: number } | null>(null);
  const shownText = useRef(new Map<string, string>());
  const strip = useRef<HTMLDivElement>(null);
  const active = files.active ? files.buffers[files.active] : undefined;

  const loadEditor = useCallback(() => {
    setEditorError(null);
    import("../../../editor/loadEditor")
      .then((m) => m.loadMonaco())
      .then(setMonaco, (e: unknown) => setEditorError(e instanceof Error ? e.message : String(e)));
  }, []);
  const wantEditor = files.tabs.length > 0;
  useEffect(() => {
    if (wantEditor && !monaco && !editorError) loadEditor();
  }, [wantEditor, monaco, editorError, loadEditor]);

  // Text that changed under the editor (a reload or a chosen disk copy)
  // goes into its model.
  useEffect(() => {
    for (const b of Object.values(files.buffers)) {
      const had = shownText.current.get(b.path);
      if (had !== undefined && had !== b.content) {
        shownText.current.set(b.path, b.content);
        editorHandle.current?.setText(b.path, b.content);
      }
    }
    for (const p of [...shownText.current.keys()]) if (!files.buffers[p]) shownText.current.delete(p);
  }, [files.buffers, editorHandle]);
  if (active && !shownText.current.has(active.path)) shownText.current.set(active.path, active.content);

  // The chosen tab comes into view in a strip narrower than its tabs.
  const activePath = files.active;
  useEffect(() => {
    if (!activePath) return;
    strip.current?.querySelector(".wb-tab.current")?.scrollIntoView({ block: "nearest", inline: "nearest" });
  }, [activePath, files.tabs.length]);
  // A mouse without a sideways wheel scrolls the strip with its wheel; a
  // control reached with the keyboard is brought wholly into view (the
  // browser's own scroll stops once any of it shows).
  const scrollStrip = (e: React.WheelEvent<HTMLDivElement>) => {
    const el = e.currentTarget;
    if (el.scrollWidth <= el.clientWidth || Math.abs(e.deltaY) <= Math.abs(e.deltaX)) return;
    el.scrollLeft += e.deltaY;
    e.preventDefault();
  };

  const toggle = (p: string) =>
    setClosedFolders((s) => {
      const n = new Set(s);
      if (n.has(p)) n.delete(p);
      else n.add(p);
      return n;
    });
  const askClose = (p: string) => {
    const b = files.buffers[p];
    if (b && isDirty(b)) setDiscard(p);
    else ctl.close(p);
  };

  const pane = () => {
    if (files.files === null) {
      if (files.listError)
        return <EmptyState icon="folder" title="The project folder could not be read" body={files.listError} action={{ label: "Try again", onClick: () => void ctl.refresh() }} />;
      return (
        <div role="status" aria-label="Loading files" className="wb-skeleton">
          <Skeleton /> <Skeleton width="70%" /> <Skeleton width="85%" />
        </div>
      );
    }
    if (files.files.length === 0)
      return <EmptyState icon="folder" title="The project folder is empty" body="Files you create in your own editor appear here within a few seconds." />;
    return (
      <>
        <div role="tree" aria-label="Project files" className="wb-tree">
          <Tree nodes={buildFileTree(files.files)} files={files} ctl={ctl} closedFolders={closedFolders} toggle={toggle} />
        </div>
        {files.truncated ? <p className="muted wb-pane-note">Only the first 2,000 files are listed.</p> : null}
        {files.listError ? <p className="wb-error wb-pane-note">Could not check the folder for changes: {files.listError}</p> : null}
      </>
    );
  };

  const conflict = active?.conflict;
  return (
    <div className="wb-code">
      <aside className="wb-files" aria-label="Files">
        <div className="row wb-pane-head">
          <h2>Files</h2>
          <button type="button" className="btn quiet sm" aria-label="Refresh the file list" title="Refresh the file list" onClick={() => void ctl.refresh()}>
            <Icon name="refresh" />
          </button>
        </div>
        {pane()}
      </aside>
      <div className="wb-editor-col">
        <div className="row wb-tabs-bar">
          {/* A group of file buttons, not a tab list: each file has its close button beside it. */}
          <div role="group" aria-label="Open files" className="wb-tabs row" ref={strip} onWheel={scrollStrip} onFocus={(e) => e.target.scrollIntoView({ block: "nearest", inline: "nearest" })}>
            {files.tabs.map((p) => {
              const b = files.buffers[p]!;
              const current = p === files.active;
              return (
                <div key={p} className={current ? "wb-tab current" : "wb-tab"}>
                  <button type="button" aria-current={current || undefined} title={p} onClick={() => ctl.activate(p)}>
                    {b.conflict ? <Icon name="alert" className="wb-alert-mark" /> : null}
                    <span className="wb-tab-name">{baseName(p)}</span>
                    {isDirty(b) ? <span className="wb-dot" aria-label="Unsaved changes" /> : null}
                  </button>
                  <button type="button" className="wb-tab-close" aria-label={`Close ${p}`} onClick={() => askClose(p)}>
                    <Icon name="x" size={12} />
                  </button>
                </div>
              );
            })}
          </div>
          <OwnEditorButton attemptId={attemptId} commands={commands} />
        </div>
        {files.openError ? <p className="wb-error" role="alert">{files.openError}</p> : null}
        {active && conflict ? (
          <div className="wb-callout" role="alert">
            {conflict.kind === "modified" ? (
              <>
                <p className="wb-callout-title">{active.path} changed outside Varnex</p>
                <p>Another editor or tool saved this file while you had unsaved edits here. Neither version has been overwritten.</p>
                <div className="row">
                  <button type="button" className="btn sm" onClick={() => ctl.resolve(active.path, "keep_mine")} {...focusThen("conflict-resolved")}>Keep mine</button>
                  <button type="button" className="btn ghost sm" onClick={() => ctl.resolve(active.path, "load_disk")} {...focusThen("conflict-resolved")}>Load disk version</button>
                </div>
              </>
            ) : (
              <>
                <p className="wb-callout-title">{active.path} was deleted outside Varnex</p>
                <p>The file is no longer in the project folder, but you have unsaved edits to it here. Nothing has been written.</p>
                <div className="row">
                  <button type="button" className="btn sm" onClick={() => ctl.resolve(active.path, "keep_mine")}>Keep mine (recreate on save)</button>
                  <button type="button" className="btn ghost sm" onClick={() => ctl.resolve(active.path, "load_disk")}>Close the file</button>
                </div>
              </>
            )}
          </div>
        ) : null}
        <div className="wb-editor-host">
          {!active ? (
            <EmptyState title="No file open" body="Choose a file on the left. Edits are saved to the project folder when you press Ctrl+S." />
          ) : editorError ? (
            <EmptyState title="The editor could not load" body={editorError} action={{ label: "Retry editor", onClick: loadEditor }} />
          ) : !monaco ? (
            <p className="muted wb-editor-loading" role="status">Loading the editor…</p>
          ) : (
            <EditorHost
              lib={monaco}
              sessionId={attemptId}
              path={active.path}
              initialText={active.content}
              fontSize={13}
              readOnly={!!conflict}
              onChange={(p, text) => {
                shownText.current.set(p, text);
                ctl.edit(p, text);
              }}
              onCursor={setCursor}
              handle={editorHandle}
              scheme={MODEL_SCHEME}
              languageOf={languageForPath}
            />
          )}
        </div>
        {active ? (
          <div className="statusbar wb-status">
            <span className="mono" title={active.path}>
              {active.path}
            </span>
            <span>{languageForPath(active.path)}</span>
            {cursor ? <span>{`Ln ${cursor.line}, Col ${cursor.column}`}</span> : null}
            <span>{conflict ? "Read-only until you choose a version" : isDirty(active) ? "Unsaved · Ctrl+S to save" : "Saved to disk"}</span>
          </div>
        ) : null}
      </div>
      {discard ? (
        <DiscardDialog
          paths={[discard]}
          onKeep={() => setDiscard(null)}
          onDiscard={() => {
            ctl.close(discard);
            setDiscard(null);
          }}
        />
      ) : null}
    </div>
  );
}
