import { describe, expect, it } from 'vitest';
import { projectComparisonText, sameComparisonText, sameJsonText } from './comparisonText';
import { freshShowState } from './freshShow';
import type { MediaItem, ShowState } from './projectDocument';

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

describe('sameJsonText', () => {
  const noop = () => {};
  const at = (key: string, value: unknown) => ({ [key]: value });
  // Pairs whose texts are equal and pairs whose texts differ, as JSON.stringify writes them.
  const pairs: [unknown, unknown][] = [
    [1, 1.0],
    [0, -0],
    [NaN, null],
    [Infinity, null],
    ['a', 'a'],
    ['a', 'b'],
    [1, '1'],
    [true, 'true'],
    [null, undefined],
    [[], {}],
    [['a'], { 0: 'a' }],
    [[1, 2], [1, 2]],
    [[1, 2], [2, 1]],
    [[1], [1, 1]],
    [[undefined, noop], [null, null]],
    [{ a: 1, b: undefined }, { a: 1 }],
    [{ a: 1, f: noop }, { a: 1 }],
    [{ a: 1, b: 2 }, { b: 2, a: 1 }],
    [{ 2: 'x', 1: 'y' }, { 1: 'y', 2: 'x' }],
    [at('__proto__', 1), at('__proto__', 1)],
    [{ when: new Date(0) }, { when: '1970-01-01T00:00:00.000Z' }],
    [{ nested: [{ deep: [1, { x: 'é' }] }] }, { nested: [{ deep: [1, { x: 'é' }] }] }],
    [{ nested: [{ deep: [1, { x: 'é' }] }] }, { nested: [{ deep: [1, { x: 'e' }] }] }],
    [{ a: [] }, { a: {} }],
  ];
  it.each(pairs)('agrees with the written texts for %j and %j', (a, b) => {
    expect(sameJsonText(a, b)).toBe(JSON.stringify(a) === JSON.stringify(b));
    expect(sameJsonText(b, a)).toBe(JSON.stringify(a) === JSON.stringify(b));
  });

  it('agrees with the comparison texts of whole shows, and skips what two shows share', () => {
    const base = freshShowState();
    const waveform = Array.from({ length: 60_000 }, (_, i) => i / 7);
    const item: MediaItem = { id: 'm', type: 'audio', path: '/a.wav', waveform };
    const opened: ShowState = { ...base, mediaLibrary: [item] };
    const cases: ShowState[] = [
      { ...opened },
      { ...opened, mediaLibrary: [{ ...item, waveform: [...waveform] }] },
      { ...opened, mediaLibrary: [{ ...item, waveform: [...waveform.slice(0, -1), 0] }] },
      { ...opened, config: { ...opened.config, name: 'renamed' } },
      { ...opened, widgets: [] },
    ];
    for (const state of cases) {
      expect(sameComparisonText(opened, state)).toBe(projectComparisonText(opened) === projectComparisonText(state));
    }
  });
});
