import { describe, expect, it } from 'vitest';
import { lastPathComponent } from '../../lib/pathParts';
import { recentPlayShows } from './recentEntries';

describe('recent play shows', () => {
  it('keeps only play shows, extension in exact case, in the list order', () => {
    const list = ['/a/Late.pelmp', '/a/Design.pelmd', '/a/Loud.PELMP', '/a/Early.pelmp', '/a/notes.pelmp.txt'];
    expect(recentPlayShows(list).map((entry) => entry.path)).toEqual(['/a/Late.pelmp', '/a/Early.pelmp']);
    expect(recentPlayShows(['/a/One.pelmd', '/b/Two.pelmd'])).toEqual([]);
  });

  it.each([
    ['/home/op/shows/tour/Gala.pelmp', 'Gala.pelmp', 'shows/tour'],
    ['C:\\Users\\op\\Shows\\Gala.pelmp', 'Gala.pelmp', 'op/Shows'],
    ['D:\\Shows/mixed\\Gala.pelmp', 'Gala.pelmp', 'Shows/mixed'],
    ['/shows/Gala.pelmp', 'Gala.pelmp', 'shows'],
    ['C:\\Gala.pelmp', 'Gala.pelmp', 'C:'],
    ['Gala.pelmp', 'Gala.pelmp', ''],
    ['/Gala.pelmp', 'Gala.pelmp', ''],
  ])('labels %s as %s in %s', (path, fileName, folderLine) => {
    expect(recentPlayShows([path])).toEqual([{ path, fileName, folderLine }]);
  });

  it('takes the same file name from slashes and backslashes', () => {
    expect(lastPathComponent('C:\\Shows\\Gala.pelmp')).toBe('Gala.pelmp');
    expect(lastPathComponent('C:/Shows/Gala.pelmp')).toBe('Gala.pelmp');
    expect(lastPathComponent('Gala.pelmp')).toBe('Gala.pelmp');
  });
});
