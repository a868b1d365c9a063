// The update dialog: the running and the offered version, the release notes, the failure of the
// last attempt, and the choice between "Later" and "Update Now". It lies over the whole window,
// header included, holds the keyboard (starting on "Later"), and while an update installs it
// swallows every key, so no shortcut can open a show under an install that ends in a restart.
import { RefreshCw } from 'lucide-react';
import { useEffect, useRef } from 'react';
import { createPortal } from 'react-dom';
import type { UpdateRecord } from '../bridge/frameworkUpdater';
import { keepFocusOnPress, useModalFocus } from '../components/useModalFocus';
import { mergeClassNames } from '../lib/mergeClassNames';
import type { UpdateStatus } from './welcome/useUpdateCheck';

interface UpdateDialogProps {
  appVersion: string;
  update: UpdateRecord;
  updateStatus: UpdateStatus;
  updateErrorText: string;
  onLater: () => void;
  onInstall: () => void;
}

const BUTTON = 'flex-1 rounded-lg px-4 py-2 text-sm font-semibold transition-colors disabled:cursor-not-allowed disabled:opacity-50';

const KEY_EVENTS = ['keydown', 'keypress', 'keyup'] as const;

/** Stops every key before any other listener of the page sees it, while `isActive`. */
function useSwallowKeys(isActive: boolean) {
  useEffect(() => {
    if (!isActive) return undefined;
    const swallow = (event: Event) => {
      event.preventDefault();
      event.stopImmediatePropagation();
    };
    // The window's capture phase comes first on every key's path.
    for (const type of KEY_EVENTS) window.addEventListener(type, swallow, { capture: true });
    return () => {
      for (const type of KEY_EVENTS) window.removeEventListener(type, swallow, { capture: true });
    };
  }, [isActive]);
}

export function UpdateDialog({ appVersion, update, updateStatus, updateErrorText, onLater, onInstall }: UpdateDialogProps) {
  const isUpdating = updateStatus === 'updating';
  const notes = update.body ?? '';
  useSwallowKeys(isUpdating);
  const laterRef = useRef<HTMLButtonElement>(null);
  const dialogRef = useModalFocus<HTMLDivElement>(laterRef);
  // Rendered at the document's end: the welcome screen's own layer cannot rise above the header.
  return createPortal(
    <div onMouseDown={keepFocusOnPress} className="fixed inset-0 z-50 flex items-center justify-center bg-black/60 backdrop-blur-sm">
      <div
        ref={dialogRef}
        tabIndex={-1}
        role="dialog"
        aria-modal="true"
        aria-labelledby="update-dialog-title"
        className="w-[28rem] max-w-[calc(100%-2rem)] rounded-2xl border border-zinc-800 bg-zinc-900 p-6 text-zinc-200 shadow-2xl shadow-black outline-none"
      >
        <div className="mb-5 flex items-center gap-4">
          <div className="flex h-11 w-11 shrink-0 items-center justify-center rounded-full bg-cyan-500/15 text-cyan-400">
            <RefreshCw className="h-5 w-5" aria-hidden />
          </div>
          <div>
            <h2 id="update-dialog-title" className="text-lg font-bold text-white">
              Pelmoran Update
            </h2>
            <p className="text-sm text-zinc-400">A new version is available for download.</p>
          </div>
        </div>

        <dl className="mb-4 space-y-2 rounded-lg border border-zinc-800 bg-zinc-950/60 p-3 text-sm">
          <div className="flex justify-between">
            <dt className="text-zinc-400">Current version</dt>
            <dd className="font-mono text-zinc-200">{appVersion}</dd>
          </div>
          <div className="flex justify-between">
            <dt className="text-zinc-400">New version</dt>
            <dd className="font-mono text-cyan-400">{update.version}</dd>
          </div>
        </dl>

        {notes !== '' && (
          <section className="mb-4">
            <h3 className="mb-1 text-xs font-semibold tracking-wider text-zinc-400 uppercase">Release Notes</h3>
            <div className="max-h-32 overflow-y-auto rounded-lg border border-zinc-800 bg-zinc-950/60 p-3 text-sm whitespace-pre-wrap text-zinc-300">
              {notes}
            </div>
          </section>
        )}

        {updateStatus === 'error' && (
          <div role="alert" className="mb-4 rounded-lg border border-red-500/40 bg-red-500/10 p-3 text-sm break-all text-red-300">
            <p className="font-semibold text-red-400">Update failed:</p>
            <p>{updateErrorText}</p>
          </div>
        )}

        <p className="mb-5 text-sm text-zinc-400">
          Do you want to download and install the new version now? The application will restart automatically.
        </p>

        <div className="flex gap-3">
          <button
            ref={laterRef}
            type="button"
            onClick={onLater}
            disabled={isUpdating}
            className={mergeClassNames(BUTTON, 'border border-zinc-700 text-zinc-300 hover:bg-zinc-800')}
          >
            Later
          </button>
          <button
            type="button"
            onClick={onInstall}
            disabled={isUpdating}
            className={mergeClassNames(BUTTON, 'flex items-center justify-center gap-2 bg-cyan-500 text-zinc-950 hover:bg-cyan-400')}
          >
            {isUpdating && <RefreshCw className="h-4 w-4 animate-spin" aria-hidden />}
            {isUpdating ? 'Updating...' : 'Update Now'}
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
