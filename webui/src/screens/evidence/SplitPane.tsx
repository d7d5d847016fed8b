// The report page's split pane: the main column and a resizable side panel.
import { type ReactNode, useEffect, useRef, useState } from "react";
import { clampPanelWidth, MAIN_MIN, PANEL_MIN, PANEL_STEP, panelWidth, readPaneWidth, writePaneWidth } from "../../lib/evidence/report";

export function SplitPane({ main, panel, panelLabel }: { main: ReactNode; panel: ReactNode | null; panelLabel: string }) {
  const box = useRef<HTMLDivElement>(null);
  const [pane, setPane] = useState<number | null>(null);
  const [stored, setStored] = useState<number | null>(() => readPaneWidth());
  const dragging = useRef(false);

  useEffect(() => {
    const el = box.current;
    if (!el) return;
    const measure = () => setPane(el.getBoundingClientRect().width);
    measure();
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  const width = panelWidth(stored, pane);
  const max = pane === null ? PANEL_MIN : Math.max(PANEL_MIN, pane - MAIN_MIN);
  const set = (w: number, save: boolean) => {
    const next = clampPanelWidth(w, pane ?? 0);
    setStored(next);
    if (save) writePaneWidth(next);
  };

  return (
    <div className={panel ? "ev-split open" : "ev-split"} ref={box}>
      <div className="ev-split-main">{main}</div>
      {panel ? (
        <>
          <div
            className="ev-split-handle"
            role="separator"
            aria-orientation="vertical"
            aria-label={`Resize ${panelLabel.toLowerCase()}`}
            aria-valuenow={width}
            aria-valuemin={PANEL_MIN}
            aria-valuemax={max}
            tabIndex={0}
            onPointerDown={(e) => {
              dragging.current = true;
              e.currentTarget.setPointerCapture(e.pointerId);
            }}
            onPointerMove={(e) => {
              if (!dragging.current || !box.current) return;
              set(box.current.getBoundingClientRect().right - e.clientX, false);
            }}
            onPointerUp={() => {
              dragging.current = false;
              writePaneWidth(width);
            }}
            onPointerCancel={() => {
              dragging.current = false;
              writePaneWidth(width);
            }}
            onKeyDown={(e) => {
              const by: Record<string, number> = { ArrowLeft: width + PANEL_STEP, ArrowRight: width - PANEL_STEP, Home: max, End: PANEL_MIN };
              if (!(e.key in by)) return;
              e.preventDefault();
              set(by[e.key]!, true);
            }}
          />
          <aside className="ev-split-panel" aria-label={panelLabel} style={{ width }}>
            {panel}
          </aside>
        </>
      ) : null}
    </div>
  );
}
