// The question asked before an open or a close of the window would drop unsaved changes; the
// project store waits for its answer. Its three buttons are the only way out: no Escape, no click
// beside the card, so the operator always gives an answer. It holds the keyboard, starting on
// "Cancel": a stray Enter keeps the show that is open.
import { TriangleAlert } from 'lucide-react';
import { useRef } from 'react';
import { createPortal } from 'react-dom';
import { keepFocusOnPress, useModalFocus } from '../../components/useModalFocus';
import { mergeClassNames } from '../../lib/mergeClassNames';
import type { UnsavedChangesAnswer } from '../../state/ProjectProvider';

const BUTTON_BASE = 'w-full rounded-lg px-4 py-2.5 text-sm font-semibold transition-colors';

const BUTTONS: { answer: UnsavedChangesAnswer; label: string; look: string }[] = [
  { answer: 'save', label: 'Save', look: 'bg-cyan-600 text-white hover:bg-cyan-500' },
  {
    answer: 'discard',
    label: 'Discard',
    look: 'border border-red-500/50 bg-red-950/40 text-red-400 hover:bg-red-900/50',
  },
  { answer: 'cancel', label: 'Cancel', look: 'border border-zinc-600 text-zinc-300 hover:bg-zinc-800' },
];

export function UnsavedChangesModal({ onAnswer }: { onAnswer: (answer: UnsavedChangesAnswer) => void }) {
  const cancelRef = useRef<HTMLButtonElement>(null);
  const cardRef = useModalFocus<HTMLDivElement>(cancelRef);
  // Rendered into the body so that no screen's stacking context can put anything in front of it.
  return createPortal(
    <div onMouseDown={keepFocusOnPress} className="fixed inset-0 z-[1000] flex items-center justify-center bg-black/60 backdrop-blur-sm">
      <div
        ref={cardRef}
        tabIndex={-1}
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="unsaved-changes-title"
        aria-describedby="unsaved-changes-text"
        className="w-full max-w-md rounded-xl border border-zinc-800 bg-zinc-900 p-6 text-zinc-200 shadow-2xl outline-none"
      >
        <div className="mb-3 flex items-center gap-3">
          <TriangleAlert aria-hidden className="size-6 shrink-0 text-amber-500" />
          <h2 id="unsaved-changes-title" className="text-lg font-bold text-white">
            Unsaved Changes
          </h2>
        </div>
        <p id="unsaved-changes-text" className="mb-6 text-sm text-zinc-400">
          Do you want to save the changes you made to the current project before proceeding? If you don&apos;t
          save, all your changes will be lost.
        </p>
        <div className="flex flex-col gap-2">
          {BUTTONS.map(({ answer, label, look }) => (
            <button
              key={answer}
              ref={answer === 'cancel' ? cancelRef : undefined}
              type="button"
              className={mergeClassNames(BUTTON_BASE, look)} onClick={() => onAnswer(answer)}>
              {label}
            </button>
          ))}
        </div>
      </div>
    </div>,
    document.body,
  );
}
