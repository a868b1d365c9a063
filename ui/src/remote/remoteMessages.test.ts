import { describe, expect, it } from 'vitest';
import type { Widget } from '../show/projectDocument';
import {
  buildRemoteState,
  readRemoteCommand,
  remoteProjectName,
  remoteSocketAddress,
  remoteStatePost,
  stateUpdateMessage,
  type RemoteStateSources,
} from './remoteMessages';

const NOW = 1_781_000_000_123;

function sources(changes: Partial<RemoteStateSources> = {}): RemoteStateSources {
  return {
    hostName: 'stage-pc',
    currentFile: null,
    dashboardSize: '4:3',
    widgets: [],
    activeRuns: [],
    ...changes,
  };
}

describe('the state message', () => {
  it('is compact JSON with its members in the fixed order', () => {
    const widget: Widget = {
      height: 20,
      linkedNodeId: 'intro',
      type: 'button',
      y: 10,
      label: 'Go',
      width: 15,
      color: 'cyan',
      x: 5,
      id: 'w1',
    };
    const state = buildRemoteState(
      sources({ currentFile: '/shows/Gala.pelmd', widgets: [widget], activeRuns: [{ sceneId: 'intro' }] }),
      NOW,
    );
    expect(stateUpdateMessage(state)).toBe(
      '{"type":"state_update","state":{"deviceInfo":{"name":"Pelmoran Play","os":"stage-pc"},' +
        '"project":{"name":"Gala"},"dashboard":{"size":"4:3"},"lastUpdated":1781000000123,' +
        '"buttons":[{"id":"w1","label":"Go","color":"cyan","x":5,"y":10,"width":15,"height":20,"isActive":true}]}}',
    );
  });

  it('of an empty page names the untitled project and has no buttons', () => {
    expect(buildRemoteState(sources(), NOW)).toEqual({
      deviceInfo: { name: 'Pelmoran Play', os: 'stage-pc' },
      project: { name: 'Untitled Project' },
      dashboard: { size: '4:3' },
      lastUpdated: NOW,
      buttons: [],
    });
  });

  it('leaves out the members a widget lacks and lights only buttons whose scene plays', () => {
    const widgets: Widget[] = [
      { id: 'bare', type: 'button', x: 0, y: 0, label: '' },
      { id: 'sized', type: 'button', x: 1, y: 2, width: 3, linkedNodeId: 'other' },
      { id: 'unlinked', type: 'button', x: 4, y: 5, linkedNodeId: null, color: 'rose' },
      { id: 'playing', type: 'button', x: 6, y: 7, linkedNodeId: 'intro', label: 'Intro' },
    ];
    const state = buildRemoteState(sources({ widgets, activeRuns: [{ sceneId: 'intro' }, { sceneId: 'intro' }] }), NOW);
    expect(state.buttons).toStrictEqual([
      { id: 'bare', label: 'Button', x: 0, y: 0, isActive: false },
      { id: 'sized', label: 'Button', x: 1, y: 2, width: 3, isActive: false },
      { id: 'unlinked', label: 'Button', color: 'rose', x: 4, y: 5, isActive: false },
      { id: 'playing', label: 'Intro', x: 6, y: 7, isActive: true },
    ]);
  });

  it.each([
    [null, 'Untitled Project'],
    ['/shows/Gala.pelmd', 'Gala'],
    ['/shows/Gala.pelmp', 'Gala.pelmp'],
    ['C:\\Shows\\Gala.pelmd', 'Gala'],
    ['/mixed\\paths/Gala.pelmd', 'Gala'],
    ['/shows/Gala.pelmd.pelmd', 'Gala.pelmd'],
    ['/shows/Gala.pelmd.bak', 'Gala.bak'],
    ['/shows/.pelmd', 'Untitled Project'],
    ['/shows/', 'Untitled Project'],
  ])('names the project of %s "%s"', (currentFile, name) => {
    expect(remoteProjectName(currentFile)).toBe(name);
  });
});

describe('the addresses and the upload', () => {
  it('connect as host of the instance and post the state with the instance id', () => {
    expect(remoteSocketAddress('wss://127.0.0.1:9443', 'a1b2c3d4')).toBe(
      'wss://127.0.0.1:9443/ws?instanceId=a1b2c3d4&role=host',
    );
    const state = buildRemoteState(sources(), NOW);
    const [url, init] = remoteStatePost('https://127.0.0.1:9444', 'a1b2c3d4', state);
    expect(url).toBe('https://127.0.0.1:9444/api/remote/corvane/state');
    expect(init).toEqual({
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ instanceId: 'a1b2c3d4', state }),
    });
  });
});

describe('reading a received message', () => {
  it.each([
    ['{"type":"command","command":{"type":"button_click","buttonId":"w1"}}', 'w1'],
    ['{"type":"command","command":{"type":"button_click","buttonId":7}}', null],
    ['{"type":"command","command":{"type":"reload"}}', null],
    ['{"type":"command"}', null],
    ['{"type":"heartbeat_ack"}', null],
    ['[1,2]', null],
    ['null', null],
  ])('%s gives %s', (text, buttonId) => {
    expect(readRemoteCommand(text)).toBe(buttonId);
  });

  it('throws the parse error for text that is not JSON', () => {
    expect(() => readRemoteCommand('{not json')).toThrow(SyntaxError);
  });
});
