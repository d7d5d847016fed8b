// The Engineering Passport: what employers see of the candidate's work, as
// the platform's profile overview describes it.
import { useState } from "react";
import { profileApi, projectsApi } from "../../api/commands";
import { EmptyState, Skeleton, StatusPill, type StatusTone } from "../../components/basics";
import { formatError } from "../../api/errors";
import { WEBSITE } from "../../lib/evidence/sessions";
import { plural } from "../../lib/evidence/time";
import { formatDate } from "../../lib/format";
import { Callout, PageHead, Section } from "./parts";
import { useLatestLoad } from "../../components/useLatestLoad";

type Tone = string | undefined;
export interface ProfileOverview {
  identity?: {
    displayName?: string;
    handle?: string;
    headline?: string;
    chips?: { label: string; kind?: string }[];
    focusBasisLabel?: string;
    bio?: string;
    location?: string;
    openTo?: string;
    links?: { label: string; url: string }[];
    accounts?: { label: string }[];
  };
  visibility?: { publicAddress?: string | null; liveShares?: number };
  stats?: { projects?: number; findings?: number; languages?: string[]; evaluations?: number };
  technologyNote?: string;
  capabilities?: {
    id: string;
    label?: string;
    coverage?: string;
    coverageLabel?: string;
    linked?: number;
    projectOnly?: number;
    contradictedIn?: string[];
    examples?: { title?: string; project?: string; methodLabel?: string }[];
    followUp?: string | null;
  }[];
  projects?: {
    key: string;
    title?: string;
    language?: string;
    status?: { label?: string; tone?: Tone };
    draft?: boolean;
    attribution?: string;
    meta?: string[];
    summary?: string;
    relationship?: string;
    contribution?: { text?: string; basisLabel?: string } | null;
    top?: { title?: string; methodLabel?: string; findingId?: string }[];
    narrowedNote?: string | null;
    revision?: { shortSha?: string; revisionRef?: string | null; analyzedAt?: string | null } | null;
    revisions?: { current?: boolean }[];
    snapshotId?: string | null;
    latestReport?: { id: string; version?: number | string } | null;
    url?: string | null;
  }[];
  workSamples?: {
    id: string;
    attemptId?: string;
    title?: string;
    summary?: string;
    checks?: string[];
    releasedAt?: string | null;
    status?: string;
    tone?: Tone;
  }[];
  evaluations?: {
    items?: {
      id: string;
      title?: string;
      organization?: string;
      kind?: string;
      status?: string;
      tone?: Tone;
      completedAt?: string | null;
      receipt?: string | null;
    }[];
    released?: number;
    unreleased?: number;
  };
  activity?: { id: string; title?: string; detail?: string; provenance?: string; occurredAt?: string }[];
}

const TONES = new Set(["ready", "success", "attention", "error", "muted", "pending", "neutral"]);
const tone = (t: Tone): StatusTone => (t && TONES.has(t) ? (t as StatusTone) : "neutral");

export function avatarLetters(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  return words.length ? words.slice(0, 2).map((w) => [...w][0]!.toUpperCase()).join("") : "?";
}

/** Only web addresses become links: the shell hands those to the browser. */
function WebLink({ url, children }: { url: string; children: string }) {
  const web = /^https?:\/\//i.test(url);
  return web ? (
    <a href={url} target="_blank" rel="noreferrer noopener">
      {children}
    </a>
  ) : (
    <span>{children}</span>
  );
}

const join = (parts: (string | null | undefined | false)[], sep = " · ") => parts.filter(Boolean).join(sep);

