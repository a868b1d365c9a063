// The drop-down for one device slot of the patch screens. Its four members differ in accent, in
// the text of the entry that clears the slot and in when that entry is shown; the caller gives
// the devices the slot offers and the ids chosen in sibling slots, which the list leaves out.
import { mergeClassNames } from '../lib/mergeClassNames';
import type { DeviceId } from '../show/projectDocument';
import type { HardwareDevice } from '../state/hardwareDevice';
import { accentClasses, type Accent } from './accent';
import { Dropdown, DropdownEntry } from './Dropdown';

export type DevicePickerMember = 'audio-output' | 'dmx-input' | 'dmx-output' | 'device';

interface MemberRules {
  accent: Accent;
  disconnectText: string;
  /** The video and MIDI slots offer no disconnect while there is nothing to pick instead. */
  disconnectNeedsOfferedDevice: boolean;
}

const MEMBERS: Record<DevicePickerMember, MemberRules> = {
  'audio-output': { accent: 'cyan', disconnectText: 'Disconnect', disconnectNeedsOfferedDevice: false },
  'dmx-input': { accent: 'purple', disconnectText: 'Disconnect', disconnectNeedsOfferedDevice: false },
  'dmx-output': { accent: 'purple', disconnectText: 'Disconnect', disconnectNeedsOfferedDevice: false },
  device: { accent: 'cyan', disconnectText: 'Disconnect Device', disconnectNeedsOfferedDevice: true },
};

export const NONE_SELECTED_TEXT = 'None selected';
export const NO_HARDWARE_TEXT = 'No compatible hardware found.';

export interface DevicePickerProps {
  member: DevicePickerMember;
  selectedId: DeviceId | null;
  /** The devices this slot offers, in the order of the device list. */
  devices: readonly HardwareDevice[];
  /** Ids chosen in sibling slots; the slot's own selection is listed all the same. */
  excludedIds?: ReadonlySet<DeviceId>;
  /** Called with the chosen id, or null for the disconnect entry; the list closes either way. */
  onChoose: (deviceId: DeviceId | null) => void;
  isOpen: boolean;
  onToggle: () => void;
  onClose: () => void;
  /** Id of the slot's visible label. */
  labelledBy?: string;
}

const NO_EXCLUSIONS: ReadonlySet<DeviceId> = new Set();

export function DevicePicker({
  member,
  selectedId,
  devices,
  excludedIds = NO_EXCLUSIONS,
  onChoose,
  isOpen,
  onToggle,
  onClose,
  labelledBy,
}: DevicePickerProps) {
  const rules = MEMBERS[member];
  const colours = accentClasses[rules.accent];
  const selected = selectedId === null ? undefined : devices.find((device) => device.id === selectedId);
  const listed = devices.filter((device) => device.id === selectedId || !excludedIds.has(device.id));
  const showsDisconnect = selectedId !== null && (!rules.disconnectNeedsOfferedDevice || devices.length > 0);

  const choose = (deviceId: DeviceId | null) => {
    onChoose(deviceId);
    onClose();
  };

  const value = selected ? (
    <>
      <span aria-hidden className={mergeClassNames('size-2 shrink-0 rounded-full', colours.litDot)} />
      <span className="truncate">{selected.name}</span>
    </>
  ) : (
    <>
      <span aria-hidden className="size-2 shrink-0 rounded-full border border-zinc-500" />
      <span className="truncate text-zinc-500">{NONE_SELECTED_TEXT}</span>
    </>
  );

  return (
    <Dropdown
      isOpen={isOpen}
      onToggle={onToggle}
      onClose={onClose}
      accent={rules.accent}
      labelledBy={labelledBy}
      value={value}
    >
      {devices.length === 0 ? (
        <p className="px-3 py-2 text-sm text-zinc-500">{NO_HARDWARE_TEXT}</p>
      ) : (
        <ul role="listbox" aria-labelledby={labelledBy}>
          {listed.map((device) => (
            <DropdownEntry
              key={device.id}
              label={device.name}
              isChosen={device.id === selectedId}
              accent={rules.accent}
              onChoose={() => choose(device.id)}
            />
          ))}
        </ul>
      )}
      {showsDisconnect && (
        <button
          type="button"
          onClick={() => choose(null)}
          className="mt-1 w-full border-t border-zinc-800 px-3 py-2 text-left text-sm text-red-400 outline-none hover:bg-red-500/10 focus-visible:bg-red-500/10"
        >
          {rules.disconnectText}
        </button>
      )}
    </Dropdown>
  );
}
