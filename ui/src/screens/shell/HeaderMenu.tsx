// A header menu: its drop-down shows while the pointer is over the menu button or the drop-down,
// and opens from the keyboard too (Enter, Space or the arrow keys on the button), with the arrows
// moving between the items and Escape closing it and handing focus back to the button. A click
// on the button does nothing; choosing an item closes the drop-down.
import { useEffect, useRef, useState, type ComponentType, type FocusEvent, type KeyboardEvent } from 'react';

export interface HeaderMenuItem {
  label: string;
  icon: ComponentType<{ className?: string; 'aria-hidden'?: boolean }>;
  onChoose: () => void;
}

export function HeaderMenu({ label, items }: { label: string; items: HeaderMenuItem[] }) {
  const [isOpen, setIsOpen] = useState(false);
  // The item to focus once the drop-down is shown; null leaves the focus where it is (hover).
  const [focusIndex, setFocusIndex] = useState<number | null>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const itemRefs = useRef<(HTMLButtonElement | null)[]>([]);

  useEffect(() => {
    if (isOpen && focusIndex !== null) itemRefs.current[focusIndex]?.focus();
  }, [isOpen, focusIndex]);

  const openAt = (index: number) => {
    setIsOpen(true);
    setFocusIndex((index + items.length) % items.length);
  };
  const close = () => {
    setIsOpen(false);
    setFocusIndex(null);
  };

  const onButtonKey = (event: KeyboardEvent) => {
    if (event.key === 'Enter' || event.key === ' ' || event.key === 'ArrowDown') openAt(0);
    else if (event.key === 'ArrowUp') openAt(items.length - 1);
    else if (event.key === 'Escape' && isOpen) close();
    else return;
    // Enter and Space would also click the button, which must stay without effect.
    event.preventDefault();
  };

  const onMenuKey = (event: KeyboardEvent) => {
    const current = itemRefs.current.findIndex((item) => item === document.activeElement);
    if (event.key === 'ArrowDown') openAt(current + 1);
    else if (event.key === 'ArrowUp') openAt(current - 1);
    else if (event.key === 'Home') openAt(0);
    else if (event.key === 'End') openAt(items.length - 1);
    else if (event.key === 'Escape') {
      close();
      buttonRef.current?.focus();
    } else return;
    event.preventDefault();
  };

  // Focus moving elsewhere (Tab, a click outside) closes a drop-down the keyboard opened.
  const onBlur = (event: FocusEvent<HTMLDivElement>) => {
    if (!event.currentTarget.contains(event.relatedTarget as Node | null)) close();
  };

  return (
    // The drop-down sits inside this box with no gap under the button, so moving the pointer down
    // onto it never leaves the menu.
    <div className="relative" onMouseEnter={() => setIsOpen(true)} onMouseLeave={close} onBlur={onBlur}>
      <button
        ref={buttonRef}
        type="button"
        aria-haspopup="menu"
        aria-expanded={isOpen}
        onKeyDown={onButtonKey}
        className="rounded-md px-3 py-1.5 text-sm text-zinc-400 transition-colors hover:bg-zinc-800 hover:text-white focus-visible:bg-zinc-800 focus-visible:text-white focus-visible:outline-none"
      >
        {label}
      </button>
      {isOpen && (
        <div className="absolute top-full left-0 z-50 pt-1">
          <div
            role="menu"
            aria-label={label}
            onKeyDown={onMenuKey}
            className="w-48 rounded-lg border border-zinc-800 bg-zinc-900 py-1 shadow-xl shadow-black/50"
          >
            {items.map(({ label: itemLabel, icon: Icon, onChoose }, index) => (
              <button
                key={itemLabel}
                ref={(element) => {
                  itemRefs.current[index] = element;
                }}
                type="button"
                role="menuitem"
                tabIndex={-1}
                onClick={() => {
                  close();
                  onChoose();
                }}
                className="flex w-full items-center gap-3 px-3 py-2 text-left text-sm text-zinc-300 transition-colors hover:bg-zinc-800 hover:text-white focus:bg-zinc-800 focus:text-white focus:outline-none"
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
