// A report's version history and the comparison of the version shown with
// another one.
import { useEffect, useEffectEvent, useState } from "react";
import { reportsApi } from "../../api/commands";
import { Skeleton } from "../../components/basics";
import { formatError } from "../../api/errors";
import { compareSummary, defaultCompareTarget, locationText, type ReportComparison, type ReportFinding, type ReportVersion } from "../../lib/evidence/report";
import { plural } from "../../lib/evidence/time";
import { Callout } from "./parts";
import { dateTime, sha7 } from "./ReportSections";

/** The version to compare with and the last comparison, for the version shown. */
export function useCompare(shown: string, versions: ReportVersion[]) {
  const [target, setTarget] = useState<string | null>(null);
  const [comparing, setComparing] = useState(false);
  const [comparison, setComparison] = useState<{ ok: ReportComparison } | { error: string } | null>(null);
  const versionKey = versions.map((v) => v.id).join(",");
  // Compared by their ids: a reload with the same versions keeps the choice.
  const resetCompare = useEffectEvent(() => {
    setTarget(defaultCompareTarget(versions, shown));
    setComparison(null);
  });
  useEffect(() => {
    resetCompare();
  }, [shown, versionKey]);
  const compare = async () => {
    if (!target) return;
    setComparing(true);
    try {
      const c = (await reportsApi.compare(shown, target)) as ReportComparison | null;
      setComparison(c ? { ok: c } : { error: "These two analyses are not versions of the same repository." });
    } catch (e) {
      setComparison({ error: formatError(e) });
    } finally {
      setComparing(false);
    }
  };
  return { target, setTarget, comparing, comparison, compare };
}

export function ReportVersions({
  sorted,
  shown,
  latestId,
  online,
  compared,
  byId,
  open,
  onOpenVersion,
}: {
  /** The versions, newest first. */
  sorted: ReportVersion[];
  shown: string;
  latestId: string | undefined;
  online: boolean;
  compared: ReturnType<typeof useCompare>;
  byId: Map<string, ReportFinding>;
  open: (f: ReportFinding) => void;
  onOpenVersion: (id: string) => void;
}) {
  const { target, setTarget, comparing, comparison, compare } = compared;
  const others = sorted.filter((v) => v.id !== shown);
  const cmpFinding = (f: ReportFinding, belongs: boolean) => (
    <li key={f.id}>
      <span>{f.claim}</span> <span className="muted">{f.areaLabel}</span>{" "}
      {belongs && byId.has(f.id) ? (
        <button type="button" className="btn link mono" onClick={() => open(byId.get(f.id)!)}>
          {locationText(f)}
        </button>
      ) : (
        <span className="mono">{locationText(f)}</span>
      )}
    </li>
  );
  return (
    <section className="ev-section" aria-labelledby="rp-ver">
      <h2 className="section-label" id="rp-ver">
        Version history
      </h2>
      <ul className="ev-list">
        {sorted.map((v) => (
          <li key={v.id} className="ev-item">
            <div className="ev-item-text">
              <span className="mono">{sha7(v.commitSha)}</span>
              <span className="muted">
                {dateTime(v.analyzedAt)} · {plural(v.findings ?? 0, "finding")}
                {v.id === latestId ? " · latest" : ""}
              </span>
            </div>
            <button type="button" className="btn sm ghost" disabled={v.id === shown} onClick={() => onOpenVersion(v.id)}>
              {v.id === shown ? "Open now" : "Open this version"}
            </button>
          </li>
        ))}
      </ul>
      {others.length === 0 ? (
        <p className="muted">This is the only analysed version. Analyse the project again after changes to compare versions.</p>
      ) : (
        <div className="row mt-2">
          <label className="row">
            <span>Compare this version with</span>
            <select className="input" value={target ?? ""} onChange={(e) => setTarget(e.target.value || null)}>
              {others.map((v) => (
                <option key={v.id} value={v.id}>
                  {sha7(v.commitSha)} · {dateTime(v.analyzedAt)}
                </option>
              ))}
            </select>
          </label>
          <button type="button" className="btn sm" disabled={!target || !online || comparing} onClick={() => void compare()}>
            {comparing ? "Comparing…" : "Compare"}
          </button>
        </div>
      )}
      {comparing ? (
        <div role="status" aria-label="Comparing versions">
          <Skeleton height={60} />
        </div>
      ) : comparison && "error" in comparison ? (
        <Callout title="Could not compare these versions" action={{ label: "Try again", onClick: () => void compare(), disabled: !online }}>
          <p>{comparison.error}</p>
        </Callout>
      ) : comparison ? (
        (() => {
          const c = comparison.ok;
          const showsTarget = c.target?.id === shown;
          return (
            <div className="ev-compare">
              <p>
                From {sha7(c.base?.commitSha)} ({dateTime(c.base?.analyzedAt)}) to {sha7(c.target?.commitSha)} (
                {dateTime(c.target?.analyzedAt)}): {compareSummary(c)}
              </p>
              {c.added?.length ? (
                <>
                  <h3 className="ev-group-title">New in the later version</h3>
                  <ul>{c.added.map((f) => cmpFinding(f, showsTarget))}</ul>
                </>
              ) : null}
              {c.removed?.length ? (
                <>
                  <h3 className="ev-group-title">No longer found in the later version</h3>
                  <p className="muted">
                    A finding that is no longer found may have moved beyond what the analysis reads, or the code changed. It is
                    not a judgment.
                  </p>
                  <ul>{c.removed.map((f) => cmpFinding(f, c.base?.id === shown))}</ul>
                </>
              ) : null}
              {c.changed?.length ? (
                <>
                  <h3 className="ev-group-title">Moved or reworded</h3>
                  <ul>
                    {c.changed.map((ch) => (
                      <div key={ch.after.id}>
                        {cmpFinding(ch.after, showsTarget)}
                        {ch.before.claim !== ch.after.claim ? <p className="muted">Before: {ch.before.claim}</p> : null}
                        {locationText(ch.before) !== locationText(ch.after) ? (
                          <p className="muted">Before: {locationText(ch.before)}</p>
                        ) : null}
                      </div>
                    ))}
                  </ul>
                </>
              ) : null}
            </div>
          );
        })()
      ) : null}
    </section>
  );
}
