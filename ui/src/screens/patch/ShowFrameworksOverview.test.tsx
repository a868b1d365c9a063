import { fireEvent, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { renderPatchSetup, sidebar } from '../../test/renderPatchSetup';

function overview(): HTMLElement {
  return screen.getByRole('region', { name: 'Show Frameworks' });
}

function textOf(element: HTMLElement, reference: string): string {
  return document.getElementById(element.getAttribute(reference) ?? '')?.textContent ?? '';
}

function cards(): { label: string; status: string | undefined; text: string }[] {
  return within(overview())
    .queryAllByRole('button')
    .map((card) => ({ label: textOf(card, 'aria-labelledby'), status: card.dataset.status, text: textOf(card, 'aria-describedby') }));
}

describe('ShowFrameworksOverview', () => {
  it('shows the empty-show box and a sidebar with only the overview entry when nothing is enabled', async () => {
    await renderPatchSetup({ seed: { enabledCapabilities: [] } });
    expect(screen.getByText('No frameworks are enabled in this show file.')).toBeInTheDocument();
    expect(cards()).toEqual([]);
    expect(within(sidebar()).getAllByRole('button').map((entry) => entry.textContent)).toEqual(['Show Frameworks']);
  });

  it('orders the cards as the capability table does and shows which need attention', async () => {
    await renderPatchSetup({
      seed: {
        enabledCapabilities: ['midi', 'osc', 'video', 'audio', 'dmx', 'laser'],
        // The output is not in the device list, the master output is.
        lightingConfig: { output: 'serial-UNPLUGGED' },
        audioConfig: { masterOutput: 'audio-out-1' },
      },
    });
    const attention = 'Configuration requires attention. Click to resolve.';
    expect(cards()).toEqual([
      { label: 'Lighting', status: 'needs-attention', text: attention },
      { label: 'Audio', status: 'configured', text: 'Route multi-channel audio tracks to hardware interfaces.' },
      { label: 'Video', status: 'configured', text: 'Hardware-accelerated video playback and projection surfaces.' },
      { label: 'OSC', status: 'configured', text: 'Listen and send commands over the local network.' },
      { label: 'MIDI', status: 'configured', text: 'Connect MIDI consoles or trigger external devices.' },
    ]);
    expect(screen.getByText(attention)).toHaveClass('text-red-400');
  });

  it('leads from a card to its capability page', async () => {
    await renderPatchSetup({ seed: { enabledCapabilities: ['osc', 'audio'] } });
    fireEvent.click(within(overview()).getByRole('button', { name: 'Audio' }));
    expect(screen.getByRole('heading', { name: 'Audio Configuration' })).toBeInTheDocument();
    expect(within(sidebar()).getByRole('button', { name: 'Audio' })).toHaveAttribute('aria-current', 'page');
  });
});
