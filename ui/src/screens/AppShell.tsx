// The main screen: the header (hidden in fullscreen), the welcome screen until a show is open and
// the dashboard after, the patch setup over everything while it is open, and the unsaved-changes
// question over that. A close of the window asks that question first when it would lose changes.
import { useEffect, useState } from 'react';
import { useDashboard } from '../state/DashboardProvider';
import { useProject } from '../state/ProjectProvider';
import { DashboardView } from './dashboard/DashboardView';
import { PatchSetupModal } from './patch/PatchSetupModal';
import { PageRestartedNotice } from './shell/PageRestartedNotice';
import { ShellHeader } from './shell/ShellHeader';
import { UnsavedChangesModal } from './shell/UnsavedChangesModal';
import { useCloseQuestion } from './shell/useCloseQuestion';
import { useShellFullscreen } from './shell/useShellFullscreen';
import { WelcomeScreen } from './WelcomeScreen';

export function AppShell() {
  const { currentFile, loadProject, confirmDiscardChanges, isQuestionShown, answerQuestion, wasRestored } = useProject();
  const { setMode } = useDashboard();
  const [isPatchSetupOpen, setIsPatchSetupOpen] = useState(false);
  const [isRestartNoticeShown, setIsRestartNoticeShown] = useState(wasRestored);
  const { isShellFullscreen, toggleFullscreen } = useShellFullscreen();
  useCloseQuestion(confirmDiscardChanges);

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
      {/* A stacking context of its own: layers inside the dashboard never cover the header's drop-downs. */}
      <main className="relative isolate flex min-h-0 flex-1 flex-col bg-black">
        {currentFile !== null ? <DashboardView /> : <WelcomeScreen onOpenProject={openPatchSetup} />}
      </main>
      {isPatchSetupOpen && <PatchSetupModal onClose={() => setIsPatchSetupOpen(false)} />}
      {isShellFullscreen && (
        <div className="fixed top-4 left-1/2 z-40 -translate-x-1/2 rounded-full border border-white/10 bg-black/60 px-4 py-1.5 font-mono text-xs text-zinc-400 opacity-0 backdrop-blur transition-opacity duration-300 hover:opacity-100">
          Press ESC to exit fullscreen
        </div>
      )}
      {isRestartNoticeShown && <PageRestartedNotice onDismiss={() => setIsRestartNoticeShown(false)} />}
      {isQuestionShown && <UnsavedChangesModal onAnswer={answerQuestion} />}
    </div>
  );
}
