// The first screen of a show whose dashboard was never set up: its name and aspect, then the
// canvas. Starts from the configuration as it is when shown; later changes do not reach it. It
// holds the keyboard like a modal, its name field focused whenever no other modal covers it.
import { Maximize, Monitor, Smartphone, type LucideIcon } from 'lucide-react';
import { useId, useRef, useState, type FormEvent } from 'react';
import { keepFocusOnPress, useModalFocus } from '../../components/useModalFocus';
import { mergeClassNames } from '../../lib/mergeClassNames';
import { useDashboard } from '../../state/DashboardProvider';

const ASPECT_CHOICES: { size: string; label: string; Icon: LucideIcon }[] = [
  { size: '16:9', label: '16:9 Widescreen', Icon: Monitor },
  { size: '4:3', label: '4:3 Standard', Icon: Maximize },
  { size: '9:16', label: '9:16 Portrait', Icon: Smartphone },
];

export function NewDashboardForm() {
  const { config, updateConfig } = useDashboard();
  const [name, setName] = useState(config.name);
  const [size, setSize] = useState(config.size);
  const nameFieldId = useId();
  const nameFieldRef = useRef<HTMLInputElement>(null);
  const formRef = useModalFocus<HTMLFormElement>(nameFieldRef);
  const canSubmit = name.trim() !== '';

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!canSubmit) return;
    // The name is stored as typed: blanks around it are the operator's choice.
    updateConfig({ name, size, isInitialized: true });
  };

  return (
    <div className="relative flex flex-1 items-center justify-center overflow-hidden bg-zinc-950">
      <div className="pointer-events-none absolute top-1/2 left-1/2 h-[600px] w-[600px] -translate-x-1/2 -translate-y-1/2 rounded-full bg-cyan-900/10 blur-[120px]" />
      <div onMouseDown={keepFocusOnPress} className="absolute inset-0 flex items-center justify-center bg-black/40 p-6 backdrop-blur-sm">
        <form
          ref={formRef}
          tabIndex={-1}
          onSubmit={submit}
          className="w-full max-w-lg rounded-2xl border border-zinc-800 bg-zinc-900/90 p-8 shadow-2xl outline-none"
        >
          <h2 className="text-2xl font-bold text-white">New Dashboard</h2>
          <p className="mt-2 text-sm text-zinc-400">
            Set up your canvas size and workspace name before placing buttons and triggers.
          </p>

          <label htmlFor={nameFieldId} className="mt-6 block text-xs font-semibold tracking-wider text-zinc-400 uppercase">
            Dashboard Name
          </label>
          <input
            ref={nameFieldRef}
            id={nameFieldId}
            type="text"
            value={name}
            onChange={(event) => setName(event.target.value)}
            placeholder="e.g. Front of House"
            className="mt-2 w-full rounded-lg border border-zinc-700 bg-zinc-950 px-3 py-2 text-white placeholder:text-zinc-600 focus:border-cyan-500 focus:outline-none"
          />

          <h3 className="mt-6 text-xs font-semibold tracking-wider text-zinc-400 uppercase">Canvas Size (Aspect Ratio)</h3>
          <div className="mt-2 flex gap-3">
            {ASPECT_CHOICES.map(({ size: choice, label, Icon }) => (
              <button
                key={choice}
                type="button"
                aria-pressed={size === choice}
                onClick={() => setSize(choice)}
                className={mergeClassNames(
                  'flex flex-1 flex-col items-center gap-2 rounded-lg border border-zinc-700 bg-zinc-950 px-2 py-3 text-xs text-zinc-400 transition-colors hover:border-zinc-500',
                  size === choice && 'border-cyan-500 bg-cyan-500/10 text-cyan-400 hover:border-cyan-500',
                )}
              >
                <Icon aria-hidden="true" className="h-5 w-5" />
                {label}
              </button>
            ))}
          </div>

          <button
            type="submit"
            disabled={!canSubmit}
            className="mt-8 w-full rounded-lg bg-cyan-500 py-2.5 font-semibold text-black transition-colors hover:bg-cyan-400 disabled:cursor-not-allowed disabled:opacity-40 disabled:hover:bg-cyan-500"
          >
            Create Workspace
          </button>
        </form>
      </div>
    </div>
  );
}
