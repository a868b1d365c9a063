import { describe, expect, it } from 'vitest';
import type { Cue, MediaItem, SceneList, SceneNode } from '../show/projectDocument';
import { compileScene } from './compileScene';

const media: MediaItem[] = [
  { id: 'song', type: 'audio', path: '/show/song.wav' },
  { id: 'go', type: 'osc', path: '', oscMessageData: { address: '/cue/go', args: [{ type: 'int', value: 1 }] } },
  { id: 'bare-osc', type: 'osc', path: '', oscMessageData: { address: '/ping' } },
  { id: 'no-message', type: 'osc', path: '' },
  { id: 'song', type: 'audio', path: '/show/shadowed.wav' },
];

function cue(id: string, startTimeSeconds: number, durationSeconds: number, extra: Partial<Cue> = {}): Cue {
  return { id, type: 'audio', mediaId: 'song', startTimeSeconds, durationSeconds, ...extra };
}

function scene(cues: Cue[], extra: Partial<SceneNode> = {}): SceneNode {
  return { id: 'scene', name: 'Scene', type: 'scene', cues, ...extra };
}

function compile(node: SceneNode) {
  const compiled = compileScene(node.id, [{ id: 'list', nodes: [node] }], media);
  if (!compiled) throw new Error('scene not found');
  return compiled;
}

describe('compileScene', () => {
  it.each<[string, SceneNode, number]>([
    ['no cues', scene([]), 1],
    ['cues that all end at 0', scene([cue('a', 0, 0)]), 1],
    ['cues ending at 4.5 s', scene([cue('a', 0, 2), cue('b', 3, 1.5)]), 4.5],
    ['a disabled cue ending last', scene([cue('a', 0, 2), cue('b', 15, 5, { isEnabled: false })]), 20],
    ['cues without media or of other kinds', scene([cue('a', 6, 1, { mediaId: 'gone' }), cue('b', 0, 9, { type: 'video' })]), 9],
    ['manual mode of 10 s', scene([cue('a', 0, 4.5)], { durationMode: 'manual', manualDurationSeconds: 10 }), 10],
    ['manual mode of 0.5 s', scene([cue('a', 0, 4.5)], { durationMode: 'manual', manualDurationSeconds: 0.5 }), 1],
    ['manual mode of null', scene([cue('a', 0, 4.5)], { durationMode: 'manual', manualDurationSeconds: null as never }), 1],
    ['manual mode without a length', scene([cue('a', 0, 4.5)], { durationMode: 'manual' }), 4.5],
    ['a manual length outside manual mode', scene([cue('a', 0, 4.5)], { durationMode: 'auto', manualDurationSeconds: 10 }), 4.5],
    ['a cue whose timing is not a number', scene([cue('a', 0, 3), cue('b', 'x' as never, 2)]), 3],
  ])('gives a scene with %s its duration', (_name, node, duration) => {
    expect(compile(node).duration).toBe(duration);
  });

  it('turns an audio cue into the play arguments without the device', () => {
    const settings = {
      volume: 25,
      pan: -50,
      eq_enabled: true,
      eq: { mid: { freq: 1000, gain: 3 } },
      gate_enabled: false,
      gate: { threshold: -40, attack: 5, hold: 50, release: 100 },
      comp_enabled: true,
    };
    const [event] = compile(scene([cue('a', 1.5, 8, { mediaOffsetSeconds: 2.25, isEnabled: true, settings })])).events;
    expect(event).toEqual({
      id: 'a',
      time: 1.5,
      type: 'audio',
      payload: {
        filePath: '/show/song.wav',
        sessionId: 'a',
        offsetSecs: 2.25,
        durationSecs: 8,
        volume: 0.25,
        pan: -50,
        isEnabled: true,
        eqEnabled: true,
        eq: settings.eq,
        gateEnabled: false,
        gate: settings.gate,
        compEnabled: true,
      },
    });
  });

  it.each<[string, Partial<Cue>, Record<string, unknown>]>([
    ['no settings: full volume, nothing else', {}, { offsetSecs: 0, volume: 1 }],
    ['a null offset: the start of the file', { mediaOffsetSeconds: null }, { offsetSecs: 0, volume: 1 }],
    ['settings without a volume', { settings: { pan: 10 } }, { offsetSecs: 0, volume: 1, pan: 10 }],
    ['a volume of 50 percent', { settings: { volume: 50 } }, { offsetSecs: 0, volume: 0.5 }],
    ['a null volume: silence', { settings: { volume: null as never } }, { offsetSecs: 0, volume: 0 }],
  ])('fills the audio arguments for %s', (_name, extra, expected) => {
    const [event] = compile(scene([cue('a', 0, 1, extra)])).events;
    expect(event?.payload).toEqual({ filePath: '/show/song.wav', sessionId: 'a', durationSecs: 1, ...expected });
  });

  it('turns an OSC cue into its address and arguments, an empty list when it has none', () => {
    const events = compile(
      scene([cue('a', 0, 1, { type: 'osc', mediaId: 'go' }), cue('b', 0, 1, { type: 'osc', mediaId: 'bare-osc' })]),
    ).events;
    expect(events).toEqual([
      { id: 'a', time: 0, type: 'osc', payload: { address: '/cue/go', args: [{ type: 'int', value: 1 }] } },
      { id: 'b', time: 0, type: 'osc', payload: { address: '/ping', args: [] } },
    ]);
  });

  it('makes no event of disabled, unplayable or unknown cues', () => {
    const events = compile(
      scene([
        cue('disabled', 0, 1, { isEnabled: false }),
        cue('missing-media', 0, 1, { mediaId: 'gone' }),
        cue('osc-without-message', 0, 1, { type: 'osc', mediaId: 'no-message' }),
        cue('video', 0, 1, { type: 'video' }),
        cue('audio-on-osc-item', 0, 1, { mediaId: 'go' }),
      ]),
    ).events;
    // The cue's own type decides; the media item's type is not looked at.
    expect(events.map((event) => [event.id, event.type])).toEqual([['audio-on-osc-item', 'audio']]);
  });

  it('orders events by time, cues that start together in cue order, and drops starts that are no number', () => {
    const events = compile(
      scene([
        cue('late', 5, 1),
        cue('first-at-1', 1, 1),
        cue('never', 'soon' as never, 1),
        cue('zero', 0, 1),
        cue('text-2', '2' as never, 1),
        cue('second-at-1', 1, 1),
      ]),
    ).events;
    expect(events.map((event) => [event.id, event.time])).toEqual([
      ['zero', 0],
      ['first-at-1', 1],
      ['second-at-1', 1],
      ['text-2', 2],
      ['late', 5],
    ]);
  });

  it('takes the first scene with the id across lists, and the first media item with the id', () => {
    const lists: SceneList[] = [
      { id: 'one', nodes: [scene([], { id: 'other' })] },
      { id: 'two', nodes: [scene([cue('a', 0, 2)], { id: 'target', isLooping: true })] },
      { id: 'three', nodes: [scene([], { id: 'target' })] },
    ];
    const compiled = compileScene('target', lists, media);
    expect(compiled).toMatchObject({ sceneId: 'target', duration: 2, isLooping: true });
    expect(compiled?.events[0]?.payload).toMatchObject({ filePath: '/show/song.wav' });
    expect(compileScene('scene', lists, media)).toBeNull();
    expect(compileScene('other', lists, media)?.isLooping).toBe(false);
  });
});
