import { describe, expect, it } from 'vitest';
import { installFakeBridge } from '../test/fakeBridge';
import { BRIDGE_MISSING_MESSAGE, callCommand } from './callCommand';

describe('callCommand', () => {
  it('sends an empty object when no arguments are given', async () => {
    const bridge = installFakeBridge();
    await callCommand('get_available_hardware');
    expect(bridge.calls).toEqual([{ command: 'get_available_hardware', args: {} }]);
  });

  it('leaves out absent values and keeps null and the rest as given', async () => {
    const bridge = installFakeBridge();
    await callCommand('play_audio', { sessionId: 'cue-1', eq: undefined, gate: null, volume: 0.5 });
    expect(bridge.calls[0]?.args).toEqual({ sessionId: 'cue-1', gate: null, volume: 0.5 });
    expect(Object.keys(bridge.calls[0]?.args ?? {})).toEqual(['sessionId', 'gate', 'volume']);
  });

  it('resolves with the JSON answer and rejects with the error text', async () => {
    const bridge = installFakeBridge();
    bridge.handle('greet', ({ name }) => `Hello, ${String(name)}!`);
    bridge.handle('load_project_file', () => {
      throw 'Failed to read project: No such file or directory (os error 2)';
    });
    await expect(callCommand('greet', { name: 'x' })).resolves.toBe('Hello, x!');
    await expect(callCommand('load_project_file', { path: '/missing.pelmp' })).rejects.toBe(
      'Failed to read project: No such file or directory (os error 2)',
    );
  });

  it('rejects, rather than throwing, when the page runs without the native program', async () => {
    await expect(callCommand('greet', { name: 'x' })).rejects.toBe(BRIDGE_MISSING_MESSAGE);
  });
});
