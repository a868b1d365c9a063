import { beforeEach, describe, expect, it, vi } from 'vitest';
import { freshAudioConfig, freshDevicePatches, freshOscConfig } from '../show/freshShow';
import type { Cue, MediaItem, OscConfig, SceneNode } from '../show/projectDocument';
import { installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { installFakeFrameClock, type FakeFrameClock } from '../test/fakeFrameClock';
import { settle } from '../test/settle';
import { createPlaybackEngine, type PlaybackSources, type SceneRun } from './playbackEngine';

const media: MediaItem[] = [
  { id: 'song', type: 'audio', path: '/show/song.wav' },
  { id: 'go', type: 'osc', path: '', oscMessageData: { address: '/cue/go', args: [{ type: 'int', value: 1 }] } },
];

function audioCue(id: string, startTimeSeconds: number, durationSeconds: number, extra: Partial<Cue> = {}): Cue {
  return { id, type: 'audio', mediaId: 'song', startTimeSeconds, durationSeconds, ...extra };
}

function oscCue(id: string, startTimeSeconds: number): Cue {
  return { id, type: 'osc', mediaId: 'go', startTimeSeconds, durationSeconds: 0 };
}

function scene(id: string, cues: Cue[], extra: Partial<SceneNode> = {}): SceneNode {
  return { id, name: id, type: 'scene', cues, ...extra };
}

let bridge: FakeBridge;
let clock: FakeFrameClock;
let published: SceneRun[][];

function startEngine(nodes: SceneNode[], overrides: Partial<PlaybackSources> = {}) {
  const sources: PlaybackSources = {
    lists: [{ id: 'list', nodes }],
    mediaLibrary: media,
    audioConfig: { ...freshAudioConfig(), masterOutput: 'audio-out-1' },
    assignedDevices: freshDevicePatches(),
    oscConfig: freshOscConfig(),
    ...overrides,
  };
  const engine = createPlaybackEngine({ sources, publishRuns: (runs) => published.push(runs) });
  return { engine, sources };
}

function callsOf(command: string) {
  return bridge.calls.filter((call) => call.command === command).map((call) => call.args);
}

beforeEach(() => {
  bridge = installFakeBridge();
  clock = installFakeFrameClock();
  published = [];
});

describe('a run', () => {
  it('lasts as long as its cues, disabled ones included, fires only enabled ones, and then idles the loop', () => {
    const { engine } = startEngine([
      scene('s', [audioCue('a', 0, 2), audioCue('off', 15, 5, { isEnabled: false })]),
    ]);
    const pressedAt = performance.now();
    engine.triggerScene('s');
    clock.play(19_900);
    expect(published).toHaveLength(1);
    expect(callsOf('play_audio').map((args) => args.sessionId)).toEqual(['a']);

    while (published.length === 1) clock.frame();
    expect(performance.now() - pressedAt).toBeGreaterThanOrEqual(20_000);
    expect(published.at(-1)).toEqual([]);
    clock.frame();  // the step after the end finds the table empty
    expect(clock.pendingFrames).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
    expect(callsOf('play_audio')).toHaveLength(1);
  });

  it('fires an event at 0 on its first frame even when the frame began before the press', () => {
    const { engine } = startEngine([scene('s', [oscCue('go', 0)])]);
    engine.triggerScene('s');
    clock.frame(-4);
    expect(callsOf('send_osc_message')).toHaveLength(1);
  });

  it('fires everything that became due in one frame, in time order, the events at the end included', () => {
    const { engine } = startEngine([
      scene('s', [audioCue('last', 3, 0), audioCue('second', 1, 0), oscCue('first', 0.5)], {
        durationMode: 'manual',
        manualDurationSeconds: 3,
      }),
    ]);
    engine.triggerScene('s');
    clock.frame(5000);
    expect(bridge.calls.map((call) => call.args.sessionId ?? call.args.address)).toEqual(['/cue/go', 'second', 'last']);
    expect(published.at(-1)).toEqual([]);
  });

  it('keeps an event later than a manual length from firing unless the step that ends the run passed it', () => {
    const { engine } = startEngine([
      scene('s', [audioCue('late', 1.5, 1)], { durationMode: 'manual', manualDurationSeconds: 1 }),
    ]);
    engine.triggerScene('s');
    clock.play(1200);
    engine.triggerScene('s');
    clock.stall(2000);
    clock.frame(0);
    expect(callsOf('play_audio')).toHaveLength(1);
  });
});

describe('triggering', () => {
  it('starts a further run of the same scene on every press, each firing its cues', () => {
    const { engine } = startEngine([scene('s', [audioCue('a', 0, 1)])]);
    const first = engine.triggerScene('s');
    clock.play(300);
    const second = engine.triggerScene('s');
    expect(first).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(second).not.toBe(first);
    expect(published.at(-1)?.map((run) => run.runId)).toEqual([first, second]);
    clock.frame();
    expect(callsOf('play_audio').map((args) => args.sessionId)).toEqual(['a', 'a']);
  });

  it('warns and starts nothing for an unknown scene', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { engine } = startEngine([scene('s', [])]);
    expect(engine.triggerScene('nope')).toBeNull();
    expect(warn).toHaveBeenCalledWith('Failed to compile scene', 'nope');
    expect(published).toEqual([]);
    expect(clock.pendingFrames).toBe(0);
  });

  it('plays the scene as it was compiled when the run started', () => {
    const { engine, sources } = startEngine([scene('s', [audioCue('a', 0.5, 1)])]);
    engine.triggerScene('s');
    sources.lists = [];
    sources.mediaLibrary = [];
    clock.play(600);
    expect(callsOf('play_audio')).toHaveLength(1);
  });
});

