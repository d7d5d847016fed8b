// Ready to start: the folder must be in place; the timer starts on Start.
import { authoredApi } from "../../api/commands";
import { useStepFocus } from "../../components/stepFocus";
import { ErrorLine, Facts, List, StagePanel, TitledSection, useStep } from "../task/panelParts";
import { timeLimitText } from "../task/taskText";
import type { FolderStageProps } from "./types";

export function WorkspaceRecordsNotice({ aiPolicy }: { aiPolicy: string }) {
  return (
    <section className="eng-list" aria-labelledby="authored-records-title">
      <h3 className="section-label" id="authored-records-title">
        What the workspace records
      </h3>
      <p>
        The project folder on this computer is the authoritative copy. The built-in editor and your own editor both edit
        it; what is on disk when you submit is what is sealed.
      </p>
      <List
        title="Sent to Varnex"
        mark="yes"
        items={[
          "A backup of the project folder about every 20 seconds while the timer runs, only when it changed.",
          "Every public test run you start, from the Tests tab or the panel terminal, and its results.",
          "Every other command you type in the panel terminal, with your saved project files. It runs in Varnex's isolated sandbox with no network, never on this computer, and the command, its output and its exit code are recorded with your attempt. Refused commands are recorded too.",
          "Your conversations with the AI coworkers.",
          "AI sessions from supported tools (Claude Code, Codex, Cursor), only if you start a capture session for this folder with the Varnex CLI.",
          "The files you submit with a hash of every file, your note to the tech lead and your AI statement.",
        ]}
      />
      <TitledSection title="Logged on this computer only">
        <p className="muted">In the app's data folder, beside this task. This version does not upload it.</p>
        <ul>
          <li>Saves in the built-in editor: which file, when, its size and hash. Not the text.</li>
          <li>Changes made outside the app (your own editor, a script, a deletion), noticed within a few seconds and marked external.</li>
          <li>Commands typed in the panel terminal, and which version you kept when a file changed under unsaved edits.</li>
        </ul>
      </TitledSection>
      <List
        title="Not captured"
        mark="no"
        items={[
          "Keystrokes or edits in your own editor between saves; only the saved result on disk.",
          "Your browser, other apps, screen, camera, microphone or clipboard.",
          "Commands in your own terminal on this computer.",
          "AI tools that are not supported, or supported tools without a capture session.",
          "Anything outside this task's project folder.",
        ]}
      />
      <p className="muted">
        Reports never treat missing AI capture as evidence that you worked without AI. No capture means unknown. A command
        that passes shows what ran and what it returned, not who wrote the code.
      </p>
      <TitledSection title="AI-tool policy for this assignment">
        <p className="eng-pre">{aiPolicy}</p>
      </TitledSection>
    </section>
  );
}

export function ReadyStage({
  view,
  folder,
  folderReady,
  onDone,
}: FolderStageProps) {
  const step = useStep(() => authoredApi.action(view.attempt.id, "start"), onDone);
  useStepFocus("authored-ready");
  const a = view.attempt;
  return (
    <StagePanel titleId="authored-ready-title" title="Ready to start" intro={a.preflightRuntime || "Setup finished."}>
      <Facts
        rows={[
          ["Time limit", timeLimitText(view.attempt, view.task.environment.taskMinutes)],
          ["You will submit", "Your project folder and short handoff answers"],
          ["Leaving the app", "The timer keeps running on Varnex's server. Reopening never restarts it"],
        ]}
      />
      {folder}
      <WorkspaceRecordsNotice aiPolicy={view.task.aiPolicy} />
      <div className="authored-commit">
        <p>
          {folderReady
            ? "The timer starts on Varnex’s server the moment you press Start."
            : "The project folder must be in place before you start."}
        </p>
        <ErrorLine error={step.error} className="error" />
        <button type="button" className="btn lg" disabled={!folderReady || step.busy} onClick={() => void step.go()}>
          {step.busy ? "Starting…" : `Start the ${a.allowedMinutes + (a.extensionMinutes ?? 0)}-minute task`}
        </button>
      </div>
    </StagePanel>
  );
}
