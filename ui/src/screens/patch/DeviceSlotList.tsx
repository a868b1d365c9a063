// A list of device slots held in one field of a page's config: choosing a device for a slot,
// removing a slot, adding an empty one, and the removable rows that show them. Rows are
// positions, so removing one renumbers those after it.
import type { DevicePickerMember } from '../../components/DevicePicker';
import { DevicePicker } from '../../components/DevicePicker';
import type { OpenPicker } from '../../components/useOpenPicker';
import type { DeviceId } from '../../show/projectDocument';
import type { HardwareDevice } from '../../state/hardwareDevice';
import { RemoveSlotButton, SlotBadge, SlotRow } from './SlotRow';

type Slots = (DeviceId | null)[];

export interface SlotListEdits {
  choose: (index: number, deviceId: DeviceId | null) => void;
  remove: (index: number) => void;
  add: () => void;
}

/** The edits of the slot list in `config[key]`; a removal also closes the open picker. */
export function slotListEdits<K extends string, C extends Record<K, Slots>>(
  setConfig: (update: (current: C) => C) => void,
  key: K,
  picker: OpenPicker,
): SlotListEdits {
  const edit = (change: (slots: Slots) => Slots) =>
    setConfig((current) => ({ ...current, [key]: change(current[key]) }));
  return {
    choose: (index, deviceId) => edit((slots) => slots.map((id, at) => (at === index ? deviceId : id))),
    remove: (index) => {
      // The open picker is named by position, which the removal shifts.
      picker.close();
      edit((slots) => slots.filter((_id, at) => at !== index));
    },
    add: () => edit((slots) => [...slots, null]),
  };
}

export interface DeviceSlotRowsProps {
  member: DevicePickerMember;
  slots: readonly (DeviceId | null)[];
  devices: readonly HardwareDevice[];
  /** The ids the slot at `index` may not take. */
  excludedIdsAt: (index: number) => ReadonlySet<DeviceId>;
  badgeText: (index: number) => string;
  /** Names the slot's badge, which labels its picker. */
  badgeId: (index: number) => string;
  pickerKey: (index: number) => string;
  removeTooltip: string;
  edits: SlotListEdits;
  picker: OpenPicker;
}

export function DeviceSlotRows(props: DeviceSlotRowsProps) {
  const { member, slots, devices, excludedIdsAt, badgeText, badgeId, pickerKey, removeTooltip, edits, picker } = props;
  return slots.map((deviceId, index) => (
    <SlotRow key={index}>
      <SlotBadge id={badgeId(index)} text={badgeText(index)} />
      <DevicePicker
        member={member}
        labelledBy={badgeId(index)}
        selectedId={deviceId}
        devices={devices}
        excludedIds={excludedIdsAt(index)}
        onChoose={(chosen) => edits.choose(index, chosen)}
        isOpen={picker.isOpen(pickerKey(index))}
        onToggle={() => picker.toggle(pickerKey(index))}
        onClose={picker.close}
      />
      <RemoveSlotButton tooltip={removeTooltip} onRemove={() => edits.remove(index)} />
    </SlotRow>
  ));
}
