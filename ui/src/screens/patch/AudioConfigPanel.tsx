// The audio page of the patch setup: the master output and up to eight auxiliary outputs. One
// device serves one output: each picker leaves out the devices chosen in the other outputs.
import { AudioWaveform } from 'lucide-react';
import { useId } from 'react';
import { DevicePicker } from '../../components/DevicePicker';
import { useOpenPicker } from '../../components/useOpenPicker';
import type { DeviceId } from '../../show/projectDocument';
import { useSetupManager } from '../../state/SetupManagerProvider';
import { ConfigCard } from './ConfigCard';
import { devicesOfferedTo, idsTakenBySiblings } from './offeredDevices';
import { PageHeader } from './PageHeader';
import { ScanHardwareButton } from './ScanHardwareButton';
import { AddSlotButton, RemoveSlotButton, SlotBadge, SlotRow } from './SlotRow';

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

  const setAux = (index: number, deviceId: DeviceId | null) =>
    setAudioConfig((current) => ({
      ...current,
      auxOutputs: current.auxOutputs.map((id, at) => (at === index ? deviceId : id)),
    }));
  const removeAux = (index: number) => {
    // The open picker is named by position, which the removal shifts.
    picker.close();
    setAudioConfig((current) => ({ ...current, auxOutputs: current.auxOutputs.filter((_id, at) => at !== index) }));
  };
  const addAux = () => setAudioConfig((current) => ({ ...current, auxOutputs: [...current.auxOutputs, null] }));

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
            {auxOutputs.map((deviceId, index) => (
              // Rows are positions: removing one renumbers those after it.
              <SlotRow key={index}>
                <SlotBadge id={`${labelId}-aux-${index}`} text={auxOutputLetter(index)} />
                <DevicePicker
                  member="audio-output"
                  labelledBy={`${labelId}-aux-${index}`}
                  selectedId={deviceId}
                  devices={offered}
                  excludedIds={idsTakenBySiblings(slots, index + 1)}
                  onChoose={(chosen) => setAux(index, chosen)}
                  isOpen={picker.isOpen(auxPicker(index))}
                  onToggle={() => picker.toggle(auxPicker(index))}
                  onClose={picker.close}
                />
                <RemoveSlotButton tooltip="Remove output" onRemove={() => removeAux(index)} />
              </SlotRow>
            ))}
          </div>
        )}
        {auxOutputs.length < MAX_AUX_OUTPUTS && <AddSlotButton text="Add Aux Output" onAdd={addAux} />}
      </ConfigCard>
    </section>
  );
}
