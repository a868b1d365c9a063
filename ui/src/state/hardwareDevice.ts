// One device of the native hardware list ("get_available_hardware").
import type { DeviceId } from '../show/projectDocument';

export type DeviceType = 'audio' | 'video' | 'dmx' | 'osc' | 'midi';

export interface HardwareDevice {
  id: DeviceId;
  name: string;
  connected: boolean;
  type: DeviceType | string;
}
