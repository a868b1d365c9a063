import { act, fireEvent, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { listedOptions, openPage, pickerButton, renderPatchSetup, testDevices } from '../../test/renderPatchSetup';

const READY = 'Ready for Playback';

describe('DeviceAssignmentPanel for video and MIDI', () => {
  it.each([
    ['Video', 'video', 'Video Output', 'Select the primary display or DeckLink capture card.'],
    ['MIDI', 'midi', 'MIDI Control', 'Select a connected MIDI device to listen for triggers.'],
  ] as const)('offers no disconnect on the %s page while no device of that type is listed', async (label, capability, heading, subtitle) => {
    const devices = testDevices.filter((device) => device.type !== capability);
    await renderPatchSetup({ devices, seed: { assignedDevices: { [capability]: `${capability}-vesk-1` } } });
    openPage(label);
    expect(screen.getByRole('heading', { name: heading })).toBeInTheDocument();
    expect(screen.getByText(subtitle)).toBeInTheDocument();

    fireEvent.click(pickerButton('Hardware Device'));
    expect(pickerButton('Hardware Device')).toHaveTextContent('None selected');
    expect(screen.getByText('No compatible hardware found.')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Disconnect Device' })).not.toBeInTheDocument();
    expect(screen.queryByText(READY)).not.toBeInTheDocument();
  });

  it('assigns the chosen device, says it is ready and disconnects it again', async () => {
    const { setup } = await renderPatchSetup();
    openPage('MIDI');
    fireEvent.click(pickerButton('Hardware Device'));
    expect(listedOptions()).toEqual(['Vesk MIDI Console']);
    expect(screen.queryByRole('button', { name: 'Disconnect Device' })).not.toBeInTheDocument();

    fireEvent.click(screen.getByRole('option', { name: 'Vesk MIDI Console' }));
    expect(screen.queryByRole('listbox')).not.toBeInTheDocument();
    expect(setup().assignedDevices).toMatchObject({ midi: 'midi-vesk-1', video: null, audio: null });
    expect(screen.getByText(READY)).toBeInTheDocument();
    expect(screen.getByText('This device will be exposed to the Scene Canvas as a routable destination.')).toBeInTheDocument();

    fireEvent.click(pickerButton('Hardware Device'));
    fireEvent.click(screen.getByRole('button', { name: 'Disconnect Device' }));
    expect(setup().assignedDevices.midi).toBeNull();
    expect(screen.queryByText(READY)).not.toBeInTheDocument();
  });

  it('disables the scan button and spins its icon while a scan runs', async () => {
    const { bridge } = await renderPatchSetup();
    let finish!: (devices: unknown) => void;
    bridge.handle('get_available_hardware', () => new Promise((resolve) => (finish = resolve)));
    openPage('Video');

    const scan = screen.getByRole('button', { name: 'Scan Hardware' });
    expect(scan).toHaveAttribute('title', 'Scan Hardware');
    fireEvent.click(scan);
    expect(scan).toBeDisabled();
    expect(scan.querySelector('svg')).toHaveClass('animate-spin', 'text-cyan-400');
    expect(bridge.calls.filter((call) => call.command === 'get_available_hardware')).toHaveLength(2);

    await act(async () => finish([...testDevices, { id: 'video-2', name: 'Second Screen', connected: true, type: 'video' }]));
    expect(scan).toBeEnabled();
    fireEvent.click(pickerButton('Hardware Device'));
    expect(listedOptions()).toEqual(['Vesk Projector', 'Second Screen']);
  });
});
