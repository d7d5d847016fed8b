// A draggable, keyboard-operable separator between two workbench panels.
import { useRef } from "react";

export const SPLITTER_STEP = 16;

export function PanelSplitter({
  orientation,
  label,
  value,
  onChange,
  edge,
}: {
  orientation: "vertical" | "horizontal";
  label: string;
  value: number;
  onChange: (value: number) => void;
  // +1 when the panel grows with the pointer's coordinate, −1 when it shrinks.
  edge: 1 | -1;
}) {
  const drag = useRef<{ start: number; value: number } | null>(null);
  const along = (e: { clientX: number; clientY: number }) => (orientation === "vertical" ? e.clientX : e.clientY);
  const onKeyDown = (e: React.KeyboardEvent) => {
    const more = orientation === "vertical" ? "ArrowRight" : "ArrowDown";
    const less = orientation === "vertical" ? "ArrowLeft" : "ArrowUp";
    if (e.key !== more && e.key !== less) return;
    e.preventDefault();
    onChange(value + (e.key === more ? 1 : -1) * SPLITTER_STEP * edge);
  };
  return (
    <div
      className={`wb-splitter wb-splitter-${orientation}`}
      role="separator"
      aria-orientation={orientation}
      aria-label={label}
      aria-valuenow={value}
      tabIndex={0}
      onKeyDown={onKeyDown}
      onPointerDown={(e) => {
        e.preventDefault();
        e.currentTarget.setPointerCapture(e.pointerId);
        drag.current = { start: along(e), value };
      }}
      onPointerMove={(e) => {
        const d = drag.current;
        if (d) onChange(d.value + (along(e) - d.start) * edge);
      }}
      onPointerUp={(e) => {
        drag.current = null;
        if (e.currentTarget.hasPointerCapture(e.pointerId)) e.currentTarget.releasePointerCapture(e.pointerId);
      }}
      onPointerCancel={() => {
        drag.current = null;
      }}
    />
  );
}
