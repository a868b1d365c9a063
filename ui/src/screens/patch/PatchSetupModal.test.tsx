import { fireEvent, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { settle } from '../../test/settle';
import { listedOptions, openPage, pickerButton, renderPatchSetup, sidebar } from '../../test/renderPatchSetup';

const blackout = (sourceId: string) => ({ sourceId, universe: 1, data: new Array(512).fill(0) });

describe('PatchSetupModal', () => {
  it('lists the enabled capabilities in the show order, skips unknown ids and opens on the overview each time', async () => {
    await renderPatchSetup({ seed: { enabledCapabilities: ['midi', 'laser', 'audio', 'dmx'] } });

    const entries = within(sidebar()).getAllByRole('button').map((entry) => entry.textContent);
    expect(entries).toEqual(['Show Frameworks', 'MIDI', 'Audio', 'Lighting']);
    expect(within(sidebar()).getByRole('button', { name: 'Show Frameworks' })).toHaveAttribute('aria-current', 'page');

    openPage('Audio');
    expect(screen.getByRole('heading', { name: 'Audio Configuration' })).toBeInTheDocument();
    expect(within(sidebar()).getByRole('button', { name: 'Audio' })).toHaveAttribute('aria-current', 'page');

    fireEvent.click(screen.getByRole('button', { name: 'Confirm' }));
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'open patch setup' }));
    expect(screen.getByRole('heading', { name: 'Show Frameworks' })).toBeInTheDocument();
  });

  it('closes an open picker when another page is shown', async () => {
    await renderPatchSetup();
    openPage('Audio');
    fireEvent.click(pickerButton('Master Output'));
    expect(screen.getByRole('listbox')).toBeInTheDocument();

    openPage('Lighting');
    openPage('Audio');
    expect(screen.queryByRole('listbox')).not.toBeInTheDocument();
  });

  it('sends one blackout frame on opening with an output and one per change of output, none otherwise', async () => {
    const handle = await renderPatchSetup({ seed: { lightingConfig: { output: 'serial-EN123' } } });
    expect(handle.dmxCalls()).toEqual([blackout('serial-EN123')]);

    openPage('Lighting');
    const choose = async (name: string) => {
      fireEvent.click(pickerButton('Master DMX Output'));
      fireEvent.click(screen.getByRole(name === 'Disconnect' ? 'button' : 'option', { name }));
      await settle();
    };
    await choose('Vesk DMX Node');
    expect(handle.dmxCalls()).toEqual([blackout('serial-EN123'), blackout('dmx-vesk-1')]);
    await choose('Vesk DMX Node');
    await choose('Disconnect');
    fireEvent.click(screen.getByRole('button', { name: 'Confirm' }));
    await settle();
    expect(handle.dmxCalls()).toHaveLength(2);
    expect(handle.setup().lightingConfig.output).toBeNull();
  });

  it('sends nothing when it opens without an output', async () => {
    const handle = await renderPatchSetup();
    await settle();
    expect(handle.dmxCalls()).toEqual([]);
  });

  it('writes a failed blackout send to the console with the error alone and keeps the output', async () => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { bridge, setup } = await renderPatchSetup({ devices: [], seed: { lightingConfig: { output: 'serial-GONE' } } });
    bridge.handle('send_dmx', () => {
      throw 'Failed to open port';
    });
    // The first frame went out before the handler was set; a reopening sends the failing one.
    fireEvent.click(screen.getByRole('button', { name: 'Confirm' }));
    fireEvent.click(screen.getByRole('button', { name: 'open patch setup' }));
    await settle();

    expect(consoleError).toHaveBeenCalledTimes(1);
    expect(consoleError).toHaveBeenCalledWith('Failed to open port');
    expect(setup().lightingConfig.output).toBe('serial-GONE');
    openPage('Lighting');
    fireEvent.click(pickerButton('Master DMX Output'));
    expect(listedOptions()).toEqual([]);
    expect(screen.getByText('No compatible hardware found.')).toBeInTheDocument();
  });
});
