// Connections: the GitHub App, folders on this computer and the CLI store.
import { useState } from "react";
import { captureApi, projectsApi } from "../../api/commands";
import type { CliLinkStateView, ProjectLinkView } from "../../api/types";
import { Dialog } from "../../components/Dialog";
import { EmptyState, Skeleton, StatusPill } from "../../components/basics";
import { formatError } from "../../api/errors";
import { WEBSITE } from "../../lib/evidence/sessions";
import { Callout, PageHead, RefreshButton, Section } from "./parts";
import { useLatestLoad } from "../../components/useLatestLoad";

interface GithubStatus {
  kind?: string;
  message?: string;
  connected?: boolean;
  accountLogin?: string | null;
  repositoriesConnected?: number | null;
}

type Load<T> = { kind: "loading" } | { kind: "failed"; error: string } | { kind: "ready"; value: T };

export function ConnectionsScreen() {
  const [confirm, setConfirm] = useState<ProjectLinkView | null>(null);
  const [busy, setBusy] = useState(false);
  const [unlinkError, setUnlinkError] = useState<string | null>(null);
  const [webError, setWebError] = useState<string | null>(null);
  // The three reads settle together; each part shows its own failure.
  const { value: answers, loading, load } = useLatestLoad(() =>
    Promise.allSettled([projectsApi.links(), captureApi.githubStatus(), captureApi.cliLinkState()]),
  );
  const take = <T,>(r: PromiseSettledResult<unknown> | undefined): Load<T> =>
    !r ? { kind: "loading" } : r.status === "fulfilled" ? { kind: "ready", value: r.value as T } : { kind: "failed", error: formatError(r.reason) };
  const links = take<ProjectLinkView[]>(answers?.[0]);
  const github = take<GithubStatus>(answers?.[1]);
  const cli = take<CliLinkStateView>(answers?.[2]);

  const firstError = links.kind === "failed" ? links.error : github.kind === "failed" ? github.error : null;

  const disconnect = async (link: ProjectLinkView) => {
    setBusy(true);
    setUnlinkError(null);
    try {
      await projectsApi.unlink(link.id);
      setConfirm(null);
      void load();
    } catch (e) {
      setUnlinkError(formatError(e));
    } finally {
      setBusy(false);
    }
  };

  const gh = github.kind === "ready" ? github.value : null;
  return (
    <div className="page ev-connections">
      <PageHead title="Connections" sub="GitHub App access, folders on this computer, and the Varnex CLI capture store.">
        <RefreshButton busy={loading} onClick={() => void load()} then="connections-loaded" />
      </PageHead>
      {firstError ? <Callout>{firstError}</Callout> : null}

      <Section id="conn-github" title="GitHub App">
        {github.kind === "loading" ? (
          <Skeleton height={40} />
        ) : !gh ? (
          <p className="muted">GitHub App status could not be read. Use Manage on {WEBSITE} to connect repositories.</p>
        ) : (
          <div className="ev-item">
            <div className="ev-item-text">
              <span>{gh.message}</span>
              <span className="muted">
                {gh.connected && gh.accountLogin ? `Account ${gh.accountLogin}` : "Install or manage the GitHub App on the web."}
                {typeof gh.repositoriesConnected === "number" ? ` · ${gh.repositoriesConnected} repo(s) connected` : ""}
              </span>
            </div>
            {gh.connected ? (
              <StatusPill tone="success">Connected</StatusPill>
            ) : gh.kind === "not_configured" ? (
              <StatusPill tone="attention">Not set up</StatusPill>
            ) : (
              <StatusPill>Not connected</StatusPill>
            )}
          </div>
        )}
        <button
          type="button"
          className="btn sm ghost mt-2"
          onClick={() => {
            setWebError(null);
            projectsApi.openWeb("connections").catch((e) => setWebError(formatError(e)));
          }}
        >
          Manage on {WEBSITE}
        </button>
        {webError ? <p className="ev-invalid">{webError}</p> : null}
      </Section>

      <Section id="conn-folders" title="Local folders">
        {links.kind === "loading" ? (
          <Skeleton height={40} />
        ) : links.kind === "ready" && links.value.length === 0 ? (
          <EmptyState icon="folder" title="No folders connected" body="Connect a project folder from Projects or Home when you are ready." />
        ) : links.kind === "ready" ? (
          <ul className="ev-list">
            {links.value.map((l) => (
              <li key={l.id} className="ev-item">
                <div className="ev-item-text">
                  <span className="strong">{l.name}</span>
                  <span className="mono muted">{l.folder}</span>
                </div>
                <button type="button" className="btn sm danger-ghost" onClick={() => setConfirm(l)}>
                  Disconnect
                </button>
              </li>
            ))}
          </ul>
        ) : null}
      </Section>

      <Section id="conn-cli" title="Varnex CLI">
        {cli.kind === "loading" ? (
          <Skeleton height={40} />
        ) : cli.kind === "failed" ? (
          <p className="muted">
            CLI state could not be read on this computer. Install the Varnex CLI and run varnex session start to record agent
            sessions.
          </p>
        ) : (
          <>
            <p>{cli.value.note}</p>
            <dl className="ev-kv">
              <dt>CLI state folder</dt>
              <dd className="mono">{cli.value.cliStateRoot || "Not found on this computer"}</dd>
              <dt>Capture sessions</dt>
              <dd>{cli.value.sessionCount}</dd>
            </dl>
          </>
        )}
      </Section>

      {confirm ? (
        <Dialog
          title={`Disconnect ${confirm.name}?`}
          onClose={() => !busy && setConfirm(null)}
          actions={[
            { label: "Cancel", kind: "ghost", onClick: () => setConfirm(null), disabled: busy, autoFocus: true },
            { label: "Disconnect", kind: "danger", onClick: () => void disconnect(confirm), disabled: busy, busyLabel: "Disconnecting…" },
          ]}
        >
          <p>This removes the link on this computer only. Nothing is deleted on Varnex unless you delete it on the web.</p>
          {unlinkError ? (
            <p className="error" role="alert">
              {unlinkError}
            </p>
          ) : null}
        </Dialog>
      ) : null}
    </div>
  );
}
