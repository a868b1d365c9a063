// The shell's header bar: the product name, the "File" and "Edit" menus, the remote-play switch,
// the name of the open show and the fullscreen button.
import { FolderOpen, Maximize, MonitorPlay, SlidersHorizontal } from 'lucide-react';
import { lastPathComponent } from '../../lib/pathParts';
import { RemotePlayToggle } from '../../remote/RemotePlayToggle';
import { HeaderMenu } from './HeaderMenu';

interface ShellHeaderProps {
  currentFile: string | null;
  onOpenShow: () => void;
  onOpenPatchSetup: () => void;
  onToggleFullscreen: () => void;
}

export function ShellHeader({ currentFile, onOpenShow, onOpenPatchSetup, onToggleFullscreen }: ShellHeaderProps) {
  return (
    <header className="relative z-40 flex h-12 shrink-0 items-center justify-between border-b border-zinc-800 bg-[#0c0c0e] px-4 shadow-lg shadow-black/40">
      <div className="flex items-center gap-6">
        <div className="flex items-center gap-2">
          <MonitorPlay className="h-5 w-5 text-emerald-400" aria-hidden />
          <span className="text-sm font-bold tracking-widest text-white uppercase">Pelmoran Play</span>
        </div>
        <nav className="flex items-center gap-1" aria-label="Main menu">
          <HeaderMenu label="File" items={[{ label: 'Open Play Show...', icon: FolderOpen, onChoose: onOpenShow }]} />
          <HeaderMenu label="Edit" items={[{ label: 'Patch Setup...', icon: SlidersHorizontal, onChoose: onOpenPatchSetup }]} />
        </nav>
      </div>
      <div className="flex items-center gap-4">
        <RemotePlayToggle />
        <span data-testid="show-name" className="border-l border-zinc-800 pl-4 font-mono text-xs text-zinc-500">
          {currentFile === null ? 'No Show Loaded' : lastPathComponent(currentFile)}
        </span>
        <button
          type="button"
          onClick={onToggleFullscreen}
          title="Fullscreen (ESC to exit)"
          aria-label="Fullscreen (ESC to exit)"
          className="rounded-md p-1.5 text-zinc-400 transition-colors hover:bg-zinc-800 hover:text-white"
        >
          <Maximize className="h-4 w-4" aria-hidden />
        </button>
      </div>
    </header>
  );
}
