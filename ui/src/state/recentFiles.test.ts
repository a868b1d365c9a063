import { beforeEach, describe, expect, it } from 'vitest';
import { pushRecentFile, readRecentFiles, RECENT_FILES_STORAGE_KEY, writeRecentFiles } from './recentFiles';

describe('pushRecentFile', () => {
  it.each([
    { name: 'puts a new path first', list: ['/b', '/c'], path: '/a', expected: ['/a', '/b', '/c'] },
    { name: 'leaves the list alone when the path is already first', list: ['/a', '/b'], path: '/a', expected: ['/a', '/b'] },
    { name: 'moves a known path to the front', list: ['/a', '/b', '/c'], path: '/c', expected: ['/c', '/a', '/b'] },
    {
      name: 'drops the oldest when a sixth path arrives',
      list: ['/5', '/4', '/3', '/2', '/1'],
      path: '/6',
      expected: ['/6', '/5', '/4', '/3', '/2'],
    },
  ])('$name', ({ list, path, expected }) => {
    expect(pushRecentFile(list, path)).toEqual(expected);
  });
});

describe('readRecentFiles', () => {
  beforeEach(() => localStorage.clear());

  it('reads back what was written', () => {
    writeRecentFiles(localStorage, ['/shows/a.pelmp', '/shows/b.pelmd']);
    expect(localStorage.getItem(RECENT_FILES_STORAGE_KEY)).toBe('["/shows/a.pelmp","/shows/b.pelmd"]');
    expect(readRecentFiles(localStorage)).toEqual(['/shows/a.pelmp', '/shows/b.pelmd']);
  });

  it.each([
    ['a missing key', null],
    ['text that is not JSON', '[/shows/a.pelmp'],
    ['an object', '{"0":"/shows/a.pelmp"}'],
    ['a list holding a number', '["/shows/a.pelmp",3]'],
  ])('ignores %s', (_, stored) => {
    if (stored !== null) localStorage.setItem(RECENT_FILES_STORAGE_KEY, stored);
    expect(readRecentFiles(localStorage)).toEqual([]);
  });

  it('brings a hand-edited list back to five distinct paths', () => {
    localStorage.setItem(RECENT_FILES_STORAGE_KEY, JSON.stringify(['/a', '/a', '/b', '/c', '/d', '/e', '/f']));
    expect(readRecentFiles(localStorage)).toEqual(['/a', '/b', '/c', '/d', '/e']);
  });
});
