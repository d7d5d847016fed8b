// The shell's sidebar: the brand, the three groups of items with their
// badges, the block of a simulation under way and the account foot.
import type { SessionStatusView } from "../api/types";
import { BrandLockup } from "../components/BrandLockup";
import { Icon } from "../components/Icon";

export const SIDEBAR_GROUPS = [
  {
    label: "Work",
    items: [
      { id: "home", label: "Home", icon: "home" },
      { id: "projects", label: "Projects", icon: "projects" },
      { id: "simulations", label: "Simulations", icon: "simulations" },
    ],
  },
  {
    label: "Evidence",
    items: [
      { id: "profile", label: "Passport", icon: "person" },
      { id: "reports", label: "Reports", icon: "reports" },
      { id: "agent-sessions", label: "Agent sessions", icon: "agent-sessions" },
      { id: "analytics", label: "Analytics", icon: "analytics" },
    ],
  },
  {
    label: "Account",
    items: [
      { id: "connections", label: "Connections", icon: "connections" },
      { id: "settings", label: "Privacy & settings", icon: "settings" },
    ],
  },
] as const;

export type NavId = (typeof SIDEBAR_GROUPS)[number]["items"][number]["id"];

export function Sidebar({
  selected,
  isActive,
  badge,
  session,
  email,
  displayName,
  onSelect,
  onContinueSession,
  onReportBug,
  onSignOut,
}: {
  selected: NavId;
  isActive: (id: NavId) => boolean;
  badge: (id: NavId) => { n: number; label: string } | null;
  session: SessionStatusView | null;
  email: string | null;
  displayName: string | null;
  onSelect: (id: NavId) => void;
  onContinueSession: () => void;
  onReportBug: () => void;
  onSignOut: () => void;
}) {
  const showSession =
    session && (session.status === "active" || session.status === "joined") && session.platform_session_id;
  const initial = (displayName || email || "Varnex").charAt(0).toUpperCase();
  return (
    <nav className="sidebar" aria-label="Main">
      <div className="sidebar-brand">
        <BrandLockup size={24} />
      </div>
      {SIDEBAR_GROUPS.map((g) => (
        <div className="nav-group" key={g.label}>
          <div className="nav-group-label">{g.label}</div>
          {g.items.map((item) => {
            const b = badge(item.id);
            return (
              <button
                key={item.id}
                type="button"
                className={isActive(item.id) ? "nav-item active" : "nav-item"}
                aria-current={isActive(item.id) ? "page" : undefined}
                onClick={() => onSelect(item.id)}
              >
                <Icon name={item.icon} />
                <span className="nav-label">{item.label}</span>
                {b ? (
                  <span className="nav-badge" aria-label={b.label}>
                    {b.n}
                  </span>
                ) : null}
              </button>
            );
          })}
        </div>
      ))}
      {showSession ? (
        <div className="sidebar-session">
          <span className="eyebrow">Simulation</span>
          <span className="strong">{session.title || "Your assignment"}</span>
          <button type="button" className="btn sm" onClick={onContinueSession}>
            {session.status === "active" ? "Continue" : "Continue setup"}
          </button>
        </div>
      ) : null}
      <div className="spacer" />
      <div className="sidebar-foot">
        <button
          type="button"
          className={selected === "profile" ? "sidebar-account active" : "sidebar-account"}
          title={email || "Your profile"}
          onClick={() => onSelect("profile")}
        >
          <span className="avatar" aria-hidden="true">
            {initial}
          </span>
          <span className="who">
            <span className="name">{displayName || "Your profile"}</span>
            <span className="email">{email || "Signed in"}</span>
          </span>
        </button>
        <button type="button" className="nav-item" onClick={onReportBug}>
          <Icon name="bug" />
          <span className="nav-label">Report a bug</span>
        </button>
        <button type="button" className="nav-item" onClick={onSignOut}>
          <Icon name="sign-out" />
          <span className="nav-label">Sign out</span>
        </button>
      </div>
    </nav>
  );
}
