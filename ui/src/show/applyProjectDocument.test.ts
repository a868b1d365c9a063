import { describe, expect, it } from 'vitest';
import { applyProjectDocument } from './applyProjectDocument';
import { freshShowState } from './freshShow';
import type { SceneList, ShowState, Widget } from './projectDocument';
import { buildProjectDocument, serializeProjectDocument } from './serializeProjectDocument';
import richShowText from './fixtures/rich-show.pelmp?raw';

const SAVED_AT = new Date('2026-03-14T09:26:53.589Z');

const previousScenes: SceneList[] = [
  { id: 'old-list', nodes: [{ id: 'old-scene', name: 'Old', type: 'scene', cues: [] }] },
];
const previousWidgets: Widget[] = [{ id: 'old-button', type: 'button', x: 0, y: 0 }];

/** A page that has another show open, with non-default values everywhere. */
function pageWithPreviousShow(): ShowState {
  const state = freshShowState();
  state.config = { name: 'Previous', size: '9:16', isInitialized: true };
  state.assignedDevices = { ...state.assignedDevices, audio: 'audio-out-0' };
  state.lightingConfig = {
    inputs: ['dmx-loop-1', null],
    output: 'dmx-vesk-1',
    emptyTimelineBehavior: 'last_value',
    blackoutFadeTime: 2.5,
  };
  state.enabledCapabilities = ['audio'];
  state.lists = previousScenes;
  state.widgets = previousWidgets;
  state.mediaLibrary = [{ id: 'old-media', type: 'audio', path: '/old.wav' }];
  return state;
}

