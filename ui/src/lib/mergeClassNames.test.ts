import { expect, it } from 'vitest';
import { mergeClassNames } from './mergeClassNames';

it.each([
  [['px-2 py-1', false, '', null, undefined, ['text-sm', ['font-bold']]], 'px-2 py-1 text-sm font-bold'],
  [['bg-zinc-900 text-zinc-400', 'bg-cyan-500'], 'text-zinc-400 bg-cyan-500'],
  [['p-4', 'px-2'], 'p-4 px-2'],
  [['px-2 p-4'], 'p-4'],
  [['hover:bg-zinc-800 bg-zinc-900', 'hover:bg-cyan-400'], 'bg-zinc-900 hover:bg-cyan-400'],
  [['hover:text-white lg:grid-cols-1', 'text-red-400 md:grid-cols-2'], 'hover:text-white lg:grid-cols-1 text-red-400 md:grid-cols-2'],
  [['lg:grid-cols-1', 'lg:grid-cols-2'], 'lg:grid-cols-2'],
  [['text-sm text-zinc-500', 'text-emerald-400'], 'text-sm text-emerald-400'],
])('merges %j into "%s"', (parts, expected) => {
  expect(mergeClassNames(...parts)).toBe(expected);
});
