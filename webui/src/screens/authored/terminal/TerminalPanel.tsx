// The workbench terminal: no shell. A line is help or clear, the public
// tests, or a command sent to Varnex's sandbox; every outcome is recorded.
import { useEffect, useRef, useState } from "react";
import {
  classifyTerminalLine,
  enterTerminalLine,
  suggestionInput,
  terminalSuggestions,
  TerminalHistory,
  type TerminalLine,
} from "./terminalSession";
import type { TerminalPanelProps } from "./terminalTypes";
import { useLatestCall } from "../../../components/useLatestLoad";
import "./terminal.css";

export function TerminalPanel(props: TerminalPanelProps) {
  const [lines, setLines] = useState<TerminalLine[]>([]);
  const [input, setInput] = useState("");
  const [running, setRunning] = useState(false);
  const history = useRef(new TerminalHistory());
  const field = useRef<HTMLInputElement>(null);
  const log = useRef<HTMLDivElement>(null);
  const lineRuns = useLatestCall();
  const testing = props.tests.busy;
  const idle = !running && !testing;

  // The log scrolls itself to its newest line; scrolling the line into view
  // would also scroll the panel around it and push the field out of sight.
  useEffect(() => {
    const el = log.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [lines.length]);

  const live = classifyTerminalLine(input, props.testCommand, props.environment);
  const hint = live.kind === "sandbox" && !live.check.ok ? live.check.message : null;

  const enter = async () => {
    const latest = lineRuns.begin();
    const raw = input;
    setInput("");
    setRunning(true);
    try {
      await enterTerminalLine(raw, {
        ...props,
        print: (line) => {
          if (latest()) setLines((cur) => [...cur, line]);
        },
        clear: () => setLines([]),
        history: history.current,
      });
    } finally {
      if (latest()) {
        setRunning(false);
        // The field was disabled while the line ran; give it back once it is enabled.
        setTimeout(() => {
          field.current?.focus();
          field.current?.scrollIntoView?.({ block: "nearest" });
        });
      }
    }
  };

  const n = props.dirtyCount;
  return (
    <div className="terminal-panel">
      <p className="terminal-banner">Runs in Varnex's isolated sandbox with no network. Every command is recorded with your attempt.</p>
      <div ref={log} className="terminal-screen" role="log" aria-label="Terminal output" tabIndex={0}>
        {lines.length === 0 ? (
          <p className="terminal-line terminal-meta">
            Type test to run the public tests, or an approved command below. Type help for the full list.
          </p>
        ) : (
          lines.map((l, i) => (
            <pre key={i} className={`terminal-line terminal-${l.kind}`}>
              {l.kind === "input" ? `$ ${l.text}` : l.text}
            </pre>
          ))
        )}
      </div>
      {n > 0 ? (
        <p className="terminal-unsaved">
          {n} {n === 1 ? "file has" : "files have"} unsaved edits that a run will not include.{" "}
          <button type="button" className="btn link" onClick={props.onSaveAll}>
            Save all
          </button>
        </p>
      ) : null}
      {props.environment ? (
        <div className="terminal-suggestions" role="group" aria-label="Allowed commands">
          <span className="muted">Allowed:</span>
          {terminalSuggestions(props.environment).map((s) => (
            <button
              key={s}
              type="button"
              className="btn ghost sm mono"
              disabled={!idle}
              onClick={() => {
                setInput(suggestionInput(s));
                field.current?.focus();
              }}
            >
              {s}
            </button>
          ))}
        </div>
      ) : null}
      {hint ? (
        <p className="terminal-hint" role="status">
          This will be refused: {hint}
        </p>
      ) : null}
      <form
        className="terminal-entry"
        onSubmit={(e) => {
          e.preventDefault();
          if (idle) void enter();
        }}
      >
        <span className="terminal-prompt mono" aria-hidden="true">
          $
        </span>
        <input
          ref={field}
          className="input mono"
          aria-label="Terminal command"
          spellCheck={false}
          autoComplete="off"
          placeholder={running ? "Running in Varnex's sandbox…" : testing ? "Running…" : "test"}
          disabled={!idle}
          value={input}
          onChange={(e) => setInput(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "ArrowUp") {
              e.preventDefault();
              const text = history.current.up();
              if (text !== null) setInput(text);
            } else if (e.key === "ArrowDown") {
              e.preventDefault();
              setInput(history.current.down());
            }
          }}
        />
      </form>
    </div>
  );
}