export function PassportScreen({
  onOpenProjects,
  onOpenReport,
  onOpenAttemptReport,
  load = profileApi.overview,
}: {
  onOpenProjects?: () => void;
  onOpenReport?: (snapshotId: string, reportId?: string) => void;
  onOpenAttemptReport?: (attemptId: string) => void;
  load?: () => Promise<unknown>;
}) {
  const [actionError, setActionError] = useState<string | null>(null);
  const overview = useLatestLoad(async () => ((await load()) as ProfileOverview | null) ?? {});
  const data = overview.value;
  // A retry shows the placeholder again, not the last failure.
  const error = overview.loading ? null : overview.error;
  const fetch = overview.load;

  const open = (target: string) => {
    setActionError(null);
    projectsApi.openWeb(target).catch((e) => setActionError(formatError(e)));
  };

  const head = (
    <PageHead
      title="Engineering Passport"
      sub={`What employers see of your work: projects, cited capabilities, and evaluations. Edit your introduction and sharing on ${WEBSITE}`}
    >
      <button type="button" className="btn ghost" onClick={() => open("applications")}>
        Applications on {WEBSITE}
      </button>
      <button type="button" className="btn ghost" onClick={() => open("share")}>
        Choose what to share
      </button>
      <button type="button" className="btn ghost" onClick={() => open("profile")}>
        Edit on {WEBSITE}
      </button>
    </PageHead>
  );

  if (!data) {
    return (
      <div className="page ev-passport">
        {head}
        {actionError ? <Callout>{actionError}</Callout> : null}
        {error ? (
          <Callout title="Your Engineering Passport could not be loaded" action={{ label: "Try again", onClick: () => void fetch(), then: "passport-loaded" }}>
            <p>{error}</p>
          </Callout>
        ) : (
          <div role="status" aria-label="Loading Engineering Passport" className="ev-placeholder">
            <p className="muted">Loading your Engineering Passport…</p>
            <Skeleton height={80} />
            <Skeleton height={120} />
          </div>
        )}
      </div>
    );
  }

  const id = data.identity ?? {};
  const stats = data.stats ?? {};
  const projects = data.projects ?? [];
  const caps = data.capabilities ?? [];
  const samples = data.workSamples ?? [];
  const evals = data.evaluations ?? {};
  const evalItems = evals.items ?? [];
  const activity = data.activity ?? [];
  const name = id.displayName ?? "";
  const languages = stats.languages ?? [];
  const shares = data.visibility?.liveShares ?? 0;

  return (
    <div className="page ev-passport">
      {head}
      {actionError ? <Callout>{actionError}</Callout> : null}
      <section className="ev-identity" aria-label="Identity">
        <span className="avatar ev-avatar" aria-hidden="true">
          {avatarLetters(name)}
        </span>
        <div>
          <p className="ev-name">{name || "Unnamed profile"}</p>
          {id.headline ? <p>{id.headline}</p> : null}
          <p className="muted">{join([id.handle ? `@${id.handle}` : null, id.location, id.openTo])}</p>
          {id.chips && id.chips.length ? (
            <p className="row">
              {id.chips.map((c) => (
                <span key={c.label} className="chip">
                  {c.label}
                </span>
              ))}
              {id.focusBasisLabel ? <span className="muted">{id.focusBasisLabel}</span> : null}
            </p>
          ) : (
            <p className="muted">
              No specialty selected yet. Choose one on {WEBSITE} to say what kind of engineering work you do.
            </p>
          )}
        </div>
      </section>

      <Section id="pp-glance" title="At a glance">
        <ul className="ev-facts">
          <li>{plural(stats.projects ?? 0, "project")} analyzed</li>
          <li>{plural(stats.findings ?? 0, "source-linked finding")}</li>
          <li>{plural(stats.evaluations ?? 0, "evaluation")} completed</li>
          <li>
            {data.visibility?.publicAddress
              ? `Public at ${data.visibility.publicAddress}`
              : "Private. Only people with your links see your work."}
          </li>
          <li>{`${shares} active share ${shares === 1 ? "link" : "links"}`}</li>
          {languages.length ? <li>{join([languages.join(", "), data.technologyNote])}</li> : null}
        </ul>
      </Section>

      {id.bio ? (
        <Section id="pp-about" title="About">
          <p>{id.bio}</p>
          {id.links?.length ? (
            <p className="row">
              {id.links.map((l) => (
                <WebLink key={l.label + l.url} url={l.url}>
                  {l.label}
                </WebLink>
              ))}
            </p>
          ) : null}
          {id.accounts?.length ? <p className="muted">{id.accounts.map((a) => a.label).join(" · ")}</p> : null}
        </Section>
      ) : null}

      <Section id="pp-projects" title={`Projects · ${projects.length}`}>
        {onOpenProjects ? (
          <button type="button" className="btn sm ghost mb-2" onClick={onOpenProjects}>
            Manage in Projects
          </button>
        ) : null}
        {projects.length === 0 ? (
          <EmptyState
            icon="folder"
            title="No projects yet"
            body="Connect a project folder and Varnex cites what the code shows. Simulations need no project history."
          />
        ) : (
          <ul className="ev-cards">
            {projects.map((p) => {
              const earlier = (p.revisions ?? []).filter((r) => !r.current).length;
              const rev = p.revision;
              const analyzed = rev?.analyzedAt ? formatDate(rev.analyzedAt) : "";
              return (
                <li key={p.key} className="ev-card">
                  <p className="strong">{p.title}</p>
                  <p className="row">
                    {p.language ? <span>{p.language}</span> : null}
                    {p.status?.label ? <StatusPill tone={tone(p.status.tone)}>{p.status.label}</StatusPill> : null}
                    {p.draft ? <StatusPill tone="muted">Draft</StatusPill> : null}
                    {p.attribution ? <span className="muted">{p.attribution}</span> : null}
                  </p>
                  {p.meta?.length ? <p className="muted">{p.meta.join(" · ")}</p> : null}
                  {p.summary ? <p>{p.summary}</p> : null}
                  {p.relationship ? <p className="muted">{p.relationship}</p> : null}
                  {p.contribution?.text ? (
                    <p>
                      <q>{p.contribution.text}</q>
                      {p.contribution.basisLabel ? ` · ${p.contribution.basisLabel}` : ""}
                    </p>
                  ) : null}
                  {p.top?.length ? (
                    <ul className="ev-sublist">
                      {p.top.map((t, i) => (
                        <li key={t.findingId ?? i}>
                          <span className="tag">{t.methodLabel}</span> {t.title}
                        </li>
                      ))}
                    </ul>
                  ) : null}
                  {p.narrowedNote ? <p className="muted">{p.narrowedNote}</p> : null}
                  {rev?.shortSha ? (
                    <p className="muted">
                      {`Revision ${rev.shortSha}`}
                      {rev.revisionRef ? ` on ${rev.revisionRef}` : ""}
                      {analyzed ? ` · analyzed ${analyzed}` : ""}
                      {earlier ? ` · ${earlier} earlier ${earlier === 1 ? "revision" : "revisions"}` : ""}
                    </p>
                  ) : null}
                  <p className="row">
                    {p.snapshotId && onOpenReport ? (
                      <button type="button" className="btn sm ghost" onClick={() => onOpenReport(p.snapshotId!, p.latestReport?.id)}>
                        {p.latestReport ? `Builder Report, version ${p.latestReport.version ?? ""}` : "Builder Report"}
                      </button>
                    ) : null}
                    {p.url ? <WebLink url={p.url}>{p.url.replace(/^https?:\/\//i, "")}</WebLink> : null}
                  </p>
                </li>
              );
            })}
          </ul>
        )}
      </Section>

      <Section id="pp-caps" title={`Capabilities · ${caps.length}`}>
        {caps.length === 0 ? (
          <p className="muted">
            {projects.length
              ? "No project report has a capability yet. Open a project and build its report to see what the code shows."
              : "Import a project to see what its code shows."}
          </p>
        ) : (
          <ul className="ev-sublist">
            {caps.map((c) => {
              const counts = join(
                [c.linked ? `${c.linked} linked by commits` : null, c.projectOnly ? `${c.projectOnly} in a project only` : null],
                ", ",
              );
              const examples = (c.examples ?? []).map((e) => `${e.title} (${e.methodLabel}, ${e.project})`).join("; ");
              const pillTone: StatusTone = c.coverage === "supports" ? "success" : c.coverage === "contradicted" ? "error" : "pending";
              return (
                <li key={c.id}>
                  <StatusPill tone={pillTone}>{c.coverageLabel}</StatusPill> <span className="strong">{c.label}</span>
                  {counts ? ` · ${counts}` : ""}
                  {examples ? ` · ${examples}` : ""}
                  {c.contradictedIn?.length ? ` · Contradicted in ${c.contradictedIn.join(", ")}` : ""}
                  {c.followUp ? ` · Ask: ${c.followUp}` : ""}
                </li>
              );
            })}
          </ul>
        )}
      </Section>

      {samples.length ? (
        <Section id="pp-samples" title={`Work samples · ${samples.length}`}>
          <ul className="ev-list">
            {samples.map((w) => (
              <li key={w.id} className="ev-item">
                <div className="ev-item-text">
                  <span>
                    {w.status ? <StatusPill tone={tone(w.tone)}>{w.status}</StatusPill> : null}{" "}
                    <span className="strong">{w.title}</span>
                    {w.releasedAt && formatDate(w.releasedAt) ? ` · Released ${formatDate(w.releasedAt)}` : ""}
                  </span>
                  <span className="muted">
                    {w.checks?.length ? w.checks.slice(0, 4).join("; ") : (w.summary ?? "")}
                  </span>
                </div>
                {onOpenAttemptReport && w.attemptId ? (
                  <button type="button" className="btn sm ghost" onClick={() => onOpenAttemptReport(w.attemptId!)}>
                    Open report
                  </button>
                ) : null}
              </li>
            ))}
          </ul>
        </Section>
      ) : null}

      <Section id="pp-evals" title={`Evaluations · ${evals.released ?? 0} released, ${evals.unreleased ?? 0} not released yet`}>
        <p className="muted">
          Only you see this section. Results belong to the company that invited you and are never shown on a shared
          Engineering Passport.
        </p>
        {evalItems.length === 0 ? (
          <p className="muted">
            When a hiring team invites you to a simulation and you submit it, it appears here with its receipt.
          </p>
        ) : (
          <ul className="ev-sublist ev-evals">
            {evalItems.slice(0, 6).map((e) => (
              <li key={e.id}>
                {e.status ? <StatusPill tone={tone(e.tone)}>{e.status}</StatusPill> : null} <span className="strong">{e.title}</span>
                {(() => {
                  const rest = join([e.organization, e.kind, e.receipt ? `Receipt ${e.receipt}` : null, formatDate(e.completedAt)]);
                  return rest ? ` · ${rest}` : "";
                })()}
              </li>
            ))}
          </ul>
        )}
      </Section>

      {activity.length ? (
        <Section id="pp-activity" title="Activity">
          <ul className="ev-sublist">
            {activity.map((a) => (
              <li key={a.id}>
                {formatDate(a.occurredAt) ? <span className="muted">{formatDate(a.occurredAt)} </span> : null}
                {a.title}
                {a.detail ? ` · ${a.detail}` : ""}
                {a.provenance ? ` · ${a.provenance}` : ""}
              </li>
            ))}
          </ul>
        </Section>
      ) : null}
    </div>
  );
}
