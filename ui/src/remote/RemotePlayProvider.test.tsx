import { act, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from 'vitest';
import { AppProviders } from '../AppProviders';
import { usePlaybackEngine } from '../engine/PlaybackEngineProvider';
import { DashboardCanvas } from '../screens/dashboard/DashboardCanvas';
import type { SceneList, Widget } from '../show/projectDocument';
import { useDashboard } from '../state/DashboardProvider';
import { useProject } from '../state/ProjectProvider';
import { useSceneManager } from '../state/SceneManagerProvider';
import { installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { installFakeFrameClock, type FakeFrameClock } from '../test/fakeFrameClock';
import { FakeWebSocket, installFakeWebSocket } from '../test/fakeWebSocket';
import { INSTANCE_ID_STORAGE_KEY } from './instanceId';
import { REMOTE_BUTTON_CLICK_EVENT, type RemoteState } from './remoteMessages';
import { useRemotePlay } from './RemotePlayProvider';

// The loopback addresses of .env.test.
const SOCKET_BASE = 'wss://127.0.0.1:9443';
const UPLOAD_ADDRESS = 'https://127.0.0.1:9444/api/remote/corvane/state';
const NOW = 1_781_000_000_000;
// The link's times, written out rather than imported, so that changing either one fails here.
const RECONNECT_DELAY_MS = 2000;
const HEARTBEAT_INTERVAL_MS = 5000;

const lists: SceneList[] = [
  {
    id: 'list',
    nodes: [{ id: 'intro', name: 'Intro', type: 'scene', cues: [], durationMode: 'manual', manualDurationSeconds: 6 }],
  },
];
const widgets: Widget[] = [
  { id: 'w-intro', type: 'button', x: 10, y: 10, linkedNodeId: 'intro', label: 'Intro', color: 'emerald' },
  { id: 'w-none', type: 'button', x: 50, y: 10 },
];

function Providers({ children }: { children: ReactNode }) {
  return (
    <AppProviders>{children}</AppProviders>
  );
}

function ProvidersWithCanvas({ children }: { children: ReactNode }) {
  return (
    <Providers>
      <DashboardCanvas />
      {children}
    </Providers>
  );
}

function useEverything() {
  return {
    remote: useRemotePlay(),
    dashboard: useDashboard(),
    project: useProject(),
    engine: usePlaybackEngine(),
    scenes: useSceneManager(),
  };
}

let bridge: FakeBridge;
let clock: FakeFrameClock;
let sockets: FakeWebSocket[];
let upload: Mock<typeof fetch>;

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'], now: NOW });
  bridge = installFakeBridge();
  bridge.handle('get_available_hardware', () => []);
  bridge.handle('plugin:os|hostname', () => 'stage-pc');
  clock = installFakeFrameClock();
  sockets = installFakeWebSocket();
  upload = vi.fn<typeof fetch>(async () => new Response(null, { status: 204 }));
  vi.stubGlobal('fetch', upload);
});

afterEach(() => {
  vi.useRealTimers();
});

async function renderRemote(wrapper = Providers) {
  const view = renderHook(useEverything, { wrapper });
  await act(async () => {}); // the host-name answer
  return view;
}

function socket(index: number): FakeWebSocket {
  const found = sockets[index];
  if (!found) throw new Error(`no socket ${index}; ${sockets.length} opened`);
  return found;
}

function states(target: FakeWebSocket): RemoteState[] {
  return target.messages.filter((message) => message.type === 'state_update').map((message) => message.state as RemoteState);
}

function lastState(target: FakeWebSocket): RemoteState {
  const state = states(target).at(-1);
  if (!state) throw new Error('no state sent');
  return state;
}

function advance(ms: number) {
  act(() => vi.advanceTimersByTime(ms));
}

it('fails outside its provider with its exact text', () => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  expect(() => renderHook(() => useRemotePlay())).toThrow(new Error('useRemotePlay must be used within RemotePlayProvider'));
});

