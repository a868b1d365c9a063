// The five capabilities a show can use: how each is shown, which listed devices are offered to it
// and when it counts as configured. A device that is not in the current list never configures a
// capability, whatever the show has stored.
import { AudioWaveform, MonitorPlay, Radio, SquareMenu, Zap, type LucideIcon } from 'lucide-react';
import type { AudioConfig, CapabilityId, LightingConfig } from '../show/projectDocument';
import type { HardwareDevice } from './hardwareDevice';

export interface CapabilityStatusInput {
  devices: readonly HardwareDevice[];
  audioConfig: AudioConfig;
  lightingConfig: LightingConfig;
}

export interface CapabilityDefinition {
  id: CapabilityId;
  label: string;
  description: string;
  icon: LucideIcon;
  /** Whether the capability's page offers this listed device. */
  offersDevice: (device: HardwareDevice) => boolean;
  isConfigured: (input: CapabilityStatusInput) => boolean;
}

const AUDIO_OUTPUT_PREFIX = 'audio-out';

function isListed(devices: readonly HardwareDevice[], type: string, id: string | null): boolean {
  return id !== null && devices.some((device) => device.type === type && device.id === id);
}

const always = () => true;

/** In the order of the cards on the show frameworks page. */
export const capabilityTable: readonly CapabilityDefinition[] = [
  {
    id: 'dmx',
    label: 'Lighting',
    description: 'Control DMX universes via USB or ArtNet interfaces.',
    icon: Zap,
    offersDevice: (device) => device.type === 'dmx',
    isConfigured: ({ devices, lightingConfig }) => isListed(devices, 'dmx', lightingConfig.output),
  },
  {
    id: 'audio',
    label: 'Audio',
    description: 'Route multi-channel audio tracks to hardware interfaces.',
    icon: AudioWaveform,
    // Inputs are of type "audio" too; only outputs can play a cue.
    offersDevice: (device) => device.type === 'audio' && device.id.startsWith(AUDIO_OUTPUT_PREFIX),
    isConfigured: ({ devices, audioConfig }) => isListed(devices, 'audio', audioConfig.masterOutput),
  },
  {
    id: 'video',
    label: 'Video',
    description: 'Hardware-accelerated video playback and projection surfaces.',
    icon: MonitorPlay,
    offersDevice: (device) => device.type === 'video',
    isConfigured: always,
  },
  {
    id: 'osc',
    label: 'OSC',
    description: 'Listen and send commands over the local network.',
    icon: Radio,
    // OSC is set up by host and ports, never by a device.
    offersDevice: () => false,
    isConfigured: always,
  },
  {
    id: 'midi',
    label: 'MIDI',
    description: 'Connect MIDI consoles or trigger external devices.',
    icon: SquareMenu,
    offersDevice: (device) => device.type === 'midi',
    isConfigured: always,
  },
];

export function findCapability(id: string): CapabilityDefinition | undefined {
  return capabilityTable.find((capability) => capability.id === id);
}

export function isCapabilityId(id: string): id is CapabilityId {
  return findCapability(id) !== undefined;
}

/** The listed devices that the capability's page offers, in list order. */
export function devicesOfferedFor(capability: CapabilityDefinition, devices: readonly HardwareDevice[]): HardwareDevice[] {
  return devices.filter(capability.offersDevice);
}
