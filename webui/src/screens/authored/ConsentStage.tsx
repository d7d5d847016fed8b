// The terms of an authored task before anything is timed or written.
import { authoredApi } from "../../api/commands";
import { useStepFocus } from "../../components/stepFocus";
import { ConsentAgreement, Facts, List, useStep } from "../task/panelParts";
import { testCommandOf } from "./SetupStage";
import type { AuthoredView } from "./types";

export function timeLimitText(view: AuthoredView): string {
  const a = view.attempt;
  const ext = a.extensionMinutes ?? 0;
  return `${a.allowedMinutes + ext} minutes from the moment you press Start${ext > 0 ? ` (including a ${ext}-minute extension)` : ""}. The task is designed for about ${view.task.environment.taskMinutes} minutes of work.`;
}

export function ConsentStage({ view, onDone }: { view: AuthoredView; onDone: (v: AuthoredView) => void }) {
  const step = useStep(() => authoredApi.action(view.attempt.id, "consent"), onDone);
  useStepFocus("authored-consent");
  const t = view.task;
  const env = t.environment;
  const prompts = t.submission.handoffPrompts;
  const role = view.role.organizationName ? `${view.role.title} at ${view.role.organizationName}` : view.role.title;
  const probes = env.runtime === "node" ? "python --version and node --version" : "python --version";
  return (
    <section className="eng-panel" aria-labelledby="authored-consent-title">
      <h2 className="eng-panel-title" id="authored-consent-title">
        Prepare for the task
      </h2>
      <p className="muted">Nothing is timed yet. Setup is never timed either: the clock starts only when you press Start.</p>
      <Facts
        rows={[
          ["Role", role],
          ["Time limit", timeLimitText(view)],
          ["Setup", `About ${env.setupMinutes} minutes before you start, never timed`],
          ["Stack", env.label],
          ["Tests", testCommandOf(view)],
        ]}
      />
      <List
        title="What you deliver"
        items={[
          ...t.outcomes,
          "Your project folder with the changes you made.",
          ...(prompts.length ? [`Short handoff answers: ${prompts.map((p) => p.label).join("; ")}.`] : []),
        ]}
      />
      <List
        title="Tools you need"
        items={[
          `${env.label}, to run the tests on this computer.`,
          "A code editor. Any editor works; the app can open VS Code or Cursor for you if either is installed.",
          ...(env.setupCommands.length ? [`Run once during setup: ${env.setupCommands.join("; ")}`] : []),
          "An internet connection while the timer runs, for backups, public test runs and submitting.",
        ]}
      />
      <section className="eng-list">
        <h3 className="section-label">AI policy</h3>
        <p className="eng-pre">{t.aiPolicy}</p>
      </section>
      <List
        title="What the employer receives"
        items={[
          "Your submitted files, handoff answers and AI statement, your team messages, your public test results, your start and submit times, and the evaluation of the submitted files.",
          "You receive the report once the hiring team releases it, without their private notes.",
        ]}
      />
      <List
        title="Submission rules"
        items={[
          "You submit once. After submitting you cannot change your work.",
          "Submit before the time runs out. A short grace period follows the deadline; anything submitted in it is marked late.",
          "Only text files from the project folder are sent, up to 1 MB each. Caches, environments and files that look like credentials are always left out, and you see the full list before sending.",
          ...(prompts.length ? ["Answer at least one handoff question."] : []),
          ...t.submission.requirements,
        ]}
      />
      <List
        title="Recorded"
        mark="yes"
        items={[
          "When you accept these terms, finish setup, press Start and submit, using Varnex's server clock.",
          "A backup of the files in this task's project folder, sent about every 20 seconds while the timer is running and only when they changed. Each backup replaces the previous one; earlier backups are not kept.",
          "Each public test run you start, including the setup check: when, the files it ran on, and the results.",
          "Your messages to the simulated team, their replies, and when each was sent.",
          "The files you submit, your handoff answers and your statement about AI use.",
        ]}
      />
      <List
        title="Not recorded"
        mark="no"
        items={[
          "Keystrokes, typing, or anything you do in your editor between backups.",
          "Your screen, camera, microphone or clipboard.",
          "Other apps, processes, browser tabs or websites.",
          "Any file outside this task's project folder.",
          "The results of the checks this app runs on your computer during setup. They are shown only to you.",
          "AI tools you use outside Varnex. Anything you say about them is recorded only as your statement.",
        ]}
      />
      <List
        title="What this app does on your computer"
        items={[
          "Writes the starter project into one folder on this computer and reads only that folder: for backups, public test runs and submitting.",
          `During the setup checks, runs ${probes} and a one-line import of the standard test runner to confirm they work. It never runs your project's code.`,
          "When you submit, seals a copy of the submission in the app's own data folder first, so a retry after a dropped connection sends exactly the same files.",
          "Opens the folder in an editor only when you choose to.",
        ]}
      />
      {t.howReviewed.length ? (
        <details className="eng-details">
          <summary>How your work is reviewed</summary>
          <ul>
            {t.howReviewed.map((h, i) => (
              <li key={i}>
                <span className="strong">{h.label}.</span> {h.explanation}
              </li>
            ))}
          </ul>
        </details>
      ) : null}
      {t.accommodations?.length ? (
        <details className="eng-details">
          <summary>Accessibility and extensions</summary>
          <ul>
            {t.accommodations.map((h, i) => (
              <li key={i}>
                <span className="strong">{h.label}.</span> {h.explanation ?? ""}
              </li>
            ))}
          </ul>
        </details>
      ) : null}
      <ConsentAgreement step={step} />
    </section>
  );
}