it('fires a looping scene at the press, then about every pass, never ending it', () => {
  const { engine } = startEngine([scene('loop', [audioCue('a', 0, 2)], { isLooping: true })]);
  const pressedAt = performance.now();
  engine.triggerScene('loop');
  const firedAt: number[] = callsOf('play_audio').length === 1 ? [0] : [];
  for (let passed = 0; passed < 7000; passed += 16) {
    const before = callsOf('play_audio').length;
    clock.frame();
    if (callsOf('play_audio').length > before) firedAt.push(performance.now() - pressedAt);
  }
  expect(firedAt).toHaveLength(4);
  firedAt.forEach((time, pass) => {
    expect(time).toBeGreaterThanOrEqual(pass * 2000);
    expect(time).toBeLessThanOrEqual(pass * 2000 + 16 * (pass + 1));
  });
  expect(published).toHaveLength(1);
});

describe('without display frames', () => {
  /** Milliseconds after the press at which each OSC cue went out. */
  function recordFiringTimes(): number[] {
    const pressedAt = performance.now();
    const times: number[] = [];
    bridge.handle('send_osc_message', () => {
      times.push(performance.now() - pressedAt);
      return null;
    });
    return times;
  }

  it.each<[string, (ms: number) => void, number]>([
    ['frames every 16 ms', (ms) => clock.play(ms), 16],
    ['frames 100 ms apart', (ms) => clock.play(ms, 100), 50],
    ['no frames at all, as on a hidden page', (ms) => clock.wait(ms), 1],
  ])('fires every cue on time with %s', (_name, pass, lateness) => {
    const { engine } = startEngine([scene('s', [oscCue('a', 0.5), oscCue('b', 1), oscCue('c', 3)])]);
    const times = recordFiringTimes();
    engine.triggerScene('s');
    pass(3500);
    expect(times).toHaveLength(3);
    times.forEach((time, index) => {
      const due = [500, 1000, 3000][index]!;
      expect(time).toBeGreaterThanOrEqual(due);
      expect(time).toBeLessThanOrEqual(due + lateness);
    });
    expect(published.at(-1)).toEqual([]);
  });

  it('goes on with frames when they return, a cue between two frames still on its time', () => {
    const { engine } = startEngine([scene('s', [oscCue('hidden', 1), oscCue('shown', 2)])]);
    const times = recordFiringTimes();
    engine.triggerScene('s');
    clock.wait(1203);
    clock.play(1000);
    // Frames now come at 1219 + 16k ms: the second cue does not wait for the frame at 2003.
    expect(times).toEqual([1000, 2000]);
  });

  it('starts a press on a hidden page at once, also while another run plays', () => {
    vi.spyOn(document, 'hidden', 'get').mockReturnValue(true);
    const { engine } = startEngine([scene('long', [oscCue('late', 10)]), scene('now', [oscCue('at-once', 0)])]);
    const times = recordFiringTimes();
    engine.triggerScene('long');
    clock.wait(1000);
    engine.triggerScene('now');
    clock.wait(0);
    expect(times).toEqual([1000]);
  });

  it('fires every repetition of a looping scene on a hidden page, and one after a long step', () => {
    vi.spyOn(document, 'hidden', 'get').mockReturnValue(true);
    const { engine } = startEngine([scene('loop', [oscCue('go', 0)], { isLooping: true, durationMode: 'manual', manualDurationSeconds: 2 })]);
    const times = recordFiringTimes();
    engine.triggerScene('loop');
    clock.wait(4500);
    expect(times).toEqual([0, 2000, 4000]);
    clock.stall(5000);
    clock.frame(0);
    expect(times).toEqual([0, 2000, 4000, 9500]);
    // The next pass keeps the loop's own time: it begins 10 s after the press, not a step later.
    clock.wait(600);
    expect(times.at(-1)).toBe(10_000);
  });
});

