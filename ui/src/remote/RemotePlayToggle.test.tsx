import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { AppProviders } from '../AppProviders';
import { installFakeBridge } from '../test/fakeBridge';
import { installFakeWebSocket } from '../test/fakeWebSocket';
import { RemotePlayToggle } from './RemotePlayToggle';

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
  installFakeBridge().handle('get_available_hardware', () => []);
  vi.stubGlobal('fetch', vi.fn(async () => new Response(null, { status: 204 })));
});

afterEach(() => {
  vi.useRealTimers();
});

// The reconnect delay, written out so that changing it fails here.
const RECONNECT_DELAY_MS = 2000;

const GREY = ['bg-zinc-800/50', 'text-zinc-500', 'hover:text-zinc-300'];
const GREEN = ['bg-emerald-500/20', 'text-emerald-400', 'border-emerald-500/30'];
const BLUE = ['bg-blue-500/20', 'text-blue-400', 'border-blue-500/30'];

function expectLook(text: string, tooltip: string, classes: string[], symbol: 'cloud' | 'cloud-off') {
  const button = screen.getByRole('button');
  expect(button).toHaveTextContent(text);
  expect(button).toHaveAttribute('title', tooltip);
  expect(button).toHaveClass(...classes);
  const otherLooks = [GREY, GREEN, BLUE].filter((look) => look !== classes).flat();
  for (const other of otherLooks) expect(button).not.toHaveClass(other);
  expect(button.querySelector('svg')).toHaveClass(`lucide-${symbol}`);
}

it('shows off, connecting, online and error in its three looks and switches on press', async () => {
  const sockets = installFakeWebSocket();
  render(
    <AppProviders>
      <RemotePlayToggle />
    </AppProviders>,
  );
  await act(async () => {});
  expectLook('Remote Off', 'Enable Remote Play', GREY, 'cloud-off');

  fireEvent.click(screen.getByRole('button'));
  expectLook('Remote On', 'Remote Play is connecting', BLUE, 'cloud');

  act(() => sockets[0]?.accept());
  expectLook('Remote On', 'Remote Play is online', GREEN, 'cloud');

  act(() => sockets[0]?.drop());
  expectLook('Remote On', 'Remote Play is error', BLUE, 'cloud');

  act(() => vi.advanceTimersByTime(RECONNECT_DELAY_MS));
  expectLook('Remote On', 'Remote Play is connecting', BLUE, 'cloud');

  fireEvent.click(screen.getByRole('button'));
  expectLook('Remote Off', 'Enable Remote Play', GREY, 'cloud-off');
});
