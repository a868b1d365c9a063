// The header switch of remote play: grey while off, green while on and online, blue while on and
// connecting or failing. Its tooltip names the status.
import { Cloud, CloudOff } from 'lucide-react';
import { mergeClassNames } from '../lib/mergeClassNames';
import { useRemotePlay } from './RemotePlayProvider';

const LOOKS = {
  off: 'bg-zinc-800/50 text-zinc-500 hover:text-zinc-300',
  online: 'border-emerald-500/30 bg-emerald-500/20 text-emerald-400',
  pending: 'border-blue-500/30 bg-blue-500/20 text-blue-400',
} as const;

export function RemotePlayToggle() {
  const { isRemotePlayEnabled, toggleRemotePlay, status } = useRemotePlay();
  const look = !isRemotePlayEnabled ? 'off' : status === 'online' ? 'online' : 'pending';
  const Icon = isRemotePlayEnabled ? Cloud : CloudOff;
  return (
    <button
      type="button"
      onClick={toggleRemotePlay}
      aria-pressed={isRemotePlayEnabled}
      data-look={look}
      title={isRemotePlayEnabled ? `Remote Play is ${status}` : 'Enable Remote Play'}
      className={mergeClassNames(
        'flex items-center gap-2 rounded-md border border-transparent px-3 py-1.5 text-xs font-medium transition-colors',
        LOOKS[look],
      )}
    >
      <Icon className="h-3.5 w-3.5" aria-hidden />
      <span>{isRemotePlayEnabled ? 'Remote On' : 'Remote Off'}</span>
    </button>
  );
}
