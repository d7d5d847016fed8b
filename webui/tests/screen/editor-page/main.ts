// A page that shows an editor only when asked, as the screens do.
document.getElementById("open")!.addEventListener("click", async () => {
  const { loadMonaco } = await import("../../../src/editor/loadEditor");
  const monaco = await loadMonaco();
  const language = new URLSearchParams(location.search).get("lang") ?? "json";
  monaco.editor.create(document.getElementById("host")!, { value: "{}", language });
  document.body.dataset.editor = "ready";
});
