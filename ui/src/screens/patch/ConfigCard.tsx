// A card of a configuration page: title with its icon, an optional counter at the right, content.
import type { LucideIcon } from 'lucide-react';
import type { ReactNode } from 'react';
import { mergeClassNames } from '../../lib/mergeClassNames';

export interface ConfigCardProps {
  title: string;
  icon: LucideIcon;
  iconClassName: string;
  counter?: string;
  children: ReactNode;
}

export function ConfigCard({ title, icon: Icon, iconClassName, counter, children }: ConfigCardProps) {
  return (
    <section aria-label={title} className="flex flex-col gap-4 rounded-xl border border-zinc-800 bg-zinc-900/60 p-5">
      <div className="flex items-center justify-between gap-3">
        <h3 className="flex items-center gap-2 text-base font-semibold text-zinc-100">
          <Icon aria-hidden className={mergeClassNames('size-5', iconClassName)} />
          {title}
        </h3>
        {counter !== undefined && (
          <span className="rounded-md bg-zinc-800 px-2 py-0.5 font-mono text-xs text-zinc-400">{counter}</span>
        )}
      </div>
      {children}
    </section>
  );
}
