import { act, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { beforeEach, expect, it, vi } from 'vitest';
import type { MediaItem, SceneList } from '../show/projectDocument';
import { useSceneManager, SceneManagerProvider } from '../state/SceneManagerProvider';
import { SetupManagerProvider, useSetupManager } from '../state/SetupManagerProvider';
import { installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { installFakeFrameClock, type FakeFrameClock } from '../test/fakeFrameClock';
import { PlaybackEngineProvider, usePlaybackEngine } from './PlaybackEngineProvider';

// The media library comes from the project store, which only an opened show fills.
const media: MediaItem[] = [
  { id: 'song', type: 'audio', path: '/show/song.wav' },
  { id: 'go', type: 'osc', path: '', oscMessageData: { address: '/go' } },
];
vi.mock('../state/ProjectProvider', () => ({ useProject: () => ({ mediaLibrary: media }) }));

const lists: SceneList[] = [
  {
    id: 'list',
    nodes: [
      {
        id: 'intro',
        name: 'Intro',
        type: 'scene',
        cues: [
          { id: 'osc', type: 'osc', mediaId: 'go', startTimeSeconds: 0, durationSeconds: 0 },
          { id: 'sound', type: 'audio', mediaId: 'song', startTimeSeconds: 0.5, durationSeconds: 2 },
        ],
      },
    ],
  },
];

function Providers({ children }: { children: ReactNode }) {
  return (
    <SetupManagerProvider>
      <SceneManagerProvider>
        <PlaybackEngineProvider>{children}</PlaybackEngineProvider>
      </SceneManagerProvider>
    </SetupManagerProvider>
  );
}

function useEverything() {
  return { engine: usePlaybackEngine(), scenes: useSceneManager(), setup: useSetupManager() };
}

let bridge: FakeBridge;
let clock: FakeFrameClock;

beforeEach(() => {
  bridge = installFakeBridge();
  bridge.handle('get_available_hardware', () => []);
  clock = installFakeFrameClock();
});

it('fails outside its provider with the text naming both', () => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  expect(() => renderHook(() => usePlaybackEngine())).toThrow(
    'usePlaybackEngine must be used within a PlaybackEngineProvider',
  );
});

it('publishes a new run list only when a run starts or ends', () => {
  const { result } = renderHook(useEverything, { wrapper: Providers });
  act(() => result.current.scenes.setLists(lists));
  const idle = result.current.engine.activeRuns;
  expect(idle).toEqual([]);

  let runId: string | null = null;
  act(() => {
    runId = result.current.engine.triggerScene('intro');
  });
  const playing = result.current.engine.activeRuns;
  expect(playing.map((run) => [run.runId, run.sceneId])).toEqual([[runId, 'intro']]);

  act(() => clock.play(600));
  expect(result.current.engine.activeRuns).toBe(playing);
  expect(playing[0]?.playhead).toBeGreaterThan(0.5);

  act(() => clock.play(2000));
  expect(result.current.engine.activeRuns).toEqual([]);
});

it('fires with the output and OSC settings the setup manager holds when each event is due', () => {
  const { result } = renderHook(useEverything, { wrapper: Providers });
  act(() => {
    result.current.scenes.setLists(lists);
    result.current.setup.setOscConfig((current) => ({ ...current, host: '10.0.0.9', sendPort: '7000' }));
  });
  act(() => {
    result.current.engine.triggerScene('intro');
    clock.frame();
  });
  act(() => result.current.setup.assignDevice('audio', 'audio-out-4'));
  act(() => clock.play(600));

  const fired = bridge.calls.filter((call) => call.command !== 'get_available_hardware');
  expect(fired).toEqual([
    { command: 'send_osc_message', args: { host: '10.0.0.9', port: 7000, address: '/go', args: [] } },
    {
      command: 'play_audio',
      args: { deviceId: 'audio-out-4', filePath: '/show/song.wav', sessionId: 'sound', offsetSecs: 0, durationSecs: 2, volume: 1 },
    },
  ]);
});

it('cancels its pending frame when it goes away', () => {
  const { result, unmount } = renderHook(useEverything, { wrapper: Providers });
  act(() => result.current.scenes.setLists(lists));
  act(() => {
    result.current.engine.triggerScene('intro');
  });
  expect(clock.pendingFrames).toBe(1);
  unmount();
  expect(clock.pendingFrames).toBe(0);
});
