import { useCallback, useEffect, useState } from "react";
import { projectsApi, settingsApi } from "../api/commands";
import type { AppInfo, ProjectLinkView, StorageInventory } from "../api/types";
import { Dialog } from "../components/Dialog";
import { Icon } from "../components/Icon";
import { Skeleton, Spinner } from "../components/basics";
import { useRevealOn } from "../components/reveal";
import { useLatestCall } from "../components/useLatestLoad";
import { excludedDirsSorted } from "../lib/collectRules";
import { formatError } from "../api/errors";
import { formatBytes } from "../lib/format";
import { BugReportList } from "./BugReport";

export const PRIVACY_PROMISES = [
  "No keystroke logging",
  "No screenshots or screen recording",
  "No clipboard reading",
  "No browser history",
  "No personal messages or other apps",
  "Only folders you connect are read, and only when you open or analyze them",
] as const;

const CACHED = "cached_collections";
const FIRST_DIRS = 10;

type Confirm = { kind: "unlink"; link: ProjectLinkView } | { kind: "clear" } | null;

function Check() {
  return (
    <span className="settings-check" aria-hidden="true">
      <Icon name="check" size={14} />
    </span>
  );
}

export function SettingsScreen({
  email,
  onSignOut,
  onReportBug,
  bugListKey,
}: {
  email: string | null;
  onSignOut: () => void;
  onReportBug: () => void;
  bugListKey: number;
}) {
  const [links, setLinks] = useState<ProjectLinkView[] | null>(null);
  const [storage, setStorage] = useState<StorageInventory | null>(null);
  const [info, setInfo] = useState<AppInfo | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [confirm, setConfirm] = useState<Confirm>(null);
  const [removed, setRemoved] = useState<number | null>(null);
  const [allDirs, setAllDirs] = useState(false);
  const [failures, setFailures] = useState(0);
  const errorBox = useRevealOn<HTMLDivElement>(failures);
  const loads = useLatestCall();
  const changes = useLatestCall();
  const webOpens = useLatestCall();
  const clears = useLatestCall();

  /** Loads the three parts together; `keepError` keeps a failed change's text. */
  const load = useCallback(async (keepError = false) => {
    const live = loads.begin();
    const [l, s, i] = await Promise.allSettled([projectsApi.links(), settingsApi.storage(), settingsApi.info()]);
    if (!live()) return;
    if (l.status === "fulfilled") setLinks(Array.isArray(l.value) ? l.value : []);
    if (s.status === "fulfilled") setStorage(s.value);
    if (i.status === "fulfilled") setInfo(i.value);
    const failed = [l, s, i].find((r) => r.status === "rejected") as PromiseRejectedResult | undefined;
    if (failed) setError(formatError(failed.reason));
    else if (!keepError) setError(null);
  }, [loads]);

  useEffect(() => {
    void load();
  }, [load]);

  const change = async (run: () => Promise<unknown>, reloadAfterFailure = false) => {
    if (busy) return;
    const live = changes.begin();
    setBusy(true);
    setError(null);
    let failure: string | null = null;
    try {
      await run();
    } catch (e) {
      failure = formatError(e);
      setError(failure);
      setFailures((n) => n + 1);
    } finally {
      if (live()) {
        setBusy(false);
        setConfirm(null);
      }
    }
    if (failure === null) await load();
    else if (reloadAfterFailure) await load(true);
  };

  const cached = storage?.items?.find((it) => it.id === CACHED);
  const dirs = excludedDirsSorted();
  const shownDirs = allDirs ? dirs : dirs.slice(0, FIRST_DIRS);
  const unsent = storage?.unsentSubmissions ?? 0;

  return (
    <div className="page settings">
      <header className="page-head">
        <div>
          <h1 className="page-title">Privacy &amp; settings</h1>
          <p className="page-sub">What Varnex keeps on this computer, what it reads, and your account.</p>
        </div>
      </header>

      {error ? (
        <div className="error settings-error" role="alert" tabIndex={-1} ref={errorBox}>
          <p className="strong">Something could not be loaded or changed</p>
          <p>{error}</p>
          <button type="button" className="btn sm ghost" onClick={() => void load()}>
            Try again
          </button>
        </div>
      ) : null}

      <section className="settings-section" aria-labelledby="acct-head">
        <h2 className="section-label" id="acct-head">
          Account
        </h2>
        <p>{email ? `Signed in as ${email}` : "Signed in"}</p>
        <div className="row mt-2">
          <button type="button" className="btn ghost" onClick={onSignOut}>
            Sign out
          </button>
          <button
            type="button"
            className="btn quiet"
            onClick={() => {
              const live = webOpens.begin();
              projectsApi.openWeb("settings").catch((e) => {
                if (!live()) return;
                setError(formatError(e));
                setFailures((n) => n + 1);
              });
            }}
          >
            Export or delete your data on Varnex
            <Icon name="external" />
          </button>
        </div>
      </section>

      <section className="settings-section" aria-labelledby="folders-head">
        <h2 className="section-label" id="folders-head">
          Connected folders
        </h2>
        {links === null ? (
          <Skeleton height={36} />
        ) : links.length === 0 ? (
          <p className="muted">No folders connected. Connect one from Projects.</p>
        ) : (
          <ul className="settings-folders">
            {links.map((link) => (
              <li key={link.id}>
                <div className="row">
                  <span className="strong">{link.name}</span>
                  <span className="spacer" />
                  <button
                    type="button"
                    className="btn sm danger-ghost"
                    disabled={busy}
                    aria-label={`Unlink ${link.name}`}
                    onClick={() => setConfirm({ kind: "unlink", link })}
                  >
                    Unlink
                  </button>
                </div>
                <span className="mono muted">
                  {link.folder}
                  {link.folderExists === false ? " (not found)" : ""}
                </span>
                {link.exclusions && link.exclusions.length > 0 ? (
                  <div className="settings-exclusions">
                    <span className="muted">Left out of uploads by you:</span>
                    <ul>
                      {link.exclusions.map((path) => (
                        <li key={path}>
                          <span className="mono">{path}</span>{" "}
                          <button
                            type="button"
                            className="btn link"
                            disabled={busy}
                            aria-label={`Put back ${path} in ${link.name}`}
                            onClick={() =>
                              void change(() =>
                                projectsApi.setExclusions(
                                  link.id,
                                  link.exclusions!.filter((p) => p !== path),
                                ),
                              )
                            }
                          >
                            Put back
                          </button>
                        </li>
                      ))}
                    </ul>
                  </div>
                ) : null}
              </li>
            ))}
          </ul>
        )}
        <p className="muted mt-2">Unlinking only makes Varnex forget the folder. Your files are never changed or deleted.</p>
      </section>

      <section className="settings-section" aria-labelledby="reads-head">
        <h2 className="section-label" id="reads-head">
          What collection reads and leaves out
        </h2>
        <p className="muted">
          The same rules as the website and the command-line tool, so every surface sends the same files for the same
          folder.
        </p>
        <ul className="settings-checks">
          <li>
            <Check />
            Only the folder you connected is read. Links and junctions are never followed, and nothing in the project
            is run, including git.
          </li>
          <li>
            <Check />
            <span>
              Dependency, build and editor folders are skipped without being opened:{" "}
              <span className="mono">{shownDirs.join(", ")}</span>
              {dirs.length > FIRST_DIRS ? (
                <>
                  {" "}
                  <button type="button" className="btn link" onClick={() => setAllDirs(!allDirs)}>
                    {allDirs ? "Show less" : `and ${dirs.length - FIRST_DIRS} more`}
                  </button>
                </>
              ) : null}
              . A <span className="mono">coverage</span> folder is skipped only when it holds a test-coverage report; a
              source folder with that name is read.
            </span>
          </li>
          <li>
            <Check />
            Credential and environment files are left out by name, and any file that looks like it contains a
            credential is left out by content.
          </li>
          <li>
            <Check />
            Binary, generated and lock files are left out. Every other eligible project file is read — there is no
            file-count ceiling.
          </li>
          <li>
            <Check />
            Git branch, commit and uncommitted changes are read from the .git folder's files.
          </li>
        </ul>
      </section>

      <section className="settings-section" aria-labelledby="storage-head">
        <h2 className="section-label" id="storage-head">
          Storage on this computer
        </h2>
        {storage === null ? (
          <>
            <Skeleton height={28} />
            <Skeleton height={28} />
          </>
        ) : (
          <ul className="settings-storage">
            {(storage.items ?? []).map((item) => (
              <li key={item.id}>
                <span className="strong">{item.label}</span>{" "}
                <span className="tabular">
                  {formatBytes(item.bytes)} · {item.files} {item.files === 1 ? "file" : "files"}
                </span>
                {item.path ? <span className="mono muted settings-path">{item.path}</span> : null}
              </li>
            ))}
          </ul>
        )}
        {unsent > 0 ? (
          <div className="notice mt-3">
            <span>
              {unsent === 1
                ? `${unsent} sealed submission has not reached Varnex yet. They are kept until they are sent; open the task to send.`
                : `${unsent} sealed submissions have not reached Varnex yet. They are kept until they are sent; open the task to send.`}
            </span>
          </div>
        ) : null}
        <p className="muted mt-3">
          Removing cached collections deletes only the file lists Varnex kept to show what changed since your last
          upload. Projects, task folders and unsent submissions are not touched.
          {removed !== null ? (
            <span className="settings-removed">
              {" "}
              <Icon name="check" size={14} /> Removed {formatBytes(removed)}.
            </span>
          ) : null}
        </p>
        <button
          type="button"
          className="btn ghost mt-2"
          disabled={busy || !cached || cached.files === 0}
          onClick={() => setConfirm({ kind: "clear" })}
        >
          Remove cached collections
        </button>
      </section>

      <section className="settings-section" aria-labelledby="privacy-head">
        <h2 className="section-label" id="privacy-head">
          Privacy
        </h2>
        <ul className="settings-checks">
          {PRIVACY_PROMISES.map((p) => (
            <li key={p}>
              <Check />
              {p}
            </li>
          ))}
        </ul>
      </section>

      <BugReportList key={bugListKey} onReport={onReportBug} />

      <section className="settings-section" aria-labelledby="about-head">
        <h2 className="section-label" id="about-head">
          About
        </h2>
        <dl className="settings-about">
          <dt>Varnex server</dt>
          <dd className="mono">{info?.serverUrl ?? "…"}</dd>
          <dt>App version</dt>
          <dd className="mono">{info?.appVersion ?? "…"}</dd>
          {info?.dataFolder ? (
            <>
              <dt>App data</dt>
              <dd className="mono">{info.dataFolder}</dd>
            </>
          ) : null}
        </dl>
      </section>

      {confirm?.kind === "unlink" ? (
        <Dialog
          title="Unlink this folder?"
          onClose={() => {
            if (!busy) setConfirm(null);
          }}
          actions={[
            { label: "Keep", kind: "ghost", onClick: () => setConfirm(null), disabled: busy },
            {
              label: "Unlink",
              kind: "danger",
              disabled: busy,
              busyLabel: "Unlinking…",
              onClick: () => void change(() => projectsApi.unlink(confirm.link.id)),
            },
          ]}
        >
          <p>
            Varnex forgets {confirm.link.folder} on this computer. The folder is not touched; analyzed versions and
            reports stay on Varnex.
          </p>
        </Dialog>
      ) : null}

      {confirm?.kind === "clear" ? (
        <Dialog
          title="Remove cached collections?"
          onClose={() => {
            if (!busy) setConfirm(null);
          }}
          actions={[
            { label: "Keep", kind: "ghost", onClick: () => setConfirm(null), disabled: busy },
            {
              label: "Remove",
              kind: "danger",
              disabled: busy,
              busyLabel: "Removing…",
              onClick: () =>
                void change(async () => {
                  const live = clears.begin();
                  const n = await settingsApi.clearCollections();
                  if (live()) setRemoved(typeof n === "number" ? n : 0);
                }, true),
            },
          ]}
        >
          <p>
            {cached ? `${formatBytes(cached.bytes)} in ${cached.files} files.` : ""}
            {" After this, Varnex can still tell that a project changed, but not which files, until you analyze it again."}
          </p>
          {busy ? (
            <p className="row muted" role="status">
              <Spinner />
              Removing…
            </p>
          ) : null}
        </Dialog>
      ) : null}
    </div>
  );
}
