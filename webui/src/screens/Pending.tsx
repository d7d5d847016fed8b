// What a screen shows while its own content is not on this page yet: its
// loading state, never invented content.
import type { ReactNode } from "react";
import { BrandLockup } from "../components/BrandLockup";
import { BootLine, Skeleton } from "../components/basics";

export function PendingPage({ title }: { title: string }) {
  return (
    <div className="page" aria-busy="true">
      <header className="page-head">
        <h1 className="page-title">{title}</h1>
      </header>
      <BootLine text="Loading…" />
      <div className="pending-bars">
        <Skeleton height={16} width="60%" />
        <Skeleton height={16} width="80%" />
        <Skeleton height={16} width="40%" />
      </div>
    </div>
  );
}

export function PendingScreen({ text, children }: { text: string; children?: ReactNode }) {
  return (
    <main className="screen light-surface" aria-busy="true">
      <div className="brand">
        <BrandLockup size={26} />
      </div>
      <BootLine text={text} />
      {children}
    </main>
  );
}