describe('applyProjectDocument', () => {
  it('saves a rich show back unchanged except for top-level members it does not know', () => {
    const applied = applyProjectDocument(JSON.parse(richShowText), freshShowState());
    const saved = serializeProjectDocument(buildProjectDocument(applied, SAVED_AT));

    const expected = JSON.parse(richShowText) as Record<string, unknown>;
    delete expected.designerOnly;
    expect(saved).toBe(JSON.stringify(expected, null, 2));
    expect(saved).not.toContain('designerOnly');
    expect(saved).toContain('"fadeIn": 0.5');
    expect(saved).toContain('"gridSize": 5');
  });

  it.each([
    ['a version with a trailing blank', { version: '1.0.0 ' }],
    ['a shorter version', { version: '1.0' }],
    ['the version as a number', { version: 1 }],
    ['no version', { lists: [] }],
    ['a null version', { version: null }],
    ['a top-level list', [{ version: '1.0.0' }]],
    ['a top-level string', '1.0.0'],
    ['a top-level null', null],
  ])('refuses %s before applying anything', (_name, document) => {
    const current = pageWithPreviousShow();
    const before = structuredClone(current);
    expect(() => applyProjectDocument(document, current)).toThrow(new Error('Unsupported project version'));
    expect(current).toEqual(before);
  });

  it.each([
    ['"lists" that is not a list', { lists: { id: 'x' } }, '"lists" must be a list'],
    ['a scene list that is not an object', { lists: [null] }, '"lists"[0] must be an object'],
    ['"nodes" that is not a list', { lists: [{ id: 'l', nodes: 'x' }] }, '"lists"[0].nodes must be a list'],
    ['"cues" that is not a list', { lists: [{ id: 'l', nodes: [{ id: 'n', cues: 3 }] }] }, '"lists"[0].nodes[0].cues must be a list'],
    ['a widget that is not an object', { widgets: [5] }, '"widgets"[0] must be an object'],
    ['"audioConfig" that is a list', { audioConfig: [] }, '"audioConfig" must be an object'],
    ['audio inputs that are not a list', { audioConfig: { inputs: 'x' } }, '"audioConfig"."inputs" must be a list'],
  ])('refuses %s', (_name, members, message) => {
    const current = pageWithPreviousShow();
    const before = structuredClone(current);
    expect(() => applyProjectDocument({ version: '1.0.0', ...members }, current)).toThrow(
      `Invalid project: ${message}`,
    );
    expect(current).toEqual(before);
  });

  it('accepts the exact version with any other content', () => {
    const applied = applyProjectDocument({ version: '1.0.0', anything: [1, 2] }, freshShowState());
    expect(applied).toEqual(freshShowState());
  });

  it('resets the fade behaviour but keeps the page inputs when lighting holds only an output', () => {
    const applied = applyProjectDocument(
      { version: '1.0.0', lightingConfig: { output: 'serial-/dev/ttyUSB0' } },
      pageWithPreviousShow(),
    );
    expect(applied.lightingConfig).toEqual({
      inputs: ['dmx-loop-1', null],
      output: 'serial-/dev/ttyUSB0',
      emptyTimelineBehavior: 'blackout',
      blackoutFadeTime: 0,
    });
  });

  it('applies a null member as null where the format allows it, never as the page value', () => {
    const current = pageWithPreviousShow();
    current.audioConfig = { inputs: ['audio-in-0'], masterOutput: 'audio-out-2', auxOutputs: ['audio-out-3'] };
    const applied = applyProjectDocument(
      {
        version: '1.0.0',
        config: { size: null },
        patches: { audio: null, dmx: 'dmx-loop-1' },
        audioConfig: { masterOutput: null, inputs: null },
        lightingConfig: { inputs: null, output: null, emptyTimelineBehavior: null, note: null },
        snappingConfig: { time: null },
      },
      current,
    );
    expect(applied.config).toEqual({ name: 'Previous', size: '16:9', isInitialized: true });
    expect(applied.assignedDevices).toEqual({ audio: null, video: null, dmx: 'dmx-loop-1', osc: null, midi: null });
    expect(applied.audioConfig).toEqual({ inputs: [], masterOutput: null, auxOutputs: [] });
    expect(applied.lightingConfig).toEqual({
      inputs: [],
      output: null,
      emptyTimelineBehavior: 'blackout',
      blackoutFadeTime: 0,
      note: null,
    });
    expect(applied.snappingConfig.time).toBe(true);
    const saved = JSON.parse(serializeProjectDocument(buildProjectDocument(applied, SAVED_AT)));
    expect(saved.lightingConfig.output).toBeNull();
    expect(saved.audioConfig.masterOutput).toBeNull();
  });

  it('reads a null record or list as the fresh page holds it, keeping nothing of the previous show', () => {
    const nulls = Object.fromEntries(
      ['config', 'patches', 'audioConfig', 'lightingConfig', 'oscConfig', 'widgets', 'lists', 'mediaLibrary',
        'enabledCapabilities', 'snappingConfig'].map((key) => [key, null]),
    );
    expect(applyProjectDocument({ version: '1.0.0', ...nulls }, pageWithPreviousShow())).toEqual(freshShowState());
  });

  it('merges "config" and "snappingConfig" member by member', () => {
    const current = pageWithPreviousShow();
    current.snappingConfig = { ...current.snappingConfig, time: false };
    const applied = applyProjectDocument(
      { version: '1.0.0', config: { name: 'Tour' }, snappingConfig: { same: false, gridSize: 5 } },
      current,
    );
    expect(applied.config).toEqual({ name: 'Tour', size: '9:16', isInitialized: true });
    expect(applied.snappingConfig).toMatchObject({ time: false, same: false, others: true, gridSize: 5 });
  });

  it('keeps members the document lacks, except widgets and media, which it clears', () => {
    const current = pageWithPreviousShow();
    const applied = applyProjectDocument({ version: '1.0.0' }, current);
    expect(applied).toEqual({ ...current, widgets: [], mediaLibrary: [] });
    expect(applied.lists).toBe(previousScenes);
  });

  it('replaces patches, audio and OSC whole, completing what the screens read', () => {
    const applied = applyProjectDocument(
      {
        version: '1.0.0',
        patches: { midi: 'midi-vesk-1' },
        audioConfig: { masterOutput: 'audio-out-1', gain: 3 },
        oscConfig: { sendPort: 9100, host: null },
      },
      pageWithPreviousShow(),
    );
    expect(applied.assignedDevices).toEqual({ audio: null, video: null, dmx: null, osc: null, midi: 'midi-vesk-1' });
    expect(applied.audioConfig).toEqual({ inputs: [], masterOutput: 'audio-out-1', auxOutputs: [], gain: 3 });
    expect(applied.oscConfig).toEqual({ connectionType: 'UDP', host: '127.0.0.1', sendPort: 9100, receivePort: 9000 });
  });

  it('completes scenes and cues that lack their lists or timing, keeping their own members', () => {
    const applied = applyProjectDocument(
      {
        version: '1.0.0',
        lists: [
          { id: 'empty-list', label: 'kept' },
          { id: 'list', nodes: [{ id: 'bare-scene' }, { id: 'scene', cues: [{ id: 'cue', type: 'osc', mediaId: 'm' }] }] },
        ],
      },
      freshShowState(),
    );
    expect(applied.lists).toEqual([
      { id: 'empty-list', label: 'kept', nodes: [] },
      {
        id: 'list',
        nodes: [
          { id: 'bare-scene', cues: [] },
          { id: 'scene', cues: [{ id: 'cue', type: 'osc', mediaId: 'm', startTimeSeconds: 0, durationSeconds: 0 }] },
        ],
      },
    ]);
  });
});
