import { expect, it } from 'vitest';
import { projectComparisonText } from './comparisonText';
import { freshShowState } from './freshShow';

it('compares the ten show parts compactly, in their fixed order', () => {
  const text = projectComparisonText(freshShowState());
  expect(Object.keys(JSON.parse(text))).toEqual([
    'config',
    'patches',
    'audioConfig',
    'lightingConfig',
    'oscConfig',
    'enabledCapabilities',
    'snappingConfig',
    'widgets',
    'lists',
    'mediaLibrary',
  ]);
  expect(text).not.toMatch(/\s/);
  expect(text.startsWith('{"config":{"name":"dashboard-1"')).toBe(true);
});

it('leaves waveforms out, so an analysis answer never reads as a change', () => {
  const item = { id: 'media-1', type: 'audio', path: '/media/intro.wav', name: 'Intro' };
  const analysed = { ...freshShowState(), mediaLibrary: [{ ...item, waveform: [0.5, 1] }] };
  expect(projectComparisonText(analysed)).toBe(projectComparisonText({ ...freshShowState(), mediaLibrary: [item] }));
  const renamed = { ...analysed, mediaLibrary: [{ ...item, name: 'Renamed', waveform: [0.5, 1] }] };
  expect(projectComparisonText(renamed)).not.toBe(projectComparisonText(analysed));
});
