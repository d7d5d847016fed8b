// The workspace's command palette: files and actions, by keyboard or mouse.
import { useEffect, useId, useMemo, useRef, useState } from "react";
import { isTabKey } from "../../components/keys";
import { pushLayer, topLayer } from "../../components/layers";
import { fileIcon, paletteItems, type PaletteItem, type WorkspaceActionId } from "./workspaceLogic";

export function CommandPalette({
  files,
  onOpenFile,
  onAction,
  onClose,
}: {
  files: Array<{ path: string }>;
  onOpenFile: (path: string) => void;
  onAction: (id: WorkspaceActionId) => void;
  onClose: () => void;
}) {
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState(0);
  const items = useMemo(() => paletteItems(files, query), [files, query]);
  const input = useRef<HTMLInputElement>(null);
  const listId = useId();
  const previous = useRef<Element | null>(null);
  const overlay = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;

  // A layer of the page's one stack: a dialog that opens over it takes the
  // keys, and one Escape closes only the one on top.
  useEffect(() => {
    previous.current = document.activeElement;
    const off = pushLayer({
      box: overlay.current!,
      onKey: (e) => {
        const toggle = (e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "k";
        if (e.key === "Escape" || toggle) {
          e.preventDefault();
          close.current();
        }
      },
      onShown: () => input.current?.focus(),
    });
    if (topLayer()?.box === overlay.current) input.current?.focus();
    return () => {
      off();
      const el = previous.current as HTMLElement | null;
      const top = topLayer();
      if (el?.isConnected && typeof el.focus === "function" && (!top || top.box.contains(el))) el.focus();
    };
  }, []);

  const take = (item: PaletteItem) => {
    onClose();
    if (item.type === "file") onOpenFile(item.path);
    else onAction(item.id);
  };

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key === "ArrowDown") {
      e.preventDefault();
      setSelected((i) => Math.min(i + 1, Math.max(items.length - 1, 0)));
    } else if (e.key === "ArrowUp") {
      e.preventDefault();
      setSelected((i) => Math.max(i - 1, 0));
    } else if (e.key === "Enter") {
      e.preventDefault();
      const item = items[selected];
      if (item) take(item);
    } else if (isTabKey(e)) {
      // The field is the palette's one stop: focus stays inside.
      e.preventDefault();
    }
  };

  const optionId = (i: number) => `${listId}-${i}`;
  return (
    <div
      ref={overlay}
      className="palette-overlay"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div className="palette sim-palette" role="dialog" aria-modal="true" aria-label="Command palette" onKeyDown={onKeyDown}>
        <input
          ref={input}
          className="input sim-palette-input"
          placeholder="Type a file name or command…"
          spellCheck={false}
          role="combobox"
          aria-expanded="true"
          aria-controls={listId}
          aria-activedescendant={items.length > 0 ? optionId(selected) : undefined}
          aria-label="Type a file name or command"
          value={query}
          onChange={(e) => {
            setQuery(e.target.value);
            setSelected(0);
          }}
        />
        <ul className="palette-results" role="listbox" id={listId} aria-label="Results">
          {items.length === 0 ? <li className="muted sim-palette-empty">No matches.</li> : null}
          {items.map((item, i) => (
            <li
              key={item.type === "file" ? `f:${item.path}` : `a:${item.id}`}
              id={optionId(i)}
              role="option"
              aria-selected={i === selected}
              className={i === selected ? "sim-palette-item selected" : "sim-palette-item"}
              onMouseMove={() => setSelected(i)}
              onClick={() => take(item)}
            >
              {item.type === "file" ? (
                <>
                  <span aria-hidden="true">{fileIcon(item.path)}</span> <span className="mono">{item.path}</span>
                </>
              ) : (
                <>
                  <span aria-hidden="true" className="sim-dot">
                    •
                  </span>{" "}
                  <span>{item.label}</span> <span className="muted">{item.hint}</span>
                </>
              )}
            </li>
          ))}
        </ul>
        <footer className="sim-palette-foot muted">
          <span>
            <kbd>↑↓</kbd> navigate
          </span>
          <span>
            <kbd>↵</kbd> open
          </span>
          <span>
            <kbd>esc</kbd> close
          </span>
        </footer>
      </div>
    </div>
  );
}
