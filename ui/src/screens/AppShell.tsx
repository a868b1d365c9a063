// The main screen: the header (hidden in fullscreen), the welcome screen until a show is open and
// the dashboard after, and the patch setup over everything while it is open.
import { useEffect, useState } from 'react';
import { useDashboard } from '../state/DashboardProvider';
import { useProject } from '../state/ProjectProvider';
import { DashboardView } from './dashboard/DashboardView';
import { PatchSetupModal } from './patch/PatchSetupModal';
import { ShellHeader } from './shell/ShellHeader';
import { useShellFullscreen } from './shell/useShellFullscreen';
import { WelcomeScreen } from './WelcomeScreen';

export function AppShell() {
  const { currentFile, loadProject } = useProject();
  const { setMode } = useDashboard();
  const [isPatchSetupOpen, setIsPatchSetupOpen] = useState(false);
  const { isShellFullscreen, toggleFullscreen } = useShellFullscreen();

  useEffect(() => {
    setMode('play');
  }, [setMode]);

  const openPatchSetup = () => setIsPatchSetupOpen(true);
  const openShow = async () => {
    if (await loadProject()) openPatchSetup();
  };

  return (
    <div className="flex min-h-0 flex-1 flex-col overflow-hidden bg-zinc-950 text-zinc-200">
      {!isShellFullscreen && (
        <ShellHeader
          currentFile={currentFile}
          onOpenShow={() => void openShow()}
          onOpenPatchSetup={openPatchSetup}
          onToggleFullscreen={() => void toggleFullscreen()}
        />
      )}
      {/* Its own stacking context: the dashboard's overlays stay under the header's drop-downs. */}
      <main className="relative isolate flex min-h-0 flex-1 flex-col bg-black">
        {currentFile !== null ? <DashboardView /> : <WelcomeScreen onOpenProject={openPatchSetup} />}
      </main>
      {isPatchSetupOpen && <PatchSetupModal onClose={() => setIsPatchSetupOpen(false)} />}
      {isShellFullscreen && (
        <div className="fixed top-4 left-1/2 z-40 -translate-x-1/2 rounded-full border border-white/10 bg-black/60 px-4 py-1.5 font-mono text-xs text-zinc-400 opacity-0 backdrop-blur transition-opacity duration-300 hover:opacity-100">
          Press ESC to exit fullscreen
        </div>
      )}
    </div>
  );
}