describe('the status', () => {
  it('goes connecting, online, error, and reconnects every 2000 ms until switched off', async () => {
    const { result } = await renderRemote();
    const { instanceId } = result.current.remote;
    expect(instanceId).toMatch(/^[0-9a-z]{8}$/);
    expect(localStorage.getItem(INSTANCE_ID_STORAGE_KEY)).toBe(instanceId);
    expect(result.current.remote).toMatchObject({ status: 'offline', isRemotePlayEnabled: false });
    expect(sockets).toHaveLength(0);

    act(() => result.current.remote.toggleRemotePlay());
    expect(result.current.remote).toMatchObject({ status: 'connecting', isRemotePlayEnabled: true });
    expect(socket(0).url).toBe(`${SOCKET_BASE}/ws?instanceId=${instanceId}&role=host`);

    act(() => socket(0).accept());
    expect(result.current.remote.status).toBe('online');

    act(() => socket(0).fail());
    expect(result.current.remote.status).toBe('error');
    expect(socket(0).readyState).toBe(FakeWebSocket.CLOSED);

    advance(RECONNECT_DELAY_MS - 1);
    expect(sockets).toHaveLength(1);
    advance(1);
    expect(sockets).toHaveLength(2);
    expect(socket(1).url).toBe(socket(0).url);
    expect(result.current.remote.status).toBe('connecting');

    // An unreachable coordinator: the socket closes without ever opening, and again, and again.
    for (let attempt = 2; attempt <= 4; attempt += 1) {
      act(() => socket(attempt - 1).drop());
      expect(result.current.remote.status).toBe('error');
      advance(RECONNECT_DELAY_MS);
      expect(sockets).toHaveLength(attempt + 1);
    }

    act(() => socket(4).accept());
    act(() => result.current.remote.toggleRemotePlay());
    expect(result.current.remote).toMatchObject({ status: 'offline', isRemotePlayEnabled: false });
    expect(socket(4).readyState).toBe(FakeWebSocket.CLOSED);
    advance(10 * RECONNECT_DELAY_MS);
    expect(sockets).toHaveLength(5);
    expect(result.current.remote.status).toBe('offline');
  });

  it('switched off while a reconnect is pending: no further connect, offline', async () => {
    const { result } = await renderRemote();
    act(() => result.current.remote.toggleRemotePlay());
    act(() => socket(0).drop());
    expect(result.current.remote.status).toBe('error');

    act(() => result.current.remote.toggleRemotePlay());
    advance(10 * RECONNECT_DELAY_MS);
    expect(sockets).toHaveLength(1);
    expect(result.current.remote.status).toBe('offline');

    act(() => result.current.remote.toggleRemotePlay());
    expect(sockets).toHaveLength(2);
    expect(result.current.remote.status).toBe('connecting');
  });

  it.each([
    ['an open socket', () => socket(0).accept()],
    ['a pending reconnect', () => socket(0).drop()],
  ])('unmounting closes %s and connects no more', async (_, setUp) => {
    const { result, unmount } = await renderRemote();
    act(() => result.current.remote.toggleRemotePlay());
    act(setUp);
    unmount();
    expect(socket(0).readyState).toBe(FakeWebSocket.CLOSED);
    advance(10 * RECONNECT_DELAY_MS);
    expect(sockets).toHaveLength(1);
  });
});

describe('what goes out', () => {
  it('sends the state twice right after a connect and uploads it once per connect, ignoring a failed upload', async () => {
    upload.mockRejectedValueOnce(new TypeError('Failed to fetch'));
    const { result } = await renderRemote();
    act(() => result.current.remote.toggleRemotePlay());
    act(() => socket(0).accept());

    expect(socket(0).messages.map((message) => message.type)).toEqual(['state_update', 'state_update']);
    expect(states(socket(0))[0]).toEqual({
      deviceInfo: { name: 'Pelmoran Play', os: 'stage-pc' },
      project: { name: 'Untitled Project' },
      dashboard: { size: '16:9' },
      lastUpdated: NOW,
      buttons: [],
    });
    expect(upload).toHaveBeenCalledTimes(1);
    const [address, init] = upload.mock.calls[0] ?? [];
    expect(address).toBe(UPLOAD_ADDRESS);
    expect(init).toMatchObject({ method: 'POST', headers: { 'Content-Type': 'application/json' } });
    expect(JSON.parse(String(init?.body))).toEqual({ instanceId: result.current.remote.instanceId, state: states(socket(0))[0] });

    await act(async () => {}); // the upload fails
    expect(result.current.remote.status).toBe('online');

    act(() => socket(0).drop());
    advance(RECONNECT_DELAY_MS);
    act(() => socket(1).accept());
    expect(upload).toHaveBeenCalledTimes(2);
  });

  it('sends a heartbeat every 5000 ms while online and none after the link fails', async () => {
    const { result } = await renderRemote();
    act(() => result.current.remote.toggleRemotePlay());
    act(() => socket(0).accept());
    const heartbeats = () => socket(0).sent.slice(2);
    advance(HEARTBEAT_INTERVAL_MS - 1);
    expect(heartbeats()).toEqual([]);
    advance(1);
    expect(heartbeats()).toEqual(['{"type":"heartbeat"}']);
    advance(HEARTBEAT_INTERVAL_MS);
    expect(heartbeats()).toEqual(['{"type":"heartbeat"}', '{"type":"heartbeat"}']);

    act(() => socket(0).drop());
    advance(HEARTBEAT_INTERVAL_MS);
    expect(socket(0).sent).toHaveLength(4);
    expect(socket(1).sent).toEqual([]);
  });

  it('a run that starts or ends sends the new state at once and delays the next heartbeat', async () => {
    const { result } = await renderRemote();
    act(() => {
      result.current.scenes.setLists(lists);
      result.current.dashboard.setWidgets(widgets);
    });
    act(() => result.current.remote.toggleRemotePlay());
    act(() => socket(0).accept());
    expect(lastState(socket(0)).buttons.map((button) => button.isActive)).toEqual([false, false]);

    advance(HEARTBEAT_INTERVAL_MS - 1000);
    act(() => {
      result.current.engine.triggerScene('intro');
    });
    expect(socket(0).messages.map((message) => message.type)).toEqual(['state_update', 'state_update', 'state_update']);
    expect(lastState(socket(0)).lastUpdated).toBe(NOW + HEARTBEAT_INTERVAL_MS - 1000);
    expect(lastState(socket(0)).buttons.map((button) => button.isActive)).toEqual([true, false]);

    advance(HEARTBEAT_INTERVAL_MS - 1);
    expect(socket(0).sent).toHaveLength(3);
    advance(1);
    expect(socket(0).messages.at(-1)).toEqual({ type: 'heartbeat' });

    act(() => clock.play(1100)); // the six-second scene ends
    expect(result.current.engine.activeRuns).toEqual([]);
    expect(socket(0).messages.at(-1)?.type).toBe('state_update');
    expect(lastState(socket(0)).buttons.map((button) => button.isActive)).toEqual([false, false]);
  });

  it('uses "Desktop" until the host name answers, and sends the state again when it does', async () => {
    let answer: (name: string) => void = () => {};
    bridge.handle('plugin:os|hostname', () => new Promise((resolve) => (answer = resolve)));
    const { result } = await renderRemote();
    act(() => result.current.remote.toggleRemotePlay());
    act(() => socket(0).accept());
    expect(states(socket(0)).map((state) => state.deviceInfo.os)).toEqual(['Desktop', 'Desktop']);

    await act(async () => answer('stage-pc'));
    expect(states(socket(0)).map((state) => state.deviceInfo.os)).toEqual(['Desktop', 'Desktop', 'stage-pc']);
  });

  it('keeps "Desktop" when the host-name query fails', async () => {
    bridge.handle('plugin:os|hostname', () => {
      throw 'not granted';
    });
    const { result } = await renderRemote();
    act(() => result.current.remote.toggleRemotePlay());
    act(() => socket(0).accept());
    expect(lastState(socket(0)).deviceInfo.os).toBe('Desktop');
  });

  it('names an opened play show with its extension and a design project saved under a new path without', async () => {
    const files = new Map([
      [
        '/shows/Gala.pelmp',
        JSON.stringify({ version: '1.0.0', config: { name: 'Gala', size: '9:16', isInitialized: true }, widgets }),
      ],
    ]);
    bridge.handle('load_project_file', ({ path }) => files.get(String(path)));
    bridge.handle('plugin:dialog|save', () => '/projects/Gala.pelmd');
    bridge.handle('save_project_file', () => null);
    const { result } = await renderRemote();
    act(() => result.current.remote.toggleRemotePlay());
    act(() => socket(0).accept());

    await act(() => result.current.project.loadProject('/shows/Gala.pelmp'));
    expect(lastState(socket(0))).toMatchObject({
      project: { name: 'Gala.pelmp' },
      dashboard: { size: '9:16' },
      buttons: [{ id: 'w-intro' }, { id: 'w-none' }],
    });

    await act(() => result.current.project.saveProjectAs());
    expect(lastState(socket(0)).project.name).toBe('Gala');
  });
});

