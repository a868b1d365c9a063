// The screen shown while no show is open: the logo, the card that opens a play show, the recent
// play shows, and the version button with its update check and the update dialog.
import { FolderOpen } from 'lucide-react';
import { AppLogo } from '../components/AppLogo';
import { mergeClassNames } from '../lib/mergeClassNames';
import { useProject } from '../state/ProjectProvider';
import { UpdateDialog } from './UpdateDialog';
import { RecentProjects } from './welcome/RecentProjects';
import { useUpdateCheck, type VersionTint } from './welcome/useUpdateCheck';

const VERSION_TINTS: Record<VersionTint, string> = {
  normal: 'text-zinc-500 hover:text-zinc-300',
  green: 'text-emerald-400',
  fading: 'text-zinc-500 transition-colors duration-1000',
};

export function WelcomeScreen({ onOpenProject }: { onOpenProject: () => void }) {
  const { recentFiles, loadProject } = useProject();
  const updates = useUpdateCheck();
  const { appVersion, pendingUpdate, updateStatus, versionTint } = updates;

  const open = async (path?: string) => {
    if (await loadProject(path)) onOpenProject();
  };

  return (
    <div className="relative flex min-h-0 w-full flex-1 flex-col overflow-hidden bg-zinc-950">
      <div aria-hidden className="pointer-events-none absolute inset-0 overflow-hidden">
        <div className="absolute -top-40 -left-40 h-[32rem] w-[32rem] rounded-full bg-cyan-500/20 blur-[120px]" />
        <div className="absolute -right-40 -bottom-40 h-[32rem] w-[32rem] rounded-full bg-indigo-500/20 blur-[120px]" />
      </div>

      <div className="relative flex min-h-0 flex-1 flex-col px-8 pt-8 pb-4 short:pt-3 short:pb-2">
        {/* The content is centred while it fits; in a lower window the recent list gives up height
            and scrolls inside its panel, so the version line below always stays in view. */}
        <div className="flex min-h-0 flex-1 flex-col items-center justify-center">
          <div className="grid min-h-0 w-full max-w-5xl grid-cols-1 grid-rows-[auto_minmax(0,1fr)] gap-6 short:gap-3 lg:grid-cols-2 lg:gap-10 lg:grid-rows-[minmax(0,1fr)]">
            <div className="flex flex-col justify-center">
              <div className="mb-4 flex items-center gap-4 short:mb-2">
                <AppLogo className="drop-shadow-lg" />
                <h1 className="text-6xl font-black tracking-widest text-white uppercase">Play</h1>
              </div>
              <p className="mb-8 text-lg text-zinc-400 short:mb-3">The reliable playback engine for your Pelmoran shows. Ready for action.</p>
              <button
                type="button"
                onClick={() => void open()}
                className="group flex h-32 flex-col items-center justify-center gap-2 rounded-2xl border border-zinc-800 bg-zinc-900/60 transition-all hover:border-emerald-500/60 hover:shadow-[0_0_30px_rgba(16,185,129,0.25)]"
              >
                <FolderOpen className="h-8 w-8 text-emerald-400" aria-hidden />
                <span className="text-lg font-semibold text-white">Open Play File</span>
                <span className="text-sm text-zinc-500">Browse your files (.pelmp)</span>
              </button>
            </div>

            <RecentProjects recentFiles={recentFiles} onChoose={(path) => void open(path)} />
          </div>
        </div>

        <div className="mt-4 flex shrink-0 items-center gap-4 font-mono text-xs short:mt-2">
          <button
            type="button"
            onClick={() => void updates.checkForUpdates()}
            disabled={updateStatus === 'checking' || versionTint !== 'normal'}
            data-tint={versionTint}
            className={mergeClassNames('disabled:cursor-default', VERSION_TINTS[versionTint])}
          >
            Pelmoran Play ver {appVersion}
          </button>
          {pendingUpdate && (
            <button
              type="button"
              onClick={updates.openUpdateDialog}
              className="font-bold tracking-wider text-orange-400 uppercase hover:text-orange-300"
            >
              UPDATE AVAILABLE
            </button>
          )}
        </div>
      </div>

      {updates.isUpdateDialogOpen && pendingUpdate && (
        <UpdateDialog
          appVersion={appVersion}
          update={pendingUpdate}
          updateStatus={updateStatus}
          updateErrorText={updates.updateErrorText}
          onLater={updates.postponeUpdate}
          onInstall={() => void updates.installUpdate()}
        />
      )}
    </div>
  );
}
