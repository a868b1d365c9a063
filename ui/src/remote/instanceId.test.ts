import { beforeEach, expect, it } from 'vitest';
import { INSTANCE_ID_STORAGE_KEY, makeInstanceId, readOrCreateInstanceId } from './instanceId';

beforeEach(() => localStorage.clear());

it('makes 8 characters of 0-9 and a-z, drawing every one of them', () => {
  const seen = new Set<string>();
  for (let round = 0; round < 200; round += 1) {
    const id = makeInstanceId();
    expect(id).toMatch(/^[0-9a-z]{8}$/);
    for (const character of id) seen.add(character);
  }
  expect(seen.size).toBe(36);
});

it('makes the id once and keeps it; a removed key gives a new one', () => {
  const first = readOrCreateInstanceId(localStorage);
  expect(localStorage.getItem(INSTANCE_ID_STORAGE_KEY)).toBe(first);
  expect(readOrCreateInstanceId(localStorage)).toBe(first);

  localStorage.removeItem(INSTANCE_ID_STORAGE_KEY);
  const second = readOrCreateInstanceId(localStorage);
  expect(second).not.toBe(first);
  expect(localStorage.getItem(INSTANCE_ID_STORAGE_KEY)).toBe(second);
});

it('uses a stored id as it is', () => {
  localStorage.setItem(INSTANCE_ID_STORAGE_KEY, 'stage042');
  expect(readOrCreateInstanceId(localStorage)).toBe('stage042');
});
