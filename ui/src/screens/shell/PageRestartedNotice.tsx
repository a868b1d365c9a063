// The word that the page was started again after its web process ended and the show was brought
// back, shown over the top of the screen until the operator dismisses it. It takes no keyboard
// focus and covers no dashboard button's middle.
import { RotateCcw, X } from 'lucide-react';

export const PAGE_RESTARTED_TEXT = 'The page stopped and was started again. The show is back as you left it.';

export function PageRestartedNotice({ onDismiss }: { onDismiss: () => void }) {
  return (
    <div
      role="status"
      className="fixed bottom-4 left-1/2 z-[900] flex -translate-x-1/2 items-center gap-3 rounded-lg border border-amber-500/40 bg-zinc-900/95 px-4 py-2 text-sm text-amber-200 shadow-xl shadow-black/50"
    >
      <RotateCcw aria-hidden className="size-4 shrink-0 text-amber-400" />
      <span>{PAGE_RESTARTED_TEXT}</span>
      <button
        type="button"
        aria-label="Dismiss"
        tabIndex={-1}
        onClick={onDismiss}
        className="rounded p-1 text-zinc-400 transition-colors hover:bg-zinc-800 hover:text-white"
      >
        <X aria-hidden className="size-4" />
      </button>
    </div>
  );
}
