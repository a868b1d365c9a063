import { fireEvent, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { LightingConfig } from '../../show/projectDocument';
import { listedOptions, openPage, pickerButton, renderPatchSetup } from './renderPatchSetup';

async function showLighting(lightingConfig: Partial<LightingConfig> = {}) {
  const handle = await renderPatchSetup({ seed: { lightingConfig } });
  openPage('Lighting');
  return handle;
}

const inputsCard = () => within(screen.getByRole('region', { name: 'DMX Inputs' }));
const outputCard = () => within(screen.getByRole('region', { name: 'DMX Output' }));
const fadeSlider = () => screen.queryByRole('slider', { name: 'Fade Time' });

describe('LightingConfigPanel', () => {
  it('starts a fresh show with two empty inputs, no output and an instant blackout', async () => {
    await showLighting();
    expect(inputsCard().getByText('2 / 16')).toBeInTheDocument();
    expect(inputsCard().getAllByRole('button', { name: /None selected$/ })).toHaveLength(2);
    expect(outputCard().getByText('0 / 1')).toBeInTheDocument();
    expect(pickerButton('On Empty Timeline')).toHaveTextContent('Blackout');
    expect(screen.getByText('0.0s')).toBeInTheDocument();
    expect(fadeSlider()).toHaveAttribute('max', '5');
    expect(fadeSlider()).toHaveAttribute('step', '0.1');
  });

  it('keeps inputs apart but lets the output share a device with an input', async () => {
    const { setup } = await showLighting({ inputs: ['dmx-vesk-1', null] });
    fireEvent.click(pickerButton('2'));
    expect(listedOptions()).toEqual(['DMX USB Pro', 'DMX Loopback']);

    // Opening the output closes the input's list: one open picker per page.
    fireEvent.click(pickerButton('Master DMX Output'));
    expect(screen.getAllByRole('listbox')).toHaveLength(1);
    expect(listedOptions()).toEqual(['DMX USB Pro', 'Vesk DMX Node', 'DMX Loopback']);
    fireEvent.click(screen.getByRole('option', { name: 'Vesk DMX Node' }));
    expect(setup().lightingConfig).toMatchObject({ inputs: ['dmx-vesk-1', null], output: 'dmx-vesk-1' });
    expect(outputCard().getByText('1 / 1')).toBeInTheDocument();
  });

  it('adds inputs up to sixteen and removes them, showing the empty text with none', async () => {
    const { setup } = await showLighting({ inputs: new Array(15).fill(null) });
    fireEvent.click(inputsCard().getByRole('button', { name: 'Add Input Source' }));
    expect(inputsCard().getByText('16 / 16')).toBeInTheDocument();
    expect(inputsCard().queryByRole('button', { name: 'Add Input Source' })).not.toBeInTheDocument();

    // Looked up by tooltip: sixteen role queries over the whole page are slow in the test DOM.
    for (let left = 16; left > 0; left -= 1) fireEvent.click(screen.getAllByTitle('Remove input')[0]!);
    expect(setup().lightingConfig.inputs).toEqual([]);
    expect(inputsCard().getByText('No input sources added.')).toBeInTheDocument();
    expect(inputsCard().getByText('0 / 16')).toBeInTheDocument();
  });

  it('hides the fade time for hold-last and shows the stored value again on blackout', async () => {
    const { setup } = await showLighting({ blackoutFadeTime: 2.5 });
    expect(screen.getByText('2.5s')).toBeInTheDocument();
    fireEvent.change(fadeSlider()!, { target: { value: '3.7' } });
    expect(setup().lightingConfig.blackoutFadeTime).toBe(3.7);

    fireEvent.click(pickerButton('On Empty Timeline'));
    expect(screen.getByRole('option', { name: 'Blackout' })).toHaveAttribute('aria-selected', 'true');
    fireEvent.click(screen.getByRole('option', { name: 'Hold Last' }));
    expect(setup().lightingConfig.emptyTimelineBehavior).toBe('last_value');
    expect(pickerButton('On Empty Timeline')).toHaveTextContent('Hold Last');
    expect(fadeSlider()).not.toBeInTheDocument();

    fireEvent.click(pickerButton('On Empty Timeline'));
    fireEvent.click(screen.getByRole('option', { name: 'Blackout' }));
    expect(setup().lightingConfig.emptyTimelineBehavior).toBe('blackout');
    expect(screen.getByText('3.7s')).toBeInTheDocument();
  });

  it('shows a missing fade time as 0.0s', async () => {
    await showLighting({ blackoutFadeTime: undefined });
    expect(screen.getByText('0.0s')).toBeInTheDocument();
    expect(fadeSlider()).toHaveValue('0');
  });
});
