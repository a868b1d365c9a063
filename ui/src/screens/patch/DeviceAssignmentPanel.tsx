// The page of one capability in the patch setup. Audio, lighting and OSC have pages of their own;
// video and MIDI each take one device.
import { useId } from 'react';
import { DevicePicker } from '../../components/DevicePicker';
import { useOpenPicker } from '../../components/useOpenPicker';
import type { CapabilityId } from '../../show/projectDocument';
import { useSetupManager } from '../../state/SetupManagerProvider';
import { AudioConfigPanel } from './AudioConfigPanel';
import { LightingConfigPanel } from './LightingConfigPanel';
import { devicesOfferedTo } from './offeredDevices';
import { OscConfigPanel } from './OscConfigPanel';
import { PageHeader } from './PageHeader';
import { ScanHardwareButton } from './ScanHardwareButton';

type SingleDeviceCapability = 'video' | 'midi';

const SINGLE_DEVICE_PAGES: Record<SingleDeviceCapability, { heading: string; subtitle: string }> = {
  video: { heading: 'Video Output', subtitle: 'Select the primary display or DeckLink capture card.' },
  midi: { heading: 'MIDI Control', subtitle: 'Select a connected MIDI device to listen for triggers.' },
};

const DEVICE_PICKER = 'device';

function SingleDevicePage({ capability }: { capability: SingleDeviceCapability }) {
  const { devices, assignedDevices, assignDevice } = useSetupManager();
  const picker = useOpenPicker();
  const labelId = useId();
  const offered = devicesOfferedTo(capability, devices);
  const assigned = assignedDevices[capability];
  const isReady = assigned !== null && offered.some((device) => device.id === assigned);
  const page = SINGLE_DEVICE_PAGES[capability];

  return (
    <section>
      <PageHeader heading={page.heading} subtitle={page.subtitle} action={<ScanHardwareButton />} />
      <div className="flex max-w-xl flex-col gap-4 rounded-xl border border-zinc-800 bg-zinc-900/60 p-5">
        <span id={labelId} className="text-xs font-semibold tracking-wide text-zinc-400 uppercase">
          Hardware Device
        </span>
        <DevicePicker
          member="device"
          labelledBy={labelId}
          selectedId={assigned}
          devices={offered}
          onChoose={(deviceId) => assignDevice(capability, deviceId)}
          isOpen={picker.isOpen(DEVICE_PICKER)}
          onToggle={() => picker.toggle(DEVICE_PICKER)}
          onClose={picker.close}
        />
        {isReady && (
          <div role="status" className="flex items-start gap-3 rounded-lg border border-cyan-500/30 bg-cyan-500/10 p-3">
            <span aria-hidden className="mt-1.5 size-2 shrink-0 rounded-full bg-cyan-400" />
            <div>
              <p className="text-sm font-semibold text-cyan-300">Ready for Playback</p>
              <p className="text-sm text-zinc-400">This device will be exposed to the Scene Canvas as a routable destination.</p>
            </div>
          </div>
        )}
      </div>
    </section>
  );
}

export function DeviceAssignmentPanel({ capability }: { capability: CapabilityId }) {
  switch (capability) {
    case 'audio':
      return <AudioConfigPanel />;
    case 'dmx':
      return <LightingConfigPanel />;
    case 'osc':
      return <OscConfigPanel />;
    case 'video':
    case 'midi':
      return <SingleDevicePage capability={capability} />;
  }
}
