// The listed devices that a capability's page offers, and the ids taken by a slot's siblings.
import type { CapabilityId, DeviceId } from '../../show/projectDocument';
import { devicesOfferedFor, findCapability } from '../../state/capabilityTable';
import type { HardwareDevice } from '../../state/hardwareDevice';

export function devicesOfferedTo(capability: CapabilityId, devices: readonly HardwareDevice[]): HardwareDevice[] {
  const definition = findCapability(capability);
  return definition ? devicesOfferedFor(definition, devices) : [];
}

/** The ids chosen in the other slots of a group; empty slots take nothing. */
export function idsTakenBySiblings(slots: readonly (DeviceId | null)[], ownIndex: number): Set<DeviceId> {
  const taken = new Set<DeviceId>();
  slots.forEach((id, index) => {
    if (index !== ownIndex && id !== null) taken.add(id);
  });
  return taken;
}
