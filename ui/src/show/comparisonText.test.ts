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
