// The review's list of included files, grouped by folder. A project may send
// thousands of files: the list is built only while its disclosure is open,
// and only the rows in view (and a few around them) are in the page.
import { useMemo, useState } from "react";
import { formatBytes } from "../../lib/format";

export interface IncludedFile {
  path: string;
  size: number;
}

type Row = { kind: "folder"; dir: string; count: number; bytes: number } | { kind: "file"; path: string; size: number };

/** Rows in the order shown: the root's files first, then each folder with its files. */
export function fileRows(files: IncludedFile[]): Row[] {
  const folders = new Map<string, IncludedFile[]>();
  for (const f of files) {
    const dir = f.path.includes("/") ? f.path.slice(0, f.path.lastIndexOf("/")) : "";
    if (!folders.has(dir)) folders.set(dir, []);
    folders.get(dir)!.push(f);
  }
  const sorted = [...folders.entries()].sort((a, b) => (a[0] === "" ? -1 : b[0] === "" ? 1 : a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
  const rows: Row[] = [];
  for (const [dir, list] of sorted) {
    if (dir) rows.push({ kind: "folder", dir, count: list.length, bytes: list.reduce((n, f) => n + f.size, 0) });
    for (const f of list) rows.push({ kind: "file", path: f.path, size: f.size });
  }
  return rows;
}

// One row's height in pixels (`.ev-vrow` in evidence.css) and the list's.
export const ROW_PX = 30;
const VIEW_ROWS = 14;
const AROUND = 6;

/** The rows to put in the page for a scroll offset: those in view and a few either side. */
export function rowsInView(scrollTop: number, total: number): [number, number] {
  const first = Math.max(0, Math.floor(scrollTop / ROW_PX) - AROUND);
  return [first, Math.min(total, Math.floor(scrollTop / ROW_PX) + VIEW_ROWS + AROUND)];
}

export function IncludedFiles({ files, locked, onToggle }: { files: IncludedFile[]; locked: boolean; onToggle: (path: string) => void }) {
  const [open, setOpen] = useState(files.length <= 40);
  return (
    <details open={open} onToggle={(e) => setOpen(e.currentTarget.open)}>
      <summary>Included files ({files.length})</summary>
      <p className="muted">Untick a file or folder to leave it out of this and future uploads. You can put it back here or in Settings.</p>
      {open ? <FileRows files={files} locked={locked} onToggle={onToggle} /> : null}
    </details>
  );
}

function FileRows({ files, locked, onToggle }: { files: IncludedFile[]; locked: boolean; onToggle: (path: string) => void }) {
  const rows = useMemo(() => fileRows(files), [files]);
  const [scrollTop, setScrollTop] = useState(0);
  const [first, end] = rowsInView(scrollTop, rows.length);
  return (
    <div className="ev-vlist" style={{ maxHeight: VIEW_ROWS * ROW_PX }} onScroll={(e) => setScrollTop(e.currentTarget.scrollTop)}>
      <ul className="ev-tree" aria-label="Included files" style={{ height: rows.length * ROW_PX }}>
        {rows.slice(first, end).map((r, i) => (
          <li
            key={r.kind === "folder" ? `${r.dir}/` : r.path}
            className={r.kind === "file" && r.path.includes("/") ? "ev-vrow ev-vrow-nested" : "ev-vrow"}
            style={{ top: (first + i) * ROW_PX }}
            aria-setsize={rows.length}
            aria-posinset={first + i + 1}
          >
            {r.kind === "folder" ? (
              <label className="checkbox-row">
                <input type="checkbox" checked disabled={locked} onChange={() => onToggle(`${r.dir}/`)} />
                <span className="mono">{r.dir}/</span>
                <span className="muted">
                  {r.count} · {formatBytes(r.bytes)}
                </span>
              </label>
            ) : (
              <label className="checkbox-row">
                <input type="checkbox" checked disabled={locked} onChange={() => onToggle(r.path)} />
                <span className="mono">{r.path.slice(r.path.lastIndexOf("/") + 1)}</span>
                <span className="muted">{formatBytes(r.size)}</span>
              </label>
            )}
          </li>
        ))}
      </ul>
    </div>
  );
}
