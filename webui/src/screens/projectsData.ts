// The signed-in shell's project data: connected folders, the platform's
// analysed snapshots and import jobs, loaded together and kept apart.
import { useCallback, useEffect, useMemo, useState } from "react";
import { projectsApi } from "../api/commands";
import type { ProjectLinkView, ServerSnapshot } from "../api/types";
import { useLatestCall } from "../components/useLatestLoad";
import { formatError } from "../api/errors";
import { buildProjectRows, type ProjectRow } from "../lib/evidence/projectRows";

export interface ProjectsData {
  links: ProjectLinkView[] | null;
  server: ServerSnapshot[] | null;
  jobs: unknown[] | null;
  linksError: string | null;
  serverError: string | null;
  rows: ProjectRow[];
  loading: boolean;
  reload: () => Promise<void>;
}

export function useProjectsData(): ProjectsData {
  const [links, setLinks] = useState<ProjectLinkView[] | null>(null);
  const [server, setServer] = useState<ServerSnapshot[] | null>(null);
  const [jobs, setJobs] = useState<unknown[] | null>(null);
  const [linksError, setLinksError] = useState<string | null>(null);
  const [serverError, setServerError] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const reloads = useLatestCall();

  const reload = useCallback(async () => {
    const live = reloads.begin();
    setLoading(true);
    const [l, s, j] = await Promise.allSettled([projectsApi.links(), projectsApi.serverList(), projectsApi.imports()]);
    if (!live()) return;
    if (l.status === "fulfilled") {
      setLinks(Array.isArray(l.value) ? l.value : []);
      setLinksError(null);
    } else setLinksError(formatError(l.reason));
    if (s.status === "fulfilled") {
      const projects = s.value?.projects;
      setServer(Array.isArray(projects) ? (projects as ServerSnapshot[]) : []);
      setServerError(null);
    } else setServerError(formatError(s.reason));
    if (j.status === "fulfilled") {
      const list = j.value?.jobs;
      setJobs(Array.isArray(list) ? list : []);
    }
    setLoading(false);
  }, [reloads]);

  useEffect(() => {
    void reload();
    return reloads.end;
  }, [reload, reloads]);

  const rows = useMemo(() => buildProjectRows(links ?? [], server ?? []), [links, server]);
  return { links, server, jobs, rows, linksError, serverError, loading, reload };
}

/** The empty data the sample workspace shows. */
export const EMPTY_PROJECTS: ProjectsData = {
  links: [],
  server: [],
  jobs: [],
  rows: [],
  linksError: null,
  serverError: null,
  loading: false,
  reload: async () => {},
};

/** Connected folders with an upload still waiting on this computer. */
export function bufferedUploads(links: ProjectLinkView[] | null): number {
  return (links ?? []).filter((l) => l.pending && !l.pending.error).length;
}
