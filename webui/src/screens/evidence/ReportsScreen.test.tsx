// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { createRoot } from "react-dom/client";
import { ReportsScreen } from "./ReportsScreen";
import type { ProjectsData } from "../projectsData";
import { settled } from "../../test/dom";

const projects = (over: Partial<ProjectsData>): ProjectsData => ({
  links: [],
  server: null,
  jobs: [],
  linksError: null,
  serverError: null,
  rows: [],
  loading: false,
  reload: async () => {},
  ...over,
});

let unmount = () => {};
afterEach(() => unmount());

async function show(data: ProjectsData) {
  const host = document.createElement("div");
  document.body.appendChild(host);
  const root = createRoot(host);
  root.render(<ReportsScreen projects={data} onOpenReport={() => {}} onOpenProjects={() => {}} />);
  unmount = () => {
    root.unmount();
    host.remove();
  };
  await settled();
  return host;
}

describe("ReportsScreen", () => {
  it("shows a failed project list as the failure with Try again, never as no reports", async () => {
    const reload = vi.fn(async () => {});
    const host = await show(projects({ serverError: "Varnex answered HTTP 500", reload }));
    expect(host.textContent).toContain("Projects on Varnex could not be loaded");
    expect(host.textContent).toContain("Varnex answered HTTP 500");
    expect(host.textContent).not.toContain("No reports yet");
    const again = [...host.querySelectorAll("button")].find((b) => b.textContent === "Try again");
    again!.click();
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it("says there are no reports once the list has loaded empty", async () => {
    const host = await show(projects({ server: [] }));
    expect(host.textContent).toContain("No reports yet");
    expect(host.textContent).not.toContain("could not be loaded");
  });
});
