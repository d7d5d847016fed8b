// The workspace's files as the analysis reads them, through the api group
// (the sample replaces its methods while it is open).
import { api } from "../../api/commands";
import type { FileSource } from "./analysis";

export function workspaceFiles(): FileSource {
  return {
    listFiles: async () => ((await api.listFiles()) ?? []) as Array<{ path: string }>,
    readFile: async (path) => (await api.readFile(path)) as { content: string },
  };
}
