import { describe, expect, it } from 'vitest';
import { freshShowState } from './freshShow';
import type { ProjectDocument } from './projectDocument';
import { buildProjectDocument, serializeProjectDocument } from './serializeProjectDocument';
import freshPageText from './fixtures/fresh-page.pelmp?raw';

const SAVED_AT = new Date('2026-03-14T09:26:53.589Z');

/** The saved text of a document whose dashboard name holds `value`, reduced to that one line. */
function savedLineOf(value: unknown): string {
  const state = freshShowState();
  state.config = { ...state.config, probe: value };
  const text = serializeProjectDocument(buildProjectDocument(state, SAVED_AT));
  const probeAt = text.indexOf('"probe"');
  return probeAt < 0 ? '(left out)' : text.slice(probeAt, text.indexOf('\n  }', probeAt));
}

describe('serializeProjectDocument', () => {
  it('writes a fresh page exactly as the reference document', () => {
    const text = serializeProjectDocument(buildProjectDocument(freshShowState(), SAVED_AT));
    expect(text).toBe(freshPageText);
    expect(text.charCodeAt(0)).toBe('{'.charCodeAt(0));
    expect(text.endsWith('}')).toBe(true);
  });

  it('writes the save moment as 24-character UTC time with milliseconds', () => {
    const { timestamp } = buildProjectDocument(freshShowState(), new Date(Date.UTC(2026, 0, 5, 7, 8, 9, 4)));
    expect(timestamp).toBe('2026-01-05T07:08:09.004Z');
  });

  it.each([
    ['integers without a fraction', 8000, '"probe": 8000'],
    ['negative zero as zero', -0, '"probe": 0'],
    ['the shortest form that reads back', 0.1 + 0.2, '"probe": 0.30000000000000004'],
    ['a third at full precision', 1 / 3, '"probe": 0.3333333333333333'],
    ['large numbers with an exponent', 1e21, '"probe": 1e+21'],
    ['not-a-number as null', Number.NaN, '"probe": null'],
    ['infinity as null', Number.POSITIVE_INFINITY, '"probe": null'],
    ['an absent value by leaving the member out', undefined, '(left out)'],
    ['an absent array element as null', [1, undefined, 2], '"probe": [\n      1,\n      null,\n      2\n    ]'],
    ['empty containers inline', { a: {}, b: [] }, '"probe": {\n      "a": {},\n      "b": []\n    }'],
    ['quotes, backslashes and control characters escaped', 'a"b\\c\n\t\u0001', '"probe": "a\\"b\\\\c\\n\\t\\u0001"'],
    ['other characters as they are', 'é ✨ \u2028 /', '"probe": "é ✨ \u2028 /"'],
  ])('writes %s', (_name, value, expected) => {
    expect(savedLineOf(value)).toBe(expected);
  });

  it('builds the twelve members in saved order', () => {
    const document = buildProjectDocument(freshShowState(), SAVED_AT) as unknown as Record<string, unknown>;
    expect(Object.keys(document)).toEqual([
      'version',
      'timestamp',
      'config',
      'patches',
      'audioConfig',
      'lightingConfig',
      'oscConfig',
      'widgets',
      'lists',
      'mediaLibrary',
      'enabledCapabilities',
      'snappingConfig',
    ] satisfies (keyof ProjectDocument)[]);
  });
});
