import { fireEvent, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { listedOptions, openPage, pickerButton, renderPatchSetup } from '../../test/renderPatchSetup';

async function showAudio(audioConfig: { masterOutput?: string | null; auxOutputs?: (string | null)[] }) {
  const handle = await renderPatchSetup({ seed: { audioConfig } });
  openPage('Audio');
  return handle;
}

function outputsCard(): HTMLElement {
  return screen.getByRole('region', { name: 'Outputs' });
}

/** The device lines that the picker of `label` lists, and whether it offers "Disconnect". */
function listOf(label: string): { options: string[]; disconnect: boolean } {
  fireEvent.click(pickerButton(label));
  const list = { options: listedOptions(), disconnect: screen.queryByRole('button', { name: 'Disconnect' }) !== null };
  fireEvent.click(pickerButton(label));
  return list;
}

describe('AudioConfigPanel', () => {
  it('offers each output device to one output only, each picker still listing its own choice', async () => {
    await showAudio({ masterOutput: 'audio-out-0', auxOutputs: ['audio-out-1', null] });
    expect(listOf('Master Output')).toEqual({ options: ['Main Speakers', 'Lobby Speakers'], disconnect: true });
    expect(listOf('A')).toEqual({ options: ['Stage Monitors', 'Lobby Speakers'], disconnect: true });
    // Never the audio input, though its type is "audio".
    expect(listOf('B')).toEqual({ options: ['Lobby Speakers'], disconnect: false });
  });

  it('lists no device line when every device is used elsewhere', async () => {
    await showAudio({ masterOutput: 'audio-out-0', auxOutputs: ['audio-out-1', 'audio-out-2', null] });
    expect(listOf('C')).toEqual({ options: [], disconnect: false });
    expect(listOf('B')).toEqual({ options: ['Lobby Speakers'], disconnect: true });
    fireEvent.click(pickerButton('C'));
    expect(screen.queryByText('No compatible hardware found.')).not.toBeInTheDocument();
  });

  it('stores a choice, keeps the row on disconnect and shows the chosen device', async () => {
    const { setup } = await showAudio({ auxOutputs: [null] });
    expect(pickerButton('Master Output')).toHaveTextContent('None selected');

    fireEvent.click(pickerButton('A'));
    fireEvent.click(screen.getByRole('option', { name: 'Stage Monitors' }));
    expect(setup().audioConfig).toMatchObject({ masterOutput: null, auxOutputs: ['audio-out-1'] });
    expect(pickerButton('A')).toHaveTextContent('Stage Monitors');

    fireEvent.click(pickerButton('A'));
    expect(screen.getByRole('option', { name: 'Stage Monitors' })).toHaveAttribute('aria-selected', 'true');
    fireEvent.click(screen.getByRole('button', { name: 'Disconnect' }));
    expect(setup().audioConfig.auxOutputs).toEqual([null]);
    expect(screen.queryByRole('listbox')).not.toBeInTheDocument();
  });

  it('counts up to 9 / 9, hides the add button at eight and renumbers after a removal', async () => {
    const seven = ['x0', 'x1', 'x2', 'x3', 'x4', 'x5', 'x6'];
    const { setup } = await showAudio({ auxOutputs: seven });
    const card = within(outputsCard());
    expect(card.getByText('8 / 9')).toBeInTheDocument();

    fireEvent.click(card.getByRole('button', { name: 'Add Aux Output' }));
    expect(card.getByText('9 / 9')).toBeInTheDocument();
    expect(card.queryByRole('button', { name: 'Add Aux Output' })).not.toBeInTheDocument();
    expect(setup().audioConfig.auxOutputs).toEqual([...seven, null]);
    expect(card.getAllByRole('button', { name: 'Remove output' })).toHaveLength(8);
    expect(card.getByText('H')).toBeInTheDocument();

    fireEvent.click(card.getAllByRole('button', { name: 'Remove output' })[1]!);
    expect(setup().audioConfig.auxOutputs).toEqual(['x0', 'x2', 'x3', 'x4', 'x5', 'x6', null]);
    expect(card.queryByText('H')).not.toBeInTheDocument();
    expect(card.getByText('8 / 9')).toBeInTheDocument();
    expect(card.getByRole('button', { name: 'Add Aux Output' })).toBeInTheDocument();
  });

  it('shows no auxiliary section without auxiliary outputs and counts the master alone', async () => {
    await showAudio({});
    expect(within(outputsCard()).getByText('1 / 9')).toBeInTheDocument();
    expect(screen.queryByText('Auxiliary Outputs')).not.toBeInTheDocument();
  });
});
