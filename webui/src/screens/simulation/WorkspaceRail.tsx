// The workspace's left rail: the candidate brief, the file tree and the
// local changes, one tab at a time.
import type { Dispatch, SetStateAction } from "react";
import { EmptyState } from "../../components/basics";
import { panelId, TabList, tabId } from "../../components/TabList";
import { renderBrief } from "../../lib/brief";
import type { SavingController, SavingSnapshot } from "./saving";
import { baseName, fileIcon, groupFiles, type FileEntry } from "./workspaceLogic";

export type RailTab = "brief" | "files" | "changes";
const RAIL_TABS = (["brief", "files", "changes"] as RailTab[]).map((id) => ({ id, label: id }));

export function WorkspaceRail({
  tab,
  onTab,
  brief,
  files,
  onRefreshFiles,
  collapsed,
  onCollapsed,
  snap,
  controller,
  openFile,
}: {
  tab: RailTab;
  onTab: (tab: RailTab) => void;
  /** The brief's text; null when it could not be read, undefined until it is. */
  brief: string | null | undefined;
  files: FileEntry[];
  onRefreshFiles: () => void;
  collapsed: Set<string>;
  onCollapsed: Dispatch<SetStateAction<Set<string>>>;
  snap: SavingSnapshot;
  controller: SavingController;
  openFile: (path: string) => void;
}) {
  return (
    <aside className="filetree sim-rail" aria-label="Brief and files">
      <TabList rowClass="sim-tabs" tabClass="panel-tab" idPrefix="sim-rail" selected={tab} onSelect={onTab} tabs={RAIL_TABS} />
      {/* A long brief scrolls here; the panel takes the focus, so the keys scroll it. */}
      <div className="sim-rail-body" role="tabpanel" id={panelId("sim-rail", tab)} aria-labelledby={tabId("sim-rail", tab)} tabIndex={0}>
        {tab === "brief" ? <BriefPanel brief={brief} /> : null}
        {tab === "files" ? (
          <FileTree files={files} onRefresh={onRefreshFiles} collapsed={collapsed} onCollapsed={onCollapsed} active={snap.active} openFile={openFile} />
        ) : null}
        {tab === "changes" ? <LocalChanges snap={snap} controller={controller} openFile={openFile} /> : null}
      </div>
    </aside>
  );
}

function BriefPanel({ brief }: { brief: string | null | undefined }) {
  return (
    <section className="sim-brief" aria-label="Candidate brief">
      <h2 className="sim-panel-title">Candidate brief</h2>
      {brief === null ? (
        <p className="muted">No brief found.</p>
      ) : brief !== undefined ? (
        // renderBrief escapes every character of the text before its few marks.
        <div className="sim-brief-text" dangerouslySetInnerHTML={{ __html: renderBrief(brief) }} />
      ) : null}
    </section>
  );
}

function FileTree({
  files,
  onRefresh,
  collapsed,
  onCollapsed,
  active,
  openFile,
}: {
  files: FileEntry[];
  onRefresh: () => void;
  collapsed: Set<string>;
  onCollapsed: Dispatch<SetStateAction<Set<string>>>;
  active: string | null;
  openFile: (path: string) => void;
}) {
  if (files.length === 0) {
    return (
      <EmptyState
        icon="folder"
        title="No files yet"
        body="The workspace hasn't synced any files. Check your connection and try again."
        action={{ label: "Refresh", onClick: onRefresh }}
      />
    );
  }
  return (
    <ul className="sim-tree">
      {groupFiles(files).map((g) => {
        const open = g.folder === "" || !collapsed.has(g.folder);
        return (
          <li key={g.folder || "(top)"}>
            {g.folder !== "" ? (
              <button
                type="button"
                className="sim-folder"
                aria-expanded={open}
                onClick={() =>
                  onCollapsed((c) => {
                    const next = new Set(c);
                    if (next.has(g.folder)) next.delete(g.folder);
                    else next.add(g.folder);
                    return next;
                  })
                }
              >
                {open ? "▾" : "▸"} {g.folder}/
              </button>
            ) : null}
            {open ? (
              <ul>
                {g.files.map((f) => (
                  <li key={f.path}>
                    <button
                      type="button"
                      className={active === f.path ? "sim-file active" : "sim-file"}
                      aria-current={active === f.path ? "true" : undefined}
                      title={f.path}
                      onClick={() => openFile(f.path)}
                    >
                      <span aria-hidden="true">{fileIcon(f.path)}</span> {baseName(f.path)}
                    </button>
                  </li>
                ))}
              </ul>
            ) : null}
          </li>
        );
      })}
    </ul>
  );
}

function LocalChanges({ snap, controller, openFile }: { snap: SavingSnapshot; controller: SavingController; openFile: (path: string) => void }) {
  const summary = snap.summary;
  const dirtyCount = summary?.dirty_paths?.length ?? 0;
  return (
    <section aria-label="Local changes">
      <h2 className="sim-panel-title">Local changes</h2>
      <ul className="sim-tree">
        {snap.tabs
          .filter((t) => t.dirty)
          .map((t) => (
            <li key={t.path}>
              <button type="button" className="sim-file" onClick={() => controller.activate(t.path)}>
                {t.path} · unsaved
              </button>
            </li>
          ))}
      </ul>
      <p className="muted">{dirtyCount} saved files awaiting server acknowledgement.</p>
      <ul className="sim-tree">
        {(summary?.dirty_paths ?? []).map((p) => (
          <li key={p}>
            <button type="button" className="sim-file" onClick={() => openFile(p)}>
              {p}
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}
