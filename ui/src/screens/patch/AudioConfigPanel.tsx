// The audio page of the patch setup: the master output and up to eight auxiliary outputs. One
// device serves one output: each picker leaves out the devices chosen in the other outputs.
import { AudioWaveform } from 'lucide-react';
import { useId } from 'react';
import { DevicePicker } from '../../components/DevicePicker';
import { useOpenPicker } from '../../components/useOpenPicker';
import { useSetupManager } from '../../state/SetupManagerProvider';
import { ConfigCard } from './ConfigCard';
import { DeviceSlotRows, slotListEdits } from './DeviceSlotList';
import { devicesOfferedTo, idsTakenBySiblings } from './offeredDevices';
import { PageHeader } from './PageHeader';
import { ScanHardwareButton } from './ScanHardwareButton';
import { AddSlotButton, SlotBadge, SlotRow } from './SlotRow';

export const MAX_AUX_OUTPUTS = 8;
/** The master plus the auxiliary outputs. */
const MAX_OUTPUTS = MAX_AUX_OUTPUTS + 1;

/** "A" for the first auxiliary output, then "B", up to "H". */
export function auxOutputLetter(index: number): string {
  return String.fromCharCode(65 + index);
}

const MASTER_PICKER = 'master';
const auxPicker = (index: number) => `aux-${index}`;

export function AudioConfigPanel() {
  const { devices, audioConfig, setAudioConfig } = useSetupManager();
  const picker = useOpenPicker();
  const labelId = useId();
  const offered = devicesOfferedTo('audio', devices);
  const { masterOutput, auxOutputs } = audioConfig;
  // Slot 0 is the master, slot i + 1 the auxiliary output i.
  const slots = [masterOutput, ...auxOutputs];

  const auxEdits = slotListEdits(setAudioConfig, 'auxOutputs', picker);

  return (
    <section>
      <PageHeader
        heading="Audio Configuration"
        subtitle="Define the inputs and outputs available in Scenes."
        action={<ScanHardwareButton />}
      />
      <ConfigCard
        title="Outputs"
        icon={AudioWaveform}
        iconClassName="text-orange-400"
        counter={`${1 + auxOutputs.length} / ${MAX_OUTPUTS}`}
      >
        <div className="flex flex-col gap-2">
          <span id={`${labelId}-master`} className="text-xs font-semibold tracking-wide text-orange-400 uppercase">
            Master Output
          </span>
          <SlotRow>
            <SlotBadge text="M" className="bg-orange-500/20 text-orange-300" />
            <DevicePicker
              member="audio-output"
              labelledBy={`${labelId}-master`}
              selectedId={masterOutput}
              devices={offered}
              excludedIds={idsTakenBySiblings(slots, 0)}
              onChoose={(deviceId) => setAudioConfig((current) => ({ ...current, masterOutput: deviceId }))}
              isOpen={picker.isOpen(MASTER_PICKER)}
              onToggle={() => picker.toggle(MASTER_PICKER)}
              onClose={picker.close}
            />
          </SlotRow>
        </div>
        {auxOutputs.length > 0 && (
          <div className="flex flex-col gap-2">
            <span className="text-xs font-semibold tracking-wide text-zinc-400 uppercase">Auxiliary Outputs</span>
            <DeviceSlotRows
              member="audio-output"
              slots={auxOutputs}
              devices={offered}
              excludedIdsAt={(index) => idsTakenBySiblings(slots, index + 1)}
              badgeText={auxOutputLetter}
              badgeId={(index) => `${labelId}-aux-${index}`}
              pickerKey={auxPicker}
              removeTooltip="Remove output"
              edits={auxEdits}
              picker={picker}
            />
          </div>
        )}
        {auxOutputs.length < MAX_AUX_OUTPUTS && <AddSlotButton text="Add Aux Output" onAdd={auxEdits.add} />}
      </ConfigCard>
    </section>
  );
}
