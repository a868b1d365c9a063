import { describe, expect, it } from 'vitest';
import { freshAudioConfig, freshLightingConfig } from '../show/freshShow';
import { capabilityTable, devicesOfferedFor, findCapability, type CapabilityDefinition } from './capabilityTable';
import type { HardwareDevice } from './hardwareDevice';

const device = (id: string, type: string): HardwareDevice => ({ id, name: id, connected: true, type });

/** The list the native side reports on a machine with one ENTTEC interface. */
const hardware: HardwareDevice[] = [
  device('audio-out-0', 'audio'),
  device('audio-out-1', 'audio'),
  device('audio-in-0', 'audio'),
  device('serial-/dev/ttyUSB0', 'dmx'),
  device('dmx-vesk-1', 'dmx'),
  device('dmx-loop-1', 'dmx'),
  device('midi-vesk-1', 'midi'),
  device('video-vesk-1', 'video'),
];

interface StoredOutputs {
  masterOutput?: string | null;
  lightingOutput?: string | null;
}

function capability(id: string): CapabilityDefinition {
  const found = findCapability(id);
  if (!found) throw new Error(`no capability ${id}`);
  return found;
}

describe('capabilityTable', () => {
  it('lists the five capabilities in card order with their texts', () => {
    expect(capabilityTable.map(({ id, label }) => [id, label])).toEqual([
      ['dmx', 'Lighting'],
      ['audio', 'Audio'],
      ['video', 'Video'],
      ['osc', 'OSC'],
      ['midi', 'MIDI'],
    ]);
    expect(capability('osc').description).toBe('Listen and send commands over the local network.');
  });

  it.each([
    ['dmx', ['serial-/dev/ttyUSB0', 'dmx-vesk-1', 'dmx-loop-1']],
    ['audio', ['audio-out-0', 'audio-out-1']],
    ['video', ['video-vesk-1']],
    ['osc', []],
    ['midi', ['midi-vesk-1']],
  ])('offers %s only its own devices', (id, expected) => {
    expect(devicesOfferedFor(capability(id), hardware).map((offered) => offered.id)).toEqual(expected);
  });

  it.each<[string, string, StoredOutputs, HardwareDevice[], boolean]>([
    ['dmx with no output', 'dmx', { lightingOutput: null }, hardware, false],
    ['dmx with a listed output', 'dmx', { lightingOutput: 'dmx-vesk-1' }, hardware, true],
    ['dmx with an output that is not listed', 'dmx', { lightingOutput: 'serial-/dev/ttyUSB9' }, hardware, false],
    ['dmx with an output listed under another type', 'dmx', { lightingOutput: 'audio-out-0' }, hardware, false],
    ['audio with no master output', 'audio', { masterOutput: null }, hardware, false],
    ['audio with a listed master output', 'audio', { masterOutput: 'audio-out-1' }, hardware, true],
    ['audio before the first fetch', 'audio', { masterOutput: 'audio-out-1' }, [], false],
    ['video without devices', 'video', {}, [], true],
    ['osc without devices', 'osc', {}, [], true],
    ['midi without devices', 'midi', {}, [], true],
  ])('counts %s as configured: %s', (_name, id, stored, devices, expected) => {
    const input = {
      devices,
      audioConfig: { ...freshAudioConfig(), masterOutput: stored.masterOutput ?? null },
      lightingConfig: { ...freshLightingConfig(), output: stored.lightingOutput ?? null },
    };
    expect(capability(id).isConfigured(input)).toBe(expected);
  });
});
