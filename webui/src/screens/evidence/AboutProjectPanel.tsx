// "About this project": the user's own account of the work, saved on Varnex.
import { useState } from "react";
import { projectsApi } from "../../api/commands";
import { Icon } from "../../components/Icon";
import { Skeleton, Spinner } from "../../components/basics";
import { useLatestLoad } from "../../components/useLatestLoad";
import { formatError, refusalText } from "../../api/errors";

export const RELATIONSHIPS: [string, string][] = [
  ["unspecified", "Not stated"],
  ["maintained", "I maintain this project"],
  ["contributor", "I contributed to it"],
  ["team_project", "Team project"],
  ["fork", "My fork of another project"],
  ["learning_exercise", "Learning exercise"],
  ["reference", "Reference only, not my work"],
];
const label = (v: unknown) => RELATIONSHIPS.find(([k]) => k === v)?.[1] ?? "Not stated";
const COPIED = ["inherited", "collaboration", "collaborationNote", "constraintsFaced", "checkedHow", "results", "improvements", "evidenceRefs"];

type Contribution = Record<string, unknown> & { version?: number; problem?: string; workedOn?: string; relationship?: string };
interface SaveReply {
  ok?: boolean;
  status?: number;
  body?: { contribution?: Contribution } | null;
  error?: unknown;
  current?: Contribution | null;
}

export function AboutProjectPanel({ projectId }: { projectId: string }) {
  const read = useLatestLoad(async () => {
    const answer = (await projectsApi.context(projectId)) as { contribution?: Contribution } | null;
    return answer?.contribution ?? {};
  }, [projectId]);
  const { value: c, put: setC, load } = read;
  const [editing, setEditing] = useState(false);
  const [saved, setSaved] = useState(false);
  const [form, setForm] = useState({ problem: "", workedOn: "", relationship: "unspecified" });
  const [busy, setBusy] = useState(false);
  const [saveError, setSaveError] = useState<string | null>(null);

  if (read.error && !read.loading) {
    return (
      <div className="error" role="alert">
        <p>{read.error}</p>
        <button type="button" className="btn sm ghost" onClick={() => void load()}>
          Try again
        </button>
      </div>
    );
  }
  if (!c) return <Skeleton height={48} />;

  const save = async () => {
    setBusy(true);
    setSaveError(null);
    const contribution: Record<string, unknown> = {
      relationship: form.relationship,
      problem: form.problem.trim(),
      workedOn: form.workedOn.trim(),
    };
    for (const k of COPIED) if (k in c) contribution[k] = c[k];
    try {
      const r = (await projectsApi.saveContribution(projectId, Number(c.version ?? 0), contribution)) as SaveReply;
      if (r?.ok) {
        setC(r.body?.contribution ?? { ...c, ...contribution });
        setSaved(true);
        setEditing(false);
      } else if (r?.status === 409) {
        // The next save is based on the platform's current version.
        if (r.current) setC(r.current);
        setSaveError(`Not saved: ${r.error ? String(r.error) : "It was changed elsewhere."} The latest version is shown; edit again to apply your changes.`);
      } else {
        setSaveError(`Not saved: ${refusalText(r)}`);
      }
    } catch (e) {
      setSaveError(`Not saved: ${e instanceof Error ? e.message : formatError(e)}`);
    } finally {
      setBusy(false);
    }
  };

  return (
    <>
      {editing ? (
        <div className="ev-form">
          <label className="field">
            <span>What it does and the problem it solves</span>
            <textarea className="textarea" rows={3} maxLength={2000} value={form.problem} onChange={(e) => setForm({ ...form, problem: e.target.value })} />
          </label>
          <label className="field">
            <span>What you worked on</span>
            <textarea className="textarea" rows={3} maxLength={2000} value={form.workedOn} onChange={(e) => setForm({ ...form, workedOn: e.target.value })} />
          </label>
          <label className="field">
            <span>Your relationship to it</span>
            <select className="input" value={form.relationship} onChange={(e) => setForm({ ...form, relationship: e.target.value })}>
              {RELATIONSHIPS.map(([k, l]) => (
                <option key={k} value={k}>
                  {l}
                </option>
              ))}
            </select>
          </label>
          <div className="row">
            <button type="button" className="btn sm" disabled={busy} onClick={() => void save()}>
              {busy ? (
                <>
                  <Spinner /> Saving…
                </>
              ) : (
                "Save"
              )}
            </button>
            <button type="button" className="btn sm ghost" disabled={busy} onClick={() => setEditing(false)}>
              Cancel
            </button>
          </div>
        </div>
      ) : (
        <>
          <dl className="ev-kv">
            <dt>Description</dt>
            <dd>{c.problem || "Not written yet"}</dd>
            <dt>Your contribution</dt>
            <dd>{c.workedOn || "Not written yet"}</dd>
            <dt>Relationship</dt>
            <dd>{label(c.relationship)}</dd>
          </dl>
          {saved ? (
            <p className="row">
              <Icon name="check" /> Saved to Varnex
            </p>
          ) : null}
          <button
            type="button"
            className="btn sm ghost"
            onClick={() => {
              setForm({ problem: c.problem ?? "", workedOn: c.workedOn ?? "", relationship: c.relationship ?? "unspecified" });
              setSaved(false);
              setEditing(true);
            }}
          >
            Edit
          </button>
        </>
      )}
      {saveError ? (
        <p className="ev-invalid" role="alert">
          {saveError}
        </p>
      ) : null}
      <p className="muted">Your own account of the work. It is shown next to the evidence, never mixed into findings.</p>
    </>
  );
}
