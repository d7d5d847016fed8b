// The consent stage of a standard task: what the task asks, what is recorded
// and what is not, and the agreement that leads to setup.
import { engApi } from "../../api/commands";
import { useStepFocus } from "../../components/stepFocus";
import { ConsentFrame, Disclosure, Facts, List, useStep } from "../task/panelParts";
import { roleLine, timeLimitText } from "../task/taskText";
import type { AttemptView, EngView } from "./viewTypes";

export function ConsentPanel({ view, onDone }: { view: EngView; onDone: (v: AttemptView) => void }) {
  const step = useStep(() => engApi.recordConsent(view.attempt.id), onDone);
  useStepFocus("eng-consent");
  const s = view.scenario;
  const stack = s.stack ?? [];
  const prompts = s.handoffPrompts ?? [];
  return (
    <ConsentFrame titleId="eng-consent-title" step={step}>
      <Facts
        rows={[
          ["Role", roleLine(view.role, " at ")],
          ["Time limit", timeLimitText(view.attempt, s.targetMinutes)],
          ["Stack", stack.length ? stack.join(", ") : "See the brief"],
          ["Setup", "Run the setup check in your own terminal before Start; that time is never counted"],
        ]}
      />
      <List
        title="What you deliver"
        items={[
          ...(s.initialRequirements ?? []).slice(0, 6),
          "A ZIP of your project folder built from this computer (or the same package from the website).",
          ...(prompts.length ? [`Short handoff answers: ${prompts.map((p) => p.label).join("; ")}.`] : []),
        ]}
      />
      <List
        title="Tools you need"
        items={[
          `${stack.length ? stack.join(", ") : "the languages listed in the brief"}, to complete the task and run the public tests in your own terminal.`,
          "A code editor. Any editor works; the app can open VS Code or Cursor for you if either is installed.",
          "An internet connection to paste the setup result, send team messages, upload your package and submit.",
          ...(s.prerequisites ?? []),
        ]}
      />
      <List
        title="AI policy"
        items={s.aiPolicy?.length ? s.aiPolicy : ["Any editor, documentation, search and AI assistant, as at work."]}
      />
      <List
        title="What the employer receives"
        items={[
          "Your uploaded ZIP, handoff answers, team messages, test results, your start and submit times, and the report their team writes.",
          "You receive the report once the hiring team releases it, without their private notes.",
        ]}
      />
      <List
        title="Submission rules"
        items={[
          "You submit once. After submitting you cannot change your work.",
          `Submit before the time runs out. A ${s.submissionGraceMinutes}-minute grace period follows the deadline; anything submitted in it is marked late.`,
          "Only the files shown in the package check are sent. Caches, environments and files that look like credentials are left out.",
          "Upload a package that passes Varnex's checks before you submit.",
          ...(s.packaging ?? []),
        ]}
      />
      <List
        title="Recorded"
        mark="yes"
        items={[
          "When you accept these terms, paste the setup result, press Start and submit, using Varnex's server clock.",
          "Your messages in the team thread, teammate replies, and when each was sent.",
          "The setup result you paste and the runtime it reports.",
          "Each package you upload (ZIP of the project folder) and your handoff answers.",
          "Isolated-environment test results on the submitted ZIP. People on the hiring team review them and make any decision; Varnex does not.",
        ]}
      />
      <List
        title="Not recorded"
        mark="no"
        items={[
          "Keystrokes, typing, or anything you do in your editor between uploads.",
          "Your screen, camera, microphone or clipboard.",
          "Other apps, processes, browser tabs or websites.",
          "Any file outside this task's project folder until you choose to package and upload.",
          "AI tools you use outside Varnex. Anything you say about them is recorded only as your statement.",
        ]}
      />
      <List
        title="What this app does on your computer"
        items={[
          "This app downloads the starter project into one folder on this computer and checks it against the hash Varnex sends.",
          "It reads that folder only when you preview or upload your package, and shows you every file it includes or leaves out first.",
          "It never runs your code and never watches your editor, screen or other files. Team replies come from the Varnex server.",
          "Opening VS Code or Cursor happens only when you choose it and only if that editor's command-line launcher is installed.",
        ]}
      />
      <Disclosure summary="Accessibility, extensions and support" items={s.accommodations} />
    </ConsentFrame>
  );
}
