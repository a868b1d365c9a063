import { fireEvent, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { openPage, renderPatchSetup } from '../../test/renderPatchSetup';

async function showOsc() {
  const handle = await renderPatchSetup();
  openPage('OSC');
  return handle;
}

describe('OscConfigPanel', () => {
  it('shows the stored target and has no scan button', async () => {
    await showOsc();
    expect(
      screen.getByText(
        'Define how Pelmoran Design broadcasts and receives Open Sound Control messages over the local network.',
      ),
    ).toBeInTheDocument();
    expect(screen.getByLabelText('Host')).toHaveValue('127.0.0.1');
    expect(screen.getByLabelText('Host')).toHaveAttribute('placeholder', 'e.g. 192.168.1.100');
    expect(screen.getByLabelText('Send Port')).toHaveValue(8000);
    expect(screen.getByLabelText('Receive Port')).toHaveValue(9000);
    expect(screen.getByRole('button', { name: 'UDP' })).toHaveAttribute('aria-pressed', 'true');
    expect(screen.queryByRole('button', { name: 'Scan Hardware' })).not.toBeInTheDocument();
  });

  it.each([
    ['Send Port', 'sendPort', '12.7', 12],
    ['Send Port', 'sendPort', '', 0],
    ['Receive Port', 'receivePort', '9001', 9001],
    ['Receive Port', 'receivePort', '', 0],
  ] as const)('stores %s typed as %j as %d, leaving the other fields', async (label, field, text, stored) => {
    const { setup } = await showOsc();
    const before = setup().oscConfig;
    fireEvent.change(screen.getByLabelText(label), { target: { value: text } });
    expect(setup().oscConfig).toEqual({ ...before, [field]: stored });
  });

  it('stores the host as typed and the chosen protocol', async () => {
    const { setup } = await showOsc();
    fireEvent.change(screen.getByLabelText('Host'), { target: { value: '10.0.0.' } });
    fireEvent.click(screen.getByRole('button', { name: 'TCP' }));
    expect(setup().oscConfig).toEqual({ connectionType: 'TCP', host: '10.0.0.', sendPort: 8000, receivePort: 9000 });
    expect(screen.getByRole('button', { name: 'TCP' })).toHaveAttribute('aria-pressed', 'true');
    expect(screen.getByRole('button', { name: 'UDP' })).toHaveAttribute('aria-pressed', 'false');
  });
});
