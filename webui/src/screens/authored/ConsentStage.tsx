// The terms of an authored task before anything is timed or written.
import { authoredApi } from "../../api/commands";
import { useStepFocus } from "../../components/stepFocus";
import { ConsentFrame, Disclosure, Facts, List, TitledSection, useStep } from "../task/panelParts";
import { roleLine, timeLimitText } from "../task/taskText";
import { testCommandOf } from "./SetupStage";
import type { AuthoredView } from "./types";

export function ConsentStage({ view, onDone }: { view: AuthoredView; onDone: (v: AuthoredView) => void }) {
  const step = useStep(() => authoredApi.action(view.attempt.id, "consent"), onDone);
  useStepFocus("authored-consent");
  const t = view.task;
  const env = t.environment;
  const prompts = t.submission.handoffPrompts;
  const probes = env.runtime === "node" ? "python --version and node --version" : "python --version";
  return (
    <ConsentFrame titleId="authored-consent-title" step={step}>
      <Facts
        rows={[
          ["Role", roleLine(view.role, " at ")],
          ["Time limit", timeLimitText(view.attempt, env.taskMinutes)],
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
      <TitledSection title="AI policy">
        <p className="eng-pre">{t.aiPolicy}</p>
      </TitledSection>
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
      <Disclosure
        summary="How your work is reviewed"
        items={t.howReviewed.map((h) => (
          <>
            <span className="strong">{h.label}.</span> {h.explanation}
          </>
        ))}
      />
      <Disclosure
        summary="Accessibility and extensions"
        items={t.accommodations?.map((h) => (
          <>
            <span className="strong">{h.label}.</span> {h.explanation ?? ""}
          </>
        ))}
      />
    </ConsentFrame>
  );
}
