// The "Scan Hardware" button of the device pages: asks the setup manager for a fresh device list
// and stays disabled, its icon spinning, while a fetch runs, so two scans never overlap.
import { RefreshCw } from 'lucide-react';
import type { Accent } from '../../components/accent';
import { accentClasses } from '../../components/accent';
import { mergeClassNames } from '../../lib/mergeClassNames';
import { useSetupManager } from '../../state/SetupManagerProvider';

export const SCAN_HARDWARE_TEXT = 'Scan Hardware';

export function ScanHardwareButton({ accent = 'cyan' }: { accent?: Accent }) {
  const { isLoadingDevices, refreshDevices } = useSetupManager();
  return (
    <button
      type="button"
      title={SCAN_HARDWARE_TEXT}
      aria-label={SCAN_HARDWARE_TEXT}
      disabled={isLoadingDevices}
      onClick={() => void refreshDevices()}
      className="rounded-lg border border-zinc-700 bg-zinc-900 p-2 text-zinc-400 transition-colors hover:border-zinc-500 hover:text-zinc-100 disabled:cursor-not-allowed disabled:opacity-70"
    >
      <RefreshCw
        aria-hidden
        className={mergeClassNames('size-4', isLoadingDevices && ['animate-spin', accentClasses[accent].spin])}
      />
    </button>
  );
}
