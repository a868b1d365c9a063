// A drop-down: a full-width button that opens a list panel under it. Its owner decides whether it
// is open (one open drop-down per page), so this only draws it and handles the keys: the arrow
// keys, Home and End move between the panel's entries, Escape closes it, and focus goes back to
// the button when the panel closes from inside, so a keyboard user never loses their place.
import { Check, ChevronDown } from 'lucide-react';
import { useEffect, useId, useRef, type KeyboardEvent, type ReactNode } from 'react';
import { mergeClassNames } from '../lib/mergeClassNames';
import { accentClasses, type Accent } from './accent';

export interface DropdownProps {
  isOpen: boolean;
  onToggle: () => void;
  onClose: () => void;
  accent: Accent;
  /** Id of the visible label of the slot; the button's name is that label and its shown value. */
  labelledBy?: string;
  /** What the closed button shows. */
  value: ReactNode;
  /** The panel's entries: buttons, the chosen one marked aria-selected. */
  children: ReactNode;
}

function panelEntries(panel: HTMLElement | null): HTMLElement[] {
  return panel ? Array.from(panel.querySelectorAll<HTMLElement>('button:not([disabled])')) : [];
}

const MOVES: Record<string, (index: number, count: number) => number> = {
  ArrowDown: (index, count) => (index + 1) % count,
  ArrowUp: (index, count) => (index - 1 + count) % count,
  Home: () => 0,
  End: (_index, count) => count - 1,
};

export function Dropdown({ isOpen, onToggle, onClose, accent, labelledBy, value, children }: DropdownProps) {
  const panelId = useId();
  const valueId = useId();
  const buttonRef = useRef<HTMLButtonElement>(null);
  const panelRef = useRef<HTMLDivElement>(null);
  const colours = accentClasses[accent];

  // On opening, the keyboard starts on the chosen entry, else on the first one.
  useEffect(() => {
    if (!isOpen) return;
    const entries = panelEntries(panelRef.current);
    const chosen = entries.find((entry) => entry.getAttribute('aria-selected') === 'true');
    (chosen ?? entries[0])?.focus();
  }, [isOpen]);

  const onPanelKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      onClose();
      buttonRef.current?.focus();
      return;
    }
    const move = MOVES[event.key];
    if (!move) return;
    event.preventDefault();
    const entries = panelEntries(panelRef.current);
    if (entries.length === 0) return;
    const current = entries.indexOf(document.activeElement as HTMLElement);
    // From outside the entries, down reaches the first and up the last.
    const from = current === -1 && event.key === 'ArrowUp' ? 0 : current;
    entries[move(from, entries.length)]?.focus();
  };

  const onButtonKeyDown = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (event.key === 'ArrowDown' && !isOpen) {
      event.preventDefault();
      onToggle();
    }
  };

  return (
    <div className="relative w-full">
      <button
        ref={buttonRef}
        type="button"
        aria-haspopup="listbox"
        aria-expanded={isOpen}
        aria-controls={isOpen ? panelId : undefined}
        aria-labelledby={labelledBy ? `${labelledBy} ${valueId}` : undefined}
        onClick={onToggle}
        onKeyDown={onButtonKeyDown}
        className={mergeClassNames(
          'flex w-full items-center justify-between gap-3 rounded-lg border border-zinc-700 bg-zinc-900/80 px-3 py-2 text-left text-sm text-zinc-200 transition-colors',
          'hover:border-zinc-500 focus-visible:ring-2 focus-visible:ring-zinc-400 focus-visible:outline-none',
          isOpen && colours.openBorder,
        )}
      >
        <span id={valueId} className="flex min-w-0 items-center gap-2">
          {value}
        </span>
        <ChevronDown
          aria-hidden
          className={mergeClassNames('size-4 shrink-0 text-zinc-500 transition-transform', isOpen && 'rotate-180')}
        />
      </button>
      {isOpen && (
        <div
          ref={panelRef}
          id={panelId}
          onKeyDown={onPanelKeyDown}
          // A choice closes the panel from inside it; keep the focus on this drop-down.
          onClick={(event) => {
            if ((event.target as HTMLElement).closest('button')) buttonRef.current?.focus();
          }}
          className="absolute inset-x-0 top-full z-20 mt-1 overflow-hidden rounded-lg border border-zinc-700 bg-zinc-900 py-1 shadow-xl shadow-black/60"
        >
          {children}
        </div>
      )}
    </div>
  );
}

export interface DropdownEntryProps {
  label: string;
  isChosen: boolean;
  accent: Accent;
  onChoose: () => void;
}

/** One choice of a drop-down's list, the chosen one in the accent colour with a check mark. */
export function DropdownEntry({ label, isChosen, accent, onChoose }: DropdownEntryProps) {
  return (
    <li role="presentation">
      <button
        type="button"
        role="option"
        aria-selected={isChosen}
        onClick={onChoose}
        className={mergeClassNames(
          'flex w-full items-center justify-between gap-2 px-3 py-2 text-left text-sm text-zinc-300 outline-none hover:bg-zinc-800 focus-visible:bg-zinc-800',
          isChosen && accentClasses[accent].text,
        )}
      >
        <span className="truncate">{label}</span>
        {isChosen && <Check aria-hidden className="size-4 shrink-0" />}
      </button>
    </li>
  );
}
