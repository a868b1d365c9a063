// The left column of the patch setup: the show frameworks entry, then one entry per capability
// that the show enables, in the show's order. Ids that no capability knows get no entry.
import { Plus, type LucideIcon } from 'lucide-react';
import { mergeClassNames } from '../../lib/mergeClassNames';
import { findCapability, type CapabilityDefinition } from '../../state/capabilityTable';
import { useSetupManager } from '../../state/SetupManagerProvider';
import { PROJECT_SETUP_VIEW, type PatchView } from './patchView';

export const SHOW_FRAMEWORKS_TEXT = 'Show Frameworks';

export interface SetupSidebarProps {
  activeView: PatchView;
  setActiveView: (view: PatchView) => void;
}

interface EntryProps {
  icon: LucideIcon;
  label: string;
  isActive: boolean;
  activeClasses: string;
  onSelect: () => void;
}

function SidebarEntry({ icon: Icon, label, isActive, activeClasses, onSelect }: EntryProps) {
  return (
    <button
      type="button"
      aria-current={isActive ? 'page' : undefined}
      onClick={onSelect}
      className={mergeClassNames(
        'flex w-full items-center gap-2.5 rounded-lg border border-transparent px-3 py-2 text-left text-sm font-medium text-zinc-400 transition-colors hover:bg-zinc-800/70 hover:text-zinc-100',
        isActive && activeClasses,
      )}
    >
      <Icon aria-hidden className="size-4 shrink-0" />
      <span className="truncate">{label}</span>
    </button>
  );
}

export function SetupSidebar({ activeView, setActiveView }: SetupSidebarProps) {
  const { enabledCapabilities } = useSetupManager();
  const capabilities = enabledCapabilities
    .map(findCapability)
    .filter((capability): capability is CapabilityDefinition => capability !== undefined);

  return (
    <nav className="flex w-64 shrink-0 flex-col gap-1 overflow-y-auto border-r border-zinc-800 bg-zinc-950/60 p-4">
      <SidebarEntry
        icon={Plus}
        label={SHOW_FRAMEWORKS_TEXT}
        isActive={activeView === PROJECT_SETUP_VIEW}
        activeClasses="border-purple-500/40 bg-purple-500/15 text-purple-300 hover:bg-purple-500/20 hover:text-purple-200"
        onSelect={() => setActiveView(PROJECT_SETUP_VIEW)}
      />
      {capabilities.length > 0 && (
        <ul className="ml-4 flex flex-col gap-1 border-l border-zinc-800 pl-3">
          {capabilities.map((capability, index) => (
            // A hand-edited show may list an id twice; the position keeps the keys apart.
            <li key={`${index}-${capability.id}`} className="relative">
              {/* The tree connector from the column's line to the entry. */}
              <span aria-hidden className="absolute top-1/2 -left-3 h-px w-3 bg-zinc-800" />
              <SidebarEntry
                icon={capability.icon}
                label={capability.label}
                isActive={activeView === capability.id}
                activeClasses="border-cyan-500/40 bg-cyan-500/15 text-cyan-300 hover:bg-cyan-500/20 hover:text-cyan-200"
                onSelect={() => setActiveView(capability.id)}
              />
            </li>
          ))}
        </ul>
      )}
    </nav>
  );
}
