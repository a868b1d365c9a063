// A header menu: its drop-down shows while the pointer is over the menu button or the drop-down.
// The button itself does nothing when clicked; choosing an item closes the drop-down.
import { useState, type ComponentType } from 'react';

export interface HeaderMenuItem {
  label: string;
  icon: ComponentType<{ className?: string; 'aria-hidden'?: boolean }>;
  onChoose: () => void;
}

export function HeaderMenu({ label, items }: { label: string; items: HeaderMenuItem[] }) {
  const [isOpen, setIsOpen] = useState(false);
  return (
    // The drop-down sits inside this box with no gap under the button, so moving the pointer down
    // onto it never leaves the menu.
    <div className="relative" onMouseEnter={() => setIsOpen(true)} onMouseLeave={() => setIsOpen(false)}>
      <button
        type="button"
        aria-haspopup="menu"
        aria-expanded={isOpen}
        className="rounded-md px-3 py-1.5 text-sm text-zinc-400 transition-colors hover:bg-zinc-800 hover:text-white"
      >
        {label}
      </button>
      {isOpen && (
        <div className="absolute top-full left-0 z-50 pt-1">
          <div role="menu" aria-label={label} className="w-48 rounded-lg border border-zinc-800 bg-zinc-900 py-1 shadow-xl shadow-black/50">
            {items.map(({ label: itemLabel, icon: Icon, onChoose }) => (
              <button
                key={itemLabel}
                type="button"
                role="menuitem"
                onClick={() => {
                  setIsOpen(false);
                  onChoose();
                }}
                className="flex w-full items-center gap-3 px-3 py-2 text-left text-sm text-zinc-300 transition-colors hover:bg-zinc-800 hover:text-white"
              >
                <Icon className="h-4 w-4 text-zinc-500" aria-hidden />
                {itemLabel}
              </button>
            ))}
          </div>
        </div>
      )}
    </div>
  );
}
