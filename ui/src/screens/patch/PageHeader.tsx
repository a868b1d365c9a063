// The header of a patch setup page: heading and subtitle, and an optional action at the right.
import type { ReactNode } from 'react';

export interface PageHeaderProps {
  heading: string;
  subtitle: string;
  action?: ReactNode;
  headingId?: string;
}

export function PageHeader({ heading, subtitle, action, headingId }: PageHeaderProps) {
  return (
    <header className="mb-6 flex items-start justify-between gap-4">
      <div>
        <h2 id={headingId} className="text-2xl font-semibold tracking-tight text-zinc-100">{heading}</h2>
        <p className="mt-1 text-sm text-zinc-400">{subtitle}</p>
      </div>
      {action}
    </header>
  );
}
