// Line icons on a 24-unit grid: stroke 1.6, round caps and joins.
import type { ReactElement } from "react";

const PATHS: Record<string, ReactElement> = {
  check: <path d="M5 12.5l4.5 4.5L19 7.5" />,
  x: <path d="M6 6l12 12M18 6L6 18" />,
  circle: <circle cx="12" cy="12" r="8" />,
  "arrow-left": <path d="M19 12H5M11 6l-6 6 6 6" />,
  "arrow-right": <path d="M5 12h14M13 6l6 6-6 6" />,
  external: <path d="M14 5h5v5M19 5l-8 8M17 14v4a1 1 0 0 1-1 1H6a1 1 0 0 1-1-1V8a1 1 0 0 1 1-1h4" />,
  refresh: <path d="M19 12a7 7 0 1 1-2.05-4.95M19 4v4h-4" />,
  alert: <path d="M12 4l9 16H3L12 4zM12 10v4M12 17.5v.01" />,
  "wifi-off": <path d="M3 3l18 18M8.5 16.5a5 5 0 0 1 7 0M5 12.5a10 10 0 0 1 4.2-2.4M19 12.5a10 10 0 0 0-3-2M2 9a15 15 0 0 1 4-2.6M22 9a15 15 0 0 0-9.5-3.9M12 20v.01" />,
  lock: <path d="M7 11V8a5 5 0 0 1 10 0v3M5.5 11h13v9h-13z" />,
  browser: <path d="M4 5h16v14H4zM4 9h16M7 7h.01M9.5 7h.01" />,
  folder: <path d="M3.5 6.5a1 1 0 0 1 1-1h5l2 2h8a1 1 0 0 1 1 1v9.5a1 1 0 0 1-1 1h-15a1 1 0 0 1-1-1z" />,
  mail: <path d="M4 6h16v12H4zM4 7l8 6 8-6" />,
  home: <path d="M4 11l8-6.5 8 6.5M6 9.5V19h4.5v-5h3v5H18V9.5" />,
  projects: <path d="M4 7h16v12H4zM8 7V5h8v2M4 12h16" />,
  simulations: <path d="M12 3.5l8 4.5v8l-8 4.5-8-4.5V8zM12 12.5l8-4.5M12 12.5v8M12 12.5L4 8" />,
  person: <path d="M12 12a4 4 0 1 0 0-8 4 4 0 0 0 0 8zM4.5 20a7.5 7.5 0 0 1 15 0" />,
  reports: <path d="M6 3.5h8l4 4V20.5H6zM14 3.5v4h4M9 12h6M9 15.5h6" />,
  "agent-sessions": <path d="M5 5h14v10H9l-4 4zM9 9.5h.01M12 9.5h.01M15 9.5h.01" />,
  analytics: <path d="M4 20h16M7 16v-5M12 16V6M17 16v-8" />,
  connections: <path d="M10 14a4 4 0 0 0 5.66 0l3-3a4 4 0 0 0-5.66-5.66l-1 1M14 10a4 4 0 0 0-5.66 0l-3 3a4 4 0 0 0 5.66 5.66l1-1" />,
  settings: <path d="M12 15a3 3 0 1 0 0-6 3 3 0 0 0 0 6zM12 3v2.5M12 18.5V21M3 12h2.5M18.5 12H21M5.6 5.6l1.8 1.8M16.6 16.6l1.8 1.8M5.6 18.4l1.8-1.8M16.6 7.4l1.8-1.8" />,
  bug: <path d="M8 9a4 4 0 0 1 8 0v5a4 4 0 0 1-8 0zM12 9v9M4 13h4M16 13h4M5 8l3 2M19 8l-3 2M5 18l3-2M19 18l-3-2" />,
  "sign-out": <path d="M10 5H5v14h5M14 8l4 4-4 4M18 12H9" />,
  flask: <path d="M9 3.5h6M10 3.5v6L4.5 19a1 1 0 0 0 .9 1.5h13.2a1 1 0 0 0 .9-1.5L14 9.5v-6M7.5 14.5h9" />,
  chat: <path d="M4.5 5.5h15v10h-9l-4 3.5v-3.5h-2z" />,
  clock: <path d="M12 20a8 8 0 1 0 0-16 8 8 0 0 0 0 16zM12 8v4l3 2" />,
  inbox: <path d="M4 13l2.5-7.5h11L20 13v6H4zM4 13h5l1 2h4l1-2h5" />,
  file: <path d="M7 3.5h7l4 4v13H7zM14 3.5v4h4" />,
};

export type IconName = keyof typeof PATHS;

export function Icon({ name, size = 16, className }: { name: string; size?: number; className?: string }) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.6}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
      className={className}
    >
      {PATHS[name] ?? PATHS.circle}
    </svg>
  );
}