describe('what comes in', () => {
  it('turns a relayed press into the window event that the dashboard plays; other messages keep the link up', async () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const presses: unknown[] = [];
    const onPress = (event: Event) => presses.push((event as CustomEvent).detail);
    window.addEventListener(REMOTE_BUTTON_CLICK_EVENT, onPress);
    try {
      const { result } = await renderRemote(ProvidersWithCanvas);
      act(() => {
        result.current.scenes.setLists(lists);
        result.current.dashboard.setWidgets(widgets);
      });
      act(() => result.current.remote.toggleRemotePlay());
      act(() => socket(0).accept());
      const press = (buttonId: string) =>
        act(() => socket(0).receive(JSON.stringify({ type: 'command', command: { type: 'button_click', buttonId } })));

      press('w-none');
      expect(presses).toEqual([{ buttonId: 'w-none' }]);
      expect(result.current.engine.activeRuns).toEqual([]);

      press('w-intro');
      expect(presses).toEqual([{ buttonId: 'w-none' }, { buttonId: 'w-intro' }]);
      expect(log).toHaveBeenLastCalledWith('Received remote button click via WS:', 'w-intro');
      expect(result.current.engine.activeRuns.map((run) => run.sceneId)).toEqual(['intro']);
      expect(lastState(socket(0)).buttons.map((button) => button.isActive)).toEqual([true, false]);

      act(() => socket(0).receive('{"type":"welcome","viewers":2}'));
      act(() => socket(0).receive('{"type":"command","command":{"type":"shutdown"}}'));
      expect(error).not.toHaveBeenCalled();
      act(() => socket(0).receive('{oops'));
      expect(error).toHaveBeenCalledWith('Failed to parse WS message', expect.any(SyntaxError));

      expect(presses).toHaveLength(2);
      expect(log).toHaveBeenCalledTimes(2);
      expect(result.current.remote.status).toBe('online');
      expect(socket(0).readyState).toBe(FakeWebSocket.OPEN);
      advance(HEARTBEAT_INTERVAL_MS);
      expect(socket(0).messages.at(-1)).toEqual({ type: 'heartbeat' });
    } finally {
      window.removeEventListener(REMOTE_BUTTON_CLICK_EVENT, onPress);
    }
  });
});
