// Test harness of the patch setup: a real setup manager over the fake bridge, filled the way an
// opened show fills it, and the modal opened once the show is in, as the shell does.
import { configure, fireEvent, render, screen, within } from '@testing-library/react';
import { useEffect, useState } from 'react';
import { freshAudioConfig, freshDevicePatches, freshLightingConfig, freshOscConfig } from '../show/freshShow';
import type { AudioConfig, DevicePatches, LightingConfig, OscConfig } from '../show/projectDocument';
import type { HardwareDevice } from '../state/hardwareDevice';
import { SetupManagerProvider, useSetupManager, type SetupManagerValue } from '../state/SetupManagerProvider';
import { installFakeBridge, type FakeBridge } from './fakeBridge';
import { settle } from './settle';
import { PatchSetupModal } from '../screens/patch/PatchSetupModal';
import patchSetupDevices from './patchSetupDevices.json';

// The test DOM loads no style sheet, so nothing is ever hidden by CSS; skipping the visibility
// check of every ancestor makes the role queries over the whole modal several times faster.
configure({ defaultHidden: true });

// One device of every kind, shared with the browser tests of the patch setup.
export const testDevices: HardwareDevice[] = patchSetupDevices;

export interface PatchSetupSeed {
  enabledCapabilities?: string[];
  assignedDevices?: Partial<DevicePatches>;
  audioConfig?: Partial<AudioConfig>;
  lightingConfig?: Partial<LightingConfig>;
  oscConfig?: Partial<OscConfig>;
}

export interface PatchSetupHandle {
  bridge: FakeBridge;
  /** The setup manager's current value. */
  setup: () => SetupManagerValue;
  /** The "send_dmx" calls so far. */
  dmxCalls: () => Record<string, unknown>[];
}

const ALL_CAPABILITIES = ['dmx', 'audio', 'video', 'osc', 'midi'];

export async function renderPatchSetup(
  { devices = testDevices, seed = {} }: { devices?: HardwareDevice[]; seed?: PatchSetupSeed } = {},
): Promise<PatchSetupHandle> {
  const bridge = installFakeBridge();
  bridge.handle('get_available_hardware', () => devices);
  let current: SetupManagerValue | null = null;

  function Harness() {
    const setup = useSetupManager();
    current = setup;
    const [isOpen, setIsOpen] = useState(false);
    const [isSeeded, setIsSeeded] = useState(false);
    const { setEnabledCapabilities, setAssignedDevices, setAudioConfig, setLightingConfig, setOscConfig } = setup;
    useEffect(() => {
      setEnabledCapabilities(seed.enabledCapabilities ?? ALL_CAPABILITIES);
      setAssignedDevices({ ...freshDevicePatches(), ...seed.assignedDevices });
      setAudioConfig({ ...freshAudioConfig(), ...seed.audioConfig });
      setLightingConfig({ ...freshLightingConfig(), ...seed.lightingConfig });
      setOscConfig({ ...freshOscConfig(), ...seed.oscConfig });
      setIsSeeded(true);
    }, [setEnabledCapabilities, setAssignedDevices, setAudioConfig, setLightingConfig, setOscConfig]);
    useEffect(() => {
      if (isSeeded && !setup.isLoadingDevices) setIsOpen(true);
    }, [isSeeded, setup.isLoadingDevices]);
    if (isOpen) return <PatchSetupModal onClose={() => setIsOpen(false)} />;
    return isSeeded ? (
      <button type="button" onClick={() => setIsOpen(true)}>
        open patch setup
      </button>
    ) : null;
  }

  await settle(() =>
    render(
      <SetupManagerProvider>
        <Harness />
      </SetupManagerProvider>,
    ),
  );
  screen.getByRole('dialog');
  return {
    bridge,
    setup: () => {
      if (!current) throw new Error('the setup manager was never shown');
      return current;
    },
    dmxCalls: () => bridge.calls.filter((call) => call.command === 'send_dmx').map((call) => call.args),
  };
}

export function sidebar(): HTMLElement {
  return screen.getByRole('navigation');
}

/** Shows a page through the sidebar, the way the operator does. */
export function openPage(label: string): void {
  fireEvent.click(within(sidebar()).getByRole('button', { name: label }));
}

/** The picker button whose slot label (or badge) is `label`. */
export function pickerButton(label: string): HTMLElement {
  return screen.getByRole('button', { name: new RegExp(`^${label} `) });
}

/** Names of the device lines of the one open list. */
export function listedOptions(): string[] {
  return screen.queryAllByRole('option').map((option) => option.textContent ?? '');
}
