// The quiet change check of a connected folder against its last upload.
import { useEffect, useMemo, useRef, useState } from "react";
import { collectApi, projectsApi } from "../../api/commands";
import type { ProjectLinkView } from "../../api/types";
import { collectProject, type CollectionResult } from "../../lib/collect/collect";
import { summarizeChanges, type ChangeSummary, type ManifestFile } from "../../lib/collect/manifest";
import { CheckScheduler, checkKey } from "../../lib/evidence/analyze";
import { formatError } from "../../api/errors";
import { useLatestCall } from "../../components/useLatestLoad";

export interface Baseline {
  digest?: string;
  files?: ManifestFile[];
  skipped?: { path: string; reason: string; detail?: string }[];
  skippedTotal?: number;
  git?: unknown;
}

export type FolderCheck =
  | { kind: "idle" }
  | { kind: "checking" }
  | { kind: "done"; at: number; digest: string; changes: ChangeSummary | null; collection: CollectionResult }
  | { kind: "error"; message: string };

/** `link` is null while the review panel is open, so no check runs then. */
export function useFolderCheck(link: ProjectLinkView | null, baseline: Baseline | null | undefined, onChanged: () => void) {
  const [check, setCheck] = useState<FolderCheck>({ kind: "idle" });
  const latest = useRef({ link, baseline, onChanged });
  latest.current = { link, baseline, onChanged };
  const checks = useLatestCall();

  const scheduler = useMemo(
    () =>
      new CheckScheduler(async () => {
        const { link: l, baseline: b } = latest.current;
        if (!l) return;
        const live = checks.begin();
        setCheck({ kind: "checking" });
        try {
          const collection = await collectProject(l.id, l.exclusions ?? [], collectApi);
          const digest = collection.manifest.digest.value;
          const changes = b?.files ? summarizeChanges(b.files, collection.manifest.files) : null;
          if (!live()) return;
          setCheck({ kind: "done", at: Date.now(), digest, changes, collection });
          if (l.lastUpload) {
            const counts = changes
              ? { added: changes.added, changed: changes.changed, removed: changes.removed }
              : { added: 0, changed: digest !== l.lastUpload.digest ? 1 : 0, removed: 0 };
            await projectsApi.saveCheck(l.id, { at: new Date().toISOString(), digest, ...counts }).catch(() => {});
            if (live()) latest.current.onChanged();
          }
        } catch (e) {
          if (live()) setCheck({ kind: "error", message: formatError(e) });
        }
      }),
    [checks],
  );

  const ready = !!link && link.folderExists !== false && baseline !== undefined;
  const key = ready ? checkKey(link, baseline?.digest) : "";
  useEffect(() => {
    if (key !== "") scheduler.request(true);
  }, [key, scheduler]);

  useEffect(() => {
    if (!ready) return;
    const onFocus = () => scheduler.request(false);
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, [ready, scheduler]);

  return { check, recheck: () => ready && scheduler.request(true) };
}
