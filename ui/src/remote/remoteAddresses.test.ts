import { describe, expect, it } from 'vitest';
import {
  checkBaseAddress,
  COORDINATOR_ADDRESS_VARIABLE,
  DEFAULT_COORDINATOR_ADDRESS,
  DEFAULT_WEB_SERVICE_ADDRESS,
  readRemoteAddresses,
} from './remoteAddresses';

describe('remote-play base addresses', () => {
  it('default to hosts that cannot resolve', () => {
    const addresses = readRemoteAddresses({});
    expect(addresses).toEqual({ coordinator: DEFAULT_COORDINATOR_ADDRESS, webService: DEFAULT_WEB_SERVICE_ADDRESS });
    expect(new URL(addresses.coordinator).hostname).toMatch(/\.invalid$/);
    expect(new URL(addresses.webService).hostname).toMatch(/\.invalid$/);
  });

  it('take the build settings, without a trailing slash', () => {
    expect(
      readRemoteAddresses({
        VITE_REMOTE_COORDINATOR_URL: 'wss://127.0.0.1:9443/',
        VITE_REMOTE_WEB_SERVICE_URL: 'https://127.0.0.1:9444',
      }),
    ).toEqual({ coordinator: 'wss://127.0.0.1:9443', webService: 'https://127.0.0.1:9444' });
  });

  it.each([
    ['ws://127.0.0.1:9443', 'must be a wss:// address'],
    ['https://127.0.0.1:9443', 'must be a wss:// address'],
    ['wss://coordinator.example/ws', 'must be a wss:// address'],
    ['wss://coordinator.example/?x=1', 'must be a wss:// address'],
    ['wss://user:secret@coordinator.example', 'must be a wss:// address'],
    ['coordinator.example', 'is not an address'],
  ])('refuse %s', (value, problem) => {
    expect(() => checkBaseAddress(COORDINATOR_ADDRESS_VARIABLE, value, 'wss:')).toThrow(
      `${COORDINATOR_ADDRESS_VARIABLE} ${problem}`,
    );
  });
});
