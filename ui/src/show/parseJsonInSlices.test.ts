import { describe, expect, it } from 'vitest';
import { parseJsonInSlices } from './parseJsonInSlices';

const noPause = () => Promise.resolve();
/** Long enough to be read in slices. */
const padding = ' '.repeat(1 << 20);

function outcome(read: () => unknown): { value?: unknown; keys?: string; error?: string } {
  try {
    const value = read();
    return { value, keys: JSON.stringify(value) };
  } catch (error) {
    return { error: `${(error as Error).name}: ${(error as Error).message}` };
  }
}

async function outcomeInSlices(text: string) {
  try {
    const value = await parseJsonInSlices(text, noPause);
    return { value, keys: JSON.stringify(value) };
  } catch (error) {
    return { error: `${(error as Error).name}: ${(error as Error).message}` };
  }
}

describe('parseJsonInSlices', () => {
  const waveform = JSON.stringify(Array.from({ length: 2000 }, (_, i) => i / 3), null, 2);
  const texts: [string, string][] = [
    ['a show as the page writes it', JSON.stringify({ version: '1.0.0', mediaLibrary: [{ id: 'a', waveform: JSON.parse(waveform) as number[] }, { id: 'b' }], lists: [], config: { name: 'é "q" \\' } }, null, 2)],
    ['compact text', '{"a":[1,2,{"b":[3,[4,"]"]]}],"c":{}}'],
    ['every kind of space', ' \t\n\r{ "a" :\n[ 1 ,\t2 ] ,"b":true\r}\n '],
    ['a list at the top', '[{"a":1},[2,[3]],"x",null,false,-1.5e3]'],
    ['a repeated key, whose first place stays', '{"a":1,"b":2,"a":3}'],
    ['a key that looks like a prototype', '{"__proto__":{"x":1},"y":2}'],
    ['numeric keys', '{"b":1,"2":2,"1":3}'],
    ['escapes before quotes', '{"a\\\\":"\\\\\\"","b":["\\\\"]}'],
    ['brackets inside strings', '{"a":"[{","b":["}]",{"c":"]"}]}'],
    ['a flat list followed by an object', '{"w":[1,2,3],"o":{"p":[4]}}'],
    ['a trailing comma', '{"a":[1,2,],"b":1}'],
    ['a missing comma', '{"a":1 "b":2}'],
    ['mismatched brackets', '{"a":[1,2}'],
    ['an unclosed string', '{"a":"b}'],
    ['text after the value', '{"a":1} x'],
    ['a bare word', '{"a":tru}'],
    ['nothing', ''],
    ['a single quote', '{\'a\':1}'],
  ];
  it.each(texts)('reads %s as JSON.parse does, in slices', async (_name, text) => {
    for (const candidate of [text, padding + text + padding]) {
      const expected = outcome(() => JSON.parse(candidate));
      const got = await outcomeInSlices(candidate);
      expect(got.error).toBe(expected.error);
      expect(got.value).toEqual(expected.value);
      expect(got.keys).toBe(expected.keys);
    }
  });

  it('keeps "__proto__" an own member', async () => {
    const value = (await parseJsonInSlices(`{"__proto__":{"polluted":1}}${padding}`, noPause)) as Record<string, unknown>;
    expect(Object.getPrototypeOf(value)).toBe(Object.prototype);
    expect(Object.keys(value)).toEqual(['__proto__']);
  });

  it('gives the page its turn between the members of a large show', async () => {
    const show = { mediaLibrary: Array.from({ length: 8 }, (_, i) => ({ id: `m${i}`, waveform: Array.from({ length: 60_000 }, (_, k) => k / 60_000) })) };
    const text = JSON.stringify(show, null, 2);
    let pauses = 0;
    const value = await parseJsonInSlices(text, () => {
      pauses++;
      return Promise.resolve();
    }, 0);
    expect(value).toEqual(show);
    expect(pauses).toBeGreaterThanOrEqual(8);
  });
});
