// The row under the workspace's top bar (home, the brief and files rail, the
// editor's size, the simulated team) and the notice of a file list that
// could not be read.
const FONT_SIZES = [14, 15, 16, 18, 20];

export function WorkspaceToolRow({
  onHome,
  railShown,
  onToggleRail,
  fontSize,
  onFontSize,
  teamShown,
  onToggleTeam,
}: {
  onHome: () => void;
  railShown: boolean;
  onToggleRail: () => void;
  fontSize: number;
  onFontSize: (size: number) => void;
  teamShown: boolean;
  onToggleTeam: () => void;
}) {
  return (
    <div className="row sim-toolrow">
      <button type="button" className="btn sm ghost" onClick={onHome}>
        ← Home
      </button>
      <button type="button" className="btn sm ghost" aria-pressed={railShown} onClick={onToggleRail}>
        Brief &amp; files
      </button>
      <span className="spacer" />
      <label className="sim-fontsize">
        Editor size{" "}
        <select value={fontSize} onChange={(e) => onFontSize(Number(e.target.value))}>
          {FONT_SIZES.map((n) => (
            <option key={n} value={n}>
              {n}
            </option>
          ))}
        </select>
      </label>
      <button type="button" className="btn sm ghost" aria-pressed={teamShown} onClick={onToggleTeam}>
        Simulated team
      </button>
    </div>
  );
}

export function FileListError({ error, onRetry }: { error: string | null; onRetry: () => void }) {
  if (!error) return null;
  return (
    <div className="notice sim-banner" role="alert">
      <span className="error">{error}</span>
      <button type="button" className="btn sm ghost" onClick={onRetry}>
        Retry files
      </button>
    </div>
  );
}