describe('a looping run whose page is held up', () => {
  const loopOf = (cues: Cue[]) => scene('loop', cues, { isLooping: true, durationMode: 'manual', manualDurationSeconds: 1 });

  it.each<[string, Cue[], number, number, string[]]>([
    ['4.5 passes', [audioCue('a', 0, 0.5)], 200, 4500, ['a']],
    ['120 passes', [audioCue('a', 0, 0.5)], 200, 120_000, ['a']],
    ['less than two passes, ending one and reaching into the next', [audioCue('a', 0, 0.1), audioCue('b', 0.9, 0.1)], 500, 1450, ['b', 'a']],
    ['exactly one pass', [audioCue('a', 0, 0.1), audioCue('b', 0.9, 0.1)], 500, 1000, ['b', 'a']],
  ])('sends each cue at most once in the step after %s', (_name, cues, before, holdUp, sent) => {
    const { engine } = startEngine([loopOf(cues)]);
    engine.triggerScene('loop');
    clock.play(before);
    const sentBefore = callsOf('play_audio').length;
    clock.stall(holdUp);
    clock.frame(0);
    expect(callsOf('play_audio').slice(sentBefore).map((args) => args.sessionId)).toEqual(sent);
  });

  it('sends one cue after the hold-up and then keeps the spacing and grid of its press', () => {
    const { engine } = startEngine([loopOf([oscCue('go', 0)])]);
    const pressedAt = performance.now();
    const times: number[] = [];
    bridge.handle('send_osc_message', () => {
      times.push(performance.now() - pressedAt);
      return null;
    });
    engine.triggerScene('loop');
    clock.play(1200);
    clock.stall(4500);
    clock.frame(0);
    clock.play(2100);
    expect(times).toEqual([0, 1000, 5700, 6000, 7000]);
  });
});

describe('outputs', () => {
  it.each<[string, string | null, string | null, string | null]>([
    ['the master output first', 'audio-out-1', 'audio-out-2', 'audio-out-1'],
    ['the audio patch without a master output', null, 'audio-out-2', 'audio-out-2'],
    ['no output at all', null, null, null],
  ])('plays audio on %s', (_name, masterOutput, audioPatch, expected) => {
    const { engine } = startEngine([scene('s', [audioCue('a', 0, 1), oscCue('go', 0.1)])], {
      audioConfig: { ...freshAudioConfig(), masterOutput },
      assignedDevices: { ...freshDevicePatches(), audio: audioPatch },
    });
    engine.triggerScene('s');
    clock.play(1100);
    expect(callsOf('play_audio').map((args) => args.deviceId)).toEqual(expected ? [expected] : []);
    expect(callsOf('send_osc_message')).toHaveLength(1);
  });

  it('reads the output when each event fires, so a dropped cue stays dropped for its pass', () => {
    const { engine, sources } = startEngine([scene('s', [audioCue('early', 0, 1), audioCue('later', 0.5, 1)])], {
      audioConfig: freshAudioConfig(),
    });
    engine.triggerScene('s');
    clock.frame();
    sources.audioConfig = { ...freshAudioConfig(), masterOutput: 'audio-out-3' };
    clock.play(1500);
    expect(callsOf('play_audio').map((args) => [args.sessionId, args.deviceId])).toEqual([['later', 'audio-out-3']]);
  });

  it.each<[unknown, number]>([
    ['9001abc', 9001],
    ['abc', 8000],
    [0, 8000],
  ])('sends OSC for the send port %j to port %i with the host unchanged', (sendPort, port) => {
    const oscConfig: OscConfig = { ...freshOscConfig(), host: '10.0.0.7', sendPort: sendPort as number };
    const { engine } = startEngine([scene('s', [oscCue('go', 0)])], { oscConfig });
    engine.triggerScene('s');
    clock.frame();
    expect(callsOf('send_osc_message')).toEqual([
      { host: '10.0.0.7', port, address: '/cue/go', args: [{ type: 'int', value: 1 }] },
    ]);
  });

  it('sends the mixing settings as the native side takes them, leaving out what the cue lacks', () => {
    const { engine } = startEngine([
      scene('s', [audioCue('mixed', 0, 4, { settings: { volume: 25, pan: -50 } }), audioCue('plain', 0, 4)]),
    ]);
    engine.triggerScene('s');
    clock.frame();
    expect(callsOf('play_audio')).toEqual([
      { deviceId: 'audio-out-1', filePath: '/show/song.wav', sessionId: 'mixed', offsetSecs: 0, durationSecs: 4, volume: 0.25, pan: -50 },
      { deviceId: 'audio-out-1', filePath: '/show/song.wav', sessionId: 'plain', offsetSecs: 0, durationSecs: 4, volume: 1 },
    ]);
  });

  it('logs a refused call and plays on', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    bridge.handle('send_osc_message', () => {
      throw 'No OSC host';
    });
    const { engine } = startEngine([scene('s', [oscCue('go', 0), audioCue('a', 0.5, 1)])]);
    engine.triggerScene('s');
    clock.frame();
    await settle();
    expect(error).toHaveBeenCalledWith('send_osc_message failed:', 'No OSC host');
    clock.play(600);
    expect(callsOf('play_audio')).toHaveLength(1);
  });
});

it('cancels a pending frame when disposed', () => {
  const { engine } = startEngine([scene('s', [audioCue('a', 0.5, 1)])]);
  engine.triggerScene('s');
  engine.dispose();
  expect(clock.pendingFrames).toBe(0);
  expect(vi.getTimerCount()).toBe(0);
});
