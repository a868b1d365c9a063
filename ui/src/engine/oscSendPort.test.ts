import { expect, it } from 'vitest';
import { oscSendPort } from './oscSendPort';

it.each<[unknown, number]>([
  [9001, 9001],
  ['9001', 9001],
  ['9001abc', 9001],
  ['abc', 8000],
  [0, 8000],
  ['0', 8000],
  ['', 8000],
  [null, 8000],
  [undefined, 8000],
])('reads the send port %j as %i', (sendPort, port) => {
  expect(oscSendPort(sendPort)).toBe(port);
});
