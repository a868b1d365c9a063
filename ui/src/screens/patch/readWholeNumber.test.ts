import { describe, expect, it } from 'vitest';
import { readWholeNumber } from './readWholeNumber';

describe('readWholeNumber', () => {
  it.each([
    ['8000', 8000],
    ['12.7', 12],
    ['', 0],
    ['-5', -5],
    ['+42', 42],
    ['-0', 0],
    ['1e5', 1],
    ['.5', 0],
    ['007', 7],
  ])('reads %j as %d', (text, expected) => {
    expect(Object.is(readWholeNumber(text), expected)).toBe(true);
  });
});
