import { act, renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../test/fakeBridge';
import { settle } from '../test/settle';
import type { HardwareDevice } from './hardwareDevice';
import { SetupManagerProvider, useSetupManager } from './SetupManagerProvider';

const hardware: HardwareDevice[] = [
  { id: 'audio-out-0', name: 'Speakers', connected: true, type: 'audio' },
  { id: 'dmx-vesk-1', name: 'Vesk DMX', connected: true, type: 'dmx' },
];

interface PendingAnswer {
  resolve: (devices: unknown) => void;
  reject: (error: unknown) => void;
}

/** A bridge whose hardware answers wait until the test releases them, one by one. */
function installHardwareBridge() {
  const bridge = installFakeBridge();
  const pending: PendingAnswer[] = [];
  bridge.handle('get_available_hardware', () => new Promise((resolve, reject) => pending.push({ resolve, reject })));
  const next = (): PendingAnswer => {
    const answer = pending.shift();
    if (!answer) throw new Error('no hardware fetch is waiting');
    return answer;
  };
  return { bridge, next };
}

/** A bridge that lists `hardware` at once. */
function installListingBridge() {
  installFakeBridge().handle('get_available_hardware', () => hardware);
}

function renderSetupManager() {
  return renderHook(useSetupManager, { wrapper: SetupManagerProvider });
}

describe('SetupManagerProvider', () => {
  it('fetches the devices once when first shown, loading until the answer comes', async () => {
    const { bridge, next } = installHardwareBridge();
    const { result, rerender } = renderSetupManager();
    rerender();

    expect(result.current.isLoadingDevices).toBe(true);
    expect(result.current.devices).toEqual([]);
    expect(bridge.calls).toEqual([{ command: 'get_available_hardware', args: {} }]);

    await act(async () => next().resolve(hardware));
    expect(result.current.devices).toEqual(hardware);
    expect(result.current.isLoadingDevices).toBe(false);
    expect(bridge.calls).toHaveLength(1);
  });

  it.each([
    ['a rejected fetch', (answer: PendingAnswer) => answer.reject('port scan failed')],
    ['an answer that is not a list', (answer: PendingAnswer) => answer.resolve({ devices: [] })],
  ])('keeps the earlier list and clears the loading flag after %s', async (_name, fail) => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { next } = installHardwareBridge();
    const { result } = renderSetupManager();
    await act(async () => next().resolve(hardware));

    let refreshed!: Promise<void>;
    act(() => {
      refreshed = result.current.refreshDevices();
    });
    expect(result.current.isLoadingDevices).toBe(true);
    await act(async () => {
      fail(next());
      await refreshed;
    });

    expect(result.current.devices).toEqual(hardware);
    expect(result.current.isLoadingDevices).toBe(false);
    expect(consoleError).toHaveBeenCalledWith('Failed to fetch hardware from Vesk backend', expect.anything());
  });

  it('assigns one capability and leaves the others', async () => {
    installListingBridge();
    const { result } = renderSetupManager();
    await settle();
    expect(result.current.isLoadingDevices).toBe(false);
    act(() => {
      result.current.setAssignedDevices({
        audio: 'audio-out-0',
        video: 'video-vesk-1',
        dmx: 'dmx-vesk-1',
        osc: 'osc-1',
        midi: 'midi-vesk-1',
      });
      result.current.assignDevice('midi', null);
    });
    expect(result.current.assignedDevices).toEqual({
      audio: 'audio-out-0',
      video: 'video-vesk-1',
      dmx: 'dmx-vesk-1',
      osc: 'osc-1',
      midi: null,
    });
  });

  it('keeps every change of back-to-back updater calls', async () => {
    installListingBridge();
    const { result } = renderSetupManager();
    await settle();
    expect(result.current.isLoadingDevices).toBe(false);
    act(() => {
      result.current.setOscConfig((current) => ({ ...current, host: '10.0.0.5' }));
      result.current.setOscConfig((current) => ({ ...current, sendPort: 7000 }));
      result.current.setAudioConfig((current) => ({ ...current, masterOutput: 'audio-out-0' }));
      result.current.setAudioConfig((current) => ({ ...current, auxOutputs: ['audio-out-1'] }));
    });
    expect(result.current.oscConfig).toEqual({ connectionType: 'UDP', host: '10.0.0.5', sendPort: 7000, receivePort: 9000 });
    expect(result.current.audioConfig).toEqual({ inputs: [], masterOutput: 'audio-out-0', auxOutputs: ['audio-out-1'] });
  });

  it('fails with its exact text outside its provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => renderHook(useSetupManager)).toThrow(
      new Error('useSetupManager must be used within a SetupManagerProvider'),
    );
  });
});
