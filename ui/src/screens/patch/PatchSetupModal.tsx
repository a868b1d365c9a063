// The patch setup: a full-window modal with the sidebar of pages at the left and the chosen page
// at the right. Every change is stored in the setup manager at once, so "Confirm" only closes it
// and there is nothing to cancel. It opens on the show frameworks page each time, holding the
// keyboard: nothing behind it (the dashboard's buttons, the header) can be reached.
import { useState } from 'react';
import { useModalFocus } from '../../components/useModalFocus';
import { useSetupManager } from '../../state/SetupManagerProvider';
import { DeviceAssignmentPanel } from './DeviceAssignmentPanel';
import { PROJECT_SETUP_VIEW, type PatchView } from './patchView';
import { SetupSidebar } from './SetupSidebar';
import { ShowFrameworksOverview } from './ShowFrameworksOverview';
import { useBlackoutFrame } from './useBlackoutFrame';

export function PatchSetupModal({ onClose }: { onClose: () => void }) {
  const [activeView, setActiveView] = useState<PatchView>(PROJECT_SETUP_VIEW);
  const { lightingConfig } = useSetupManager();
  useBlackoutFrame(lightingConfig.output);
  const modalRef = useModalFocus<HTMLDivElement>();

  return (
    <div
      ref={modalRef}
      tabIndex={-1}
      role="dialog"
      aria-modal="true"
      className="fixed inset-0 z-50 flex bg-black/90 p-3 outline-none backdrop-blur-md"
    >
      <div className="flex min-h-0 flex-1 overflow-hidden rounded-2xl border border-zinc-800 bg-zinc-950 text-zinc-200 shadow-2xl shadow-black">
        <SetupSidebar activeView={activeView} setActiveView={setActiveView} />
        <div className="flex min-w-0 flex-1 flex-col">
          {/* Keyed by page: switching pages builds the page anew and closes any open picker. */}
          <div key={activeView} className="min-h-0 flex-1 overflow-y-auto p-8">
            {activeView === PROJECT_SETUP_VIEW ? (
              <ShowFrameworksOverview onNavigateToFramework={setActiveView} />
            ) : (
              <DeviceAssignmentPanel capability={activeView} />
            )}
          </div>
          <footer className="flex justify-end border-t border-zinc-800 px-8 py-4">
            <button
              type="button"
              onClick={onClose}
              className="rounded-lg bg-cyan-500 px-6 py-2 text-sm font-semibold text-zinc-950 transition-colors hover:bg-cyan-400 focus-visible:ring-2 focus-visible:ring-cyan-300 focus-visible:outline-none"
            >
              Confirm
            </button>
          </footer>
        </div>
      </div>
    </div>
  );
}
