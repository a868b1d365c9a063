import { describe, expect, it } from 'vitest';
import { writeJsonInSlices } from './writeJsonInSlices';

const noPause = () => Promise.resolve();

describe('writeJsonInSlices', () => {
  const noop = () => {};
  const deep = { a: { b: { c: { d: { e: { f: [1, 2, [3, { g: 'h' }]] } } } } } };
  const values: [string, object][] = [
    ['an empty object', {}],
    ['an empty list', []],
    ['nested empty ones', { a: [], b: {}, c: [[], [{}]] }],
    ['plain values of every kind', [1, -0, 1.5e300, NaN, Infinity, null, true, 'a "quoted"\n\u2028 é 🎵', undefined, noop]],
    ['members left out', { a: undefined, b: noop, c: 1, d: Symbol('s') }],
    ['numeric keys first', { b: 1, 2: 'x', a: 2, 1: 'y' }],
    ['a key that looks like a prototype', JSON.parse('{"__proto__": {"x": 1}, "y": [1]}') as object],
    ['a date', { when: new Date(0), list: [new Date(1)] }],
    ['lists of objects and of lists', [{ a: 1 }, [1, 2], 'x', [{ b: [] }]]],
    ['deeper than the longest space argument', deep],
    ['a long list of plain values', { waveform: Array.from({ length: 10_000 }, (_, i) => (i % 7) / 3) }],
    ['a long list deep down', { a: [{ b: [{ c: [{ d: Array.from({ length: 9000 }, (_, i) => i) }] }] }] }],
  ];
  it.each(values)('writes %s exactly as JSON.stringify with two spaces', async (_name, value) => {
    expect(await writeJsonInSlices(value, noPause)).toBe(JSON.stringify(value, null, 2));
  });

  it('gives the page its turn between slices of a large show', async () => {
    const show = {
      mediaLibrary: Array.from({ length: 8 }, (_, i) => ({ id: `m${i}`, waveform: Array.from({ length: 60_000 }, (_, k) => k / 60_000) })),
    };
    let pauses = 0;
    const text = await writeJsonInSlices(show, () => {
      pauses++;
      return Promise.resolve();
    }, 0);
    expect(text).toBe(JSON.stringify(show, null, 2));
    expect(pauses).toBeGreaterThan(8 * Math.floor(60_000 / 4096));
  });

  it('refuses a cycle as JSON.stringify does', async () => {
    const cyclic: Record<string, unknown> = { a: 1 };
    cyclic.self = { back: cyclic };
    await expect(writeJsonInSlices(cyclic, noPause)).rejects.toThrow(TypeError);
  });
});
