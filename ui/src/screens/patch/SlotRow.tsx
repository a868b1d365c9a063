// The pieces of a list of device slots: the badge naming a slot, its remove button and the
// dashed button that adds a slot.
import { Plus, Trash2 } from 'lucide-react';
import type { ReactNode } from 'react';
import { mergeClassNames } from '../../lib/mergeClassNames';

export function SlotBadge({ id, text, className }: { id?: string; text: string; className?: string }) {
  return (
    <span
      id={id}
      className={mergeClassNames(
        'flex size-8 shrink-0 items-center justify-center rounded-md bg-zinc-800 font-mono text-xs font-semibold text-zinc-300',
        className,
      )}
    >
      {text}
    </span>
  );
}

export function SlotRow({ children }: { children: ReactNode }) {
  return <div className="flex items-center gap-3">{children}</div>;
}

export function RemoveSlotButton({ tooltip, onRemove }: { tooltip: string; onRemove: () => void }) {
  return (
    <button
      type="button"
      title={tooltip}
      aria-label={tooltip}
      onClick={onRemove}
      className="shrink-0 rounded-md p-2 text-zinc-500 transition-colors hover:bg-red-500/10 hover:text-red-400"
    >
      <Trash2 aria-hidden className="size-4" />
    </button>
  );
}

export function AddSlotButton({ text, onAdd }: { text: string; onAdd: () => void }) {
  return (
    <button
      type="button"
      onClick={onAdd}
      className="flex w-full items-center justify-center gap-2 rounded-lg border border-dashed border-zinc-700 py-2 text-sm text-zinc-400 transition-colors hover:border-zinc-500 hover:text-zinc-100"
    >
      <Plus aria-hidden className="size-4" />
      {text}
    </button>
  );
}
