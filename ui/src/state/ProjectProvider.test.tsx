import { act, cleanup, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import freshPageText from '../show/fixtures/fresh-page.pelmp?raw';
import { installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { useDashboard, DashboardProvider } from './DashboardProvider';
import { ProjectProvider, useProject, type UnsavedChangesAnswer } from './ProjectProvider';
import { RECENT_FILES_STORAGE_KEY } from './recentFiles';
import { SceneManagerProvider } from './SceneManagerProvider';
import { SetupManagerProvider, useSetupManager } from './SetupManagerProvider';

const MISSING_FILE_ERROR = 'Failed to read project: No such file or directory (os error 2)';
const READ_ONLY_ERROR = 'Failed to save project: Read-only file system (os error 30)';
const MISSING_SOUND_ERROR = 'No such file or directory (os error 2)';

/** A show document text with the given members over the version. */
function showText(members: Record<string, unknown> = {}): string {
  return JSON.stringify({ version: '1.0.0', ...members });
}

const PLAY_SHOW = '/shows/Gala.pelmp';
const OTHER_SHOW = '/shows/Encore.pelmp';
const DESIGN_PROJECT = '/projects/Gala.pelmd';

const galaShow = showText({
  config: { name: 'Gala', isInitialized: true },
  patches: { audio: 'audio-out-1', dmx: null },
  lists: [{ id: 'list-1', nodes: [{ id: 'scene-1', name: 'Intro', type: 'scene', cues: [] }] }],
  mediaLibrary: [
    { id: 'media-1', type: 'audio', path: '/media/intro.wav' },
    { id: 'media-2', type: 'osc', path: '', oscMessageData: { address: '/go' } },
    { id: 'media-3', type: 'audio', path: '/media/outro.wav' },
  ],
});

interface Disk {
  bridge: FakeBridge;
  files: Map<string, string>;
  /** Analysis answers wait until released by the test when set. */
  analyses: { id: string; path: string; release: (waveform: number[]) => void; fail: (error: string) => void }[];
}

function Providers({ children }: { children: ReactNode }) {
  return (
    <SetupManagerProvider>
      <SceneManagerProvider>
        <DashboardProvider>
          <ProjectProvider>{children}</ProjectProvider>
        </DashboardProvider>
      </SceneManagerProvider>
    </SetupManagerProvider>
  );
}

function setUpDisk(files: Record<string, string> = {}): Disk {
  const bridge = installFakeBridge();
  const disk: Disk = { bridge, files: new Map(Object.entries(files)), analyses: [] };
  bridge.handle('get_available_hardware', () => []);
  bridge.handle('load_project_file', ({ path }) => {
    const text = disk.files.get(String(path));
    if (text === undefined) throw MISSING_FILE_ERROR;
    return text;
  });
  bridge.handle('save_project_file', ({ path, contents }) => {
    disk.files.set(String(path), String(contents));
    return null;
  });
  bridge.handle(
    'analyze_audio_file',
    ({ id, path }) =>
      new Promise((resolve, reject) => {
        disk.analyses.push({
          id: String(id),
          path: String(path),
          release: (waveform) => resolve({ id, waveform }),
          fail: reject,
        });
      }),
  );
  return disk;
}

function renderProject(files: Record<string, string> = {}) {
  const disk = setUpDisk(files);
  const { result } = renderHook(
    () => ({ project: useProject(), setup: useSetupManager(), dashboard: useDashboard() }),
    { wrapper: Providers },
  );
  const commands = () => disk.bridge.calls.map((call) => call.command).filter((name) => name !== 'get_available_hardware');
  return { ...disk, result, commands };
}

/** Runs an operation that needs no answer from the operator and returns its result. */
async function run<T>(operation: () => Promise<T>): Promise<T> {
  let value!: T;
  await act(async () => {
    value = await operation();
  });
  return value;
}

/** Starts an operation that will wait for the operator; its promise is kept in an object. */
async function start<T>(operation: () => Promise<T>): Promise<{ done: Promise<T> }> {
  let done!: Promise<T>;
  await act(async () => {
    done = operation();
    await vi.advanceTimersByTimeAsync(0);
  });
  return { done };
}

async function wait(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

/** Answers the unsaved-changes question as a screen showing it would. */
async function answer(view: ReturnType<typeof renderProject>, given: UnsavedChangesAnswer) {
  expect(view.result.current.project.isQuestionShown).toBe(true);
  await act(async () => {
    view.result.current.project.answerQuestion(given);
    await vi.advanceTimersByTimeAsync(0);
  });
}

function keyDown(init: KeyboardEventInit): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  act(() => {
    window.dispatchEvent(event);
  });
  return event;
}

function savedTo(disk: Disk, path: string) {
  return JSON.parse(disk.files.get(path) ?? 'null');
}

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('opening a show', () => {
  it('applies the document, remembers the file and warms every audio item at once', async () => {
    const view = renderProject({ [PLAY_SHOW]: galaShow });
    expect(await run(() => view.result.current.project.loadProject(PLAY_SHOW))).toBe(true);

    const { project, setup, dashboard } = view.result.current;
    expect(project.currentFile).toBe(PLAY_SHOW);
    expect(project.recentFiles).toEqual([PLAY_SHOW]);
    expect(localStorage.getItem(RECENT_FILES_STORAGE_KEY)).toBe(JSON.stringify([PLAY_SHOW]));
    expect(dashboard.config).toEqual({ name: 'Gala', size: '16:9', isInitialized: true });
    expect(setup.assignedDevices).toEqual({ audio: 'audio-out-1', video: null, dmx: null, osc: null, midi: null });
    expect(project.mediaLibrary.map((item) => item.id)).toEqual(['media-1', 'media-2', 'media-3']);
    expect(view.commands()).toEqual(['load_project_file', 'analyze_audio_file', 'analyze_audio_file']);
    expect(view.analyses.map(({ id, path }) => ({ id, path }))).toEqual([
      { id: 'media-1', path: '/media/intro.wav' },
      { id: 'media-3', path: '/media/outro.wav' },
    ]);

    await act(async () => view.analyses[1]?.release([0.5, 1]));
    const library = view.result.current.project.mediaLibrary;
    expect(library[2]).toEqual({ id: 'media-3', type: 'audio', path: '/media/outro.wav', waveform: [0.5, 1] });
    expect(library[0]).not.toHaveProperty('waveform');
    expect(view.result.current.project.isDirty).toBe(false);
  });

  it('asks for a play show with the show filter and takes the first of several answers', async () => {
    const view = renderProject({ [PLAY_SHOW]: galaShow });
    view.bridge.handle('plugin:dialog|open', () => [PLAY_SHOW, OTHER_SHOW]);
    expect(await run(() => view.result.current.project.loadProject())).toBe(true);
    expect(view.bridge.calls.find((call) => call.command === 'plugin:dialog|open')?.args).toEqual({
      options: { filters: [{ name: 'Pelmoran Play Show', extensions: ['pelmp'] }], multiple: false },
    });
    expect(view.result.current.project.currentFile).toBe(PLAY_SHOW);
  });

  it('changes nothing when the file dialog is cancelled', async () => {
    const view = renderProject();
    view.bridge.handle('plugin:dialog|open', () => null);
    expect(await run(() => view.result.current.project.loadProject(''))).toBe(false);
    expect(view.commands()).toEqual(['plugin:dialog|open']);
    expect(view.result.current.project.currentFile).toBeNull();
    expect(localStorage.getItem(RECENT_FILES_STORAGE_KEY)).toBeNull();
  });

  it('starts from the stored recent list and puts each opened path first', async () => {
    localStorage.setItem(RECENT_FILES_STORAGE_KEY, JSON.stringify([OTHER_SHOW, '/a.pelmp', '/b.pelmp', '/c.pelmp', '/d.pelmp']));
    const view = renderProject({ [PLAY_SHOW]: galaShow });
    expect(view.result.current.project.recentFiles).toHaveLength(5);
    await run(() => view.result.current.project.loadProject(PLAY_SHOW));
    const expected = [PLAY_SHOW, OTHER_SHOW, '/a.pelmp', '/b.pelmp', '/c.pelmp'];
    expect(view.result.current.project.recentFiles).toEqual(expected);
    expect(JSON.parse(localStorage.getItem(RECENT_FILES_STORAGE_KEY) ?? '')).toEqual(expected);
  });

  it.each([
    { name: 'an unreadable file', text: undefined, message: `Failed to open project: ${MISSING_FILE_ERROR}` },
    { name: 'text that is not JSON', text: '{"version": "1.0.0",', message: /^Failed to open project: SyntaxError: \S/ },
    {
      name: 'another version',
      text: showText({ version: '1.0.1', config: { name: 'Newer' } }),
      message: 'Failed to open project: Error: Unsupported project version',
    },
  ])('shows the failure of $name and changes nothing', async ({ text, message }) => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    const view = renderProject(text === undefined ? {} : { '/broken.pelmp': text });
    expect(await run(() => view.result.current.project.loadProject('/broken.pelmp'))).toBe(false);

    const alert = view.bridge.calls.find((call) => call.command === 'plugin:dialog|message');
    expect(alert?.args).toEqual({ message: expect.any(String), kind: 'error' });
    expect(alert?.args.message).toMatch(message);
    expect(consoleError).toHaveBeenCalled();
    expect(view.result.current.project.currentFile).toBeNull();
    expect(view.result.current.project.recentFiles).toEqual([]);
    expect(view.result.current.dashboard.config.name).toBe('dashboard-1');
  });

  it("falls back to the webview's alert when the message dialog fails", async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {});
    const view = renderProject();
    view.bridge.handle('plugin:dialog|message', () => {
      throw 'Command plugin:dialog|message not found';
    });
    await run(() => view.result.current.project.loadProject('/gone.pelmp'));
    expect(alert).toHaveBeenCalledWith(`Failed to open project: ${MISSING_FILE_ERROR}`);
  });

  it('names the sound files that failed in one message once every analysis has answered, and keeps the show', async () => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    const view = renderProject({ [PLAY_SHOW]: galaShow });
    await run(() => view.result.current.project.loadProject(PLAY_SHOW));
    const messages = () => view.bridge.calls.filter((call) => call.command === 'plugin:dialog|message').map((call) => call.args);
    await act(async () => view.analyses[0]?.fail(MISSING_SOUND_ERROR));
    expect(consoleError).toHaveBeenCalledWith('Cache warmup failed for /media/intro.wav:', MISSING_SOUND_ERROR);
    expect(messages()).toEqual([]);

    await act(async () => view.analyses[1]?.fail(MISSING_SOUND_ERROR));
    expect(messages()).toEqual([
      {
        message: `These sound files of the show could not be loaded, so their cues will play nothing:\n/media/intro.wav: ${MISSING_SOUND_ERROR}\n/media/outro.wav: ${MISSING_SOUND_ERROR}`,
        kind: 'error',
      },
    ]);
    expect(view.result.current.project.currentFile).toBe(PLAY_SHOW);
    expect(view.result.current.project.mediaLibrary[0]).toEqual({ id: 'media-1', type: 'audio', path: '/media/intro.wav' });
  });

  it('says nothing of an earlier show\'s files once another show is open, nor when every file loads', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const view = renderProject({ [PLAY_SHOW]: galaShow, [OTHER_SHOW]: showText({ mediaLibrary: [{ id: 'm', type: 'audio', path: '/media/x.wav' }] }) });
    await run(() => view.result.current.project.loadProject(PLAY_SHOW));
    await run(() => view.result.current.project.loadProject(OTHER_SHOW));
    await act(async () => view.analyses.slice(0, 2).forEach((analysis) => analysis.fail(MISSING_SOUND_ERROR)));
    await act(async () => view.analyses[2]?.release([1]));
    expect(view.commands()).not.toContain('plugin:dialog|message');
  });

  it.each([
    { name: 'the same id and file', path: '/media/intro.wav', expected: [0.9] },
    { name: 'the same id but another file', path: '/media/other.wav', expected: undefined },
  ])('lets a late answer of the previous show reach an item with $name only', async ({ path, expected }) => {
    const encore = showText({
      mediaLibrary: [
        { id: 'media-9', type: 'audio', path: '/media/intro.wav' },
        { id: 'media-1', type: 'audio', path },
      ],
    });
    const view = renderProject({ [PLAY_SHOW]: galaShow, [OTHER_SHOW]: encore });
    await run(() => view.result.current.project.loadProject(PLAY_SHOW));
    await run(() => view.result.current.project.loadProject(OTHER_SHOW));

    await act(async () => view.analyses[0]?.release([0.9]));
    const [unrelated, sameId] = view.result.current.project.mediaLibrary;
    expect(unrelated).not.toHaveProperty('waveform');
    expect(sameId?.waveform).toEqual(expected);
  });
});

describe('unsaved changes', () => {
  async function openGala(view: ReturnType<typeof renderProject>) {
    await run(() => view.result.current.project.loadProject(PLAY_SHOW));
  }

  it.each([0, 50, 10_000])('asks nothing when an unchanged show is opened again, its waveforms back after %i ms', async (late) => {
    const view = renderProject({ [PLAY_SHOW]: galaShow, [OTHER_SHOW]: showText() });
    await openGala(view);
    await wait(late);
    await act(async () => view.analyses.forEach((analysis) => analysis.release([1])));
    expect(view.result.current.project.isDirty).toBe(false);
    expect(await run(() => view.result.current.project.loadProject(OTHER_SHOW))).toBe(true);
    expect(view.result.current.project.isQuestionShown).toBe(false);
  });

  it('counts a patch change as a change, and the change taken back as none', async () => {
    const patched = renderProject({ [PLAY_SHOW]: galaShow });
    await openGala(patched);
    act(() => patched.result.current.setup.assignDevice('dmx', 'serial-/dev/ttyUSB0'));
    expect(patched.result.current.project.isDirty).toBe(true);
    act(() => patched.result.current.setup.assignDevice('dmx', null));
    expect(patched.result.current.project.isDirty).toBe(false);
  });

  it('on "Save" writes the play show in place with the changes, then opens the next show', async () => {
    const view = renderProject({ [PLAY_SHOW]: galaShow, [OTHER_SHOW]: showText({ config: { name: 'Encore' } }) });
    await openGala(view);
    act(() => view.result.current.setup.assignDevice('dmx', 'dmx-vesk-1'));

    const open = await start(() => view.result.current.project.loadProject(OTHER_SHOW));
    await answer(view, 'save');
    expect(await run(() => open.done)).toBe(true);

    expect(view.result.current.project.isQuestionShown).toBe(false);
    expect(savedTo(view, PLAY_SHOW).patches.dmx).toBe('dmx-vesk-1');
    expect(view.commands().slice(-2)).toEqual(['save_project_file', 'load_project_file']);
    expect(view.result.current.dashboard.config.name).toBe('Encore');
    expect(view.result.current.project.recentFiles).toEqual([OTHER_SHOW, PLAY_SHOW]);
  });

  it('on "Discard" opens the next show without saving', async () => {
    const view = renderProject({ [PLAY_SHOW]: galaShow, [OTHER_SHOW]: showText() });
    await openGala(view);
    act(() => view.result.current.dashboard.updateConfig({ name: 'Edited' }));
    const open = await start(() => view.result.current.project.loadProject(OTHER_SHOW));
    await answer(view, 'discard');
    expect(await run(() => open.done)).toBe(true);
    expect(view.commands()).not.toContain('save_project_file');
    expect(view.files.get(PLAY_SHOW)).toBe(galaShow);
  });

  it.each([
    { name: '"Cancel"', fileOpen: true, arrange: () => {}, answer: 'cancel' as const },
    {
      name: 'a cancelled save dialog after "Save" with no file open',
      fileOpen: false,
      arrange: (bridge: FakeBridge) => bridge.handle('plugin:dialog|save', () => null),
      answer: 'save' as const,
    },
    {
      name: 'a failed save after "Save"',
      fileOpen: true,
      arrange: (bridge: FakeBridge) =>
        bridge.handle('save_project_file', () => {
          throw READ_ONLY_ERROR;
        }),
      answer: 'save' as const,
    },
  ])('on $name does not open and keeps the show as it was', async ({ fileOpen, arrange, answer: given }) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const view = renderProject({ [PLAY_SHOW]: galaShow, [OTHER_SHOW]: showText() });
    if (fileOpen) {
      await openGala(view);
    }
    act(() => view.result.current.dashboard.updateConfig({ name: 'Edited' }));
    arrange(view.bridge);
    const loadsBefore = view.commands().filter((name) => name === 'load_project_file').length;

    const open = await start(() => view.result.current.project.loadProject(OTHER_SHOW));
    await answer(view, given);
    expect(await run(() => open.done)).toBe(false);

    const { project, dashboard } = view.result.current;
    expect(view.commands().filter((name) => name === 'load_project_file')).toHaveLength(loadsBefore);
    expect(dashboard.config.name).toBe('Edited');
    expect(project.isDirty).toBe(true);
    expect(project.currentFile).toBe(fileOpen ? PLAY_SHOW : null);
    expect(project.recentFiles).toEqual(fileOpen ? [PLAY_SHOW] : []);
    expect(view.files.get(PLAY_SHOW)).toBe(galaShow);
  });

  it('hands the question to a newer open; the earlier one completes with false', async () => {
    const view = renderProject({ [PLAY_SHOW]: galaShow, [OTHER_SHOW]: showText({ config: { name: 'Encore' } }) });
    act(() => view.result.current.dashboard.updateConfig({ name: 'Edited' }));
    view.bridge.handle('plugin:dialog|open', () => OTHER_SHOW);

    const earlier = await start(() => view.result.current.project.loadProject(PLAY_SHOW));
    keyDown({ key: 'o', ctrlKey: true });
    await wait(0);
    expect(await run(() => earlier.done)).toBe(false);
    expect(view.result.current.project.isQuestionShown).toBe(true);

    await answer(view, 'discard');
    await wait(0);
    expect(view.result.current.project.currentFile).toBe(OTHER_SHOW);
    expect(view.result.current.dashboard.config.name).toBe('Encore');
    expect(view.files.has(PLAY_SHOW)).toBe(true);
    expect(view.commands().filter((name) => name === 'load_project_file')).toHaveLength(1);
  });
});

describe('saving', () => {
  const SAVE_DIALOG_ARGS = {
    options: { filters: [{ name: 'Pelmoran Designer Project', extensions: ['pelmd'] }], defaultPath: 'MyShow.pelmd' },
  };

  it('Ctrl+S with a play show open asks for a design project and leaves the play show untouched', async () => {
    const view = renderProject({ [PLAY_SHOW]: galaShow });
    view.bridge.handle('plugin:dialog|save', () => DESIGN_PROJECT);
    await run(() => view.result.current.project.loadProject(PLAY_SHOW));

    const event = keyDown({ key: 's', ctrlKey: true });
    await wait(0);
    expect(event.defaultPrevented).toBe(true);
    expect(view.bridge.calls.find((call) => call.command === 'plugin:dialog|save')?.args).toEqual(SAVE_DIALOG_ARGS);
    expect(view.files.get(PLAY_SHOW)).toBe(galaShow);
    expect(savedTo(view, DESIGN_PROJECT).config.name).toBe('Gala');
    expect(view.result.current.project.currentFile).toBe(DESIGN_PROJECT);
    expect(view.result.current.project.recentFiles).toEqual([DESIGN_PROJECT, PLAY_SHOW]);
  });

  it('Ctrl+S before any open saves the start state to the chosen path, which becomes the current file', async () => {
    const view = renderProject();
    view.bridge.handle('plugin:dialog|save', () => DESIGN_PROJECT);
    keyDown({ key: 's', metaKey: true });
    await wait(0);
    const text = view.files.get(DESIGN_PROJECT);
    expect(text?.replace(/"timestamp": "[^"]*"/, '"timestamp": "2026-03-14T09:26:53.589Z"')).toBe(freshPageText);
    expect(view.result.current.project.currentFile).toBe(DESIGN_PROJECT);
    expect(view.result.current.project.isDirty).toBe(false);
  });

  it('saves a design project in place and clears the changes', async () => {
    const view = renderProject({ [DESIGN_PROJECT]: galaShow });
    await run(() => view.result.current.project.loadProject(DESIGN_PROJECT));
    act(() => view.result.current.dashboard.updateConfig({ name: 'Edited' }));

    expect(await run(() => view.result.current.project.saveProject())).toBe(true);
    expect(view.commands()).not.toContain('plugin:dialog|save');
    expect(savedTo(view, DESIGN_PROJECT).config.name).toBe('Edited');
    expect(view.result.current.project.isDirty).toBe(false);
  });

  it.each([
    { keys: { key: 'S', ctrlKey: true, shiftKey: true }, command: 'plugin:dialog|save' },
    { keys: { key: 'o', metaKey: true }, command: 'plugin:dialog|open' },
    { keys: { key: 'O', ctrlKey: true, shiftKey: true }, command: 'plugin:dialog|open' },
  ])('$keys.key with modifiers runs $command and suppresses the default action', async ({ keys, command }) => {
    const view = renderProject({ [DESIGN_PROJECT]: galaShow });
    await run(() => view.result.current.project.loadProject(DESIGN_PROJECT));
    const event = keyDown(keys);
    await wait(0);
    expect(event.defaultPrevented).toBe(true);
    expect(view.commands().at(-1)).toBe(command);
  });

  it('leaves keys without Ctrl or Meta alone', async () => {
    const view = renderProject();
    const event = keyDown({ key: 's' });
    await wait(0);
    expect(event.defaultPrevented).toBe(false);
    expect(view.commands()).toEqual([]);
  });

  it.each([
    { name: 'a native failure', error: READ_ONLY_ERROR, message: READ_ONLY_ERROR },
    { name: 'an exception', error: new TypeError('bridge gone'), message: 'Failed to save project: TypeError: bridge gone' },
  ])('shows $name in the message dialog and keeps file, recent list and changes', async ({ error, message }) => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    const view = renderProject({ [DESIGN_PROJECT]: galaShow });
    await run(() => view.result.current.project.loadProject(DESIGN_PROJECT));
    act(() => view.result.current.dashboard.updateConfig({ name: 'Edited' }));
    view.bridge.handle('plugin:dialog|save', () => '/projects/New.pelmd');
    view.bridge.handle('save_project_file', () => {
      throw error;
    });

    expect(await run(() => view.result.current.project.saveProjectAs())).toBe(false);
    expect(consoleError).toHaveBeenCalledWith('Failed to save project:', error);
    const alerts = view.bridge.calls.filter((call) => call.command === 'plugin:dialog|message');
    expect(alerts.map((call) => call.args)).toEqual([{ message, kind: 'error' }]);
    const { project } = view.result.current;
    expect(project.currentFile).toBe(DESIGN_PROJECT);
    expect(project.recentFiles).toEqual([DESIGN_PROJECT]);
    expect(project.isDirty).toBe(true);
  });

  it('completes with false when the save dialog is cancelled', async () => {
    const view = renderProject();
    expect(await run(() => view.result.current.project.saveProjectAs())).toBe(false);
    expect(view.commands()).toEqual(['plugin:dialog|save']);
    expect(view.result.current.project.currentFile).toBeNull();
  });
});

describe('a page that comes back after its web process ended', () => {
  /** The page ends without unloading, and the program loads a new one in the same view. */
  function endPageAndStartAgain(files: Record<string, string>) {
    cleanup();
    return renderProject(files);
  }

  it('brings back the open show, its file, its patch and its unsaved changes, and analyses again quietly', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const files = { [PLAY_SHOW]: galaShow };
    const before = renderProject(files);
    await run(() => before.result.current.project.loadProject(PLAY_SHOW));
    await act(async () => before.analyses[0]?.release([0.5]));
    act(() => before.result.current.setup.assignDevice('dmx', 'dmx-vesk-1'));
    const shown = JSON.parse(before.result.current.project.getFullProjectStr());

    const after = endPageAndStartAgain(files);
    await wait(0);
    const { project, setup, dashboard } = after.result.current;
    expect(project.wasRestored).toBe(true);
    expect(project.currentFile).toBe(PLAY_SHOW);
    expect(project.isDirty).toBe(true);
    expect(setup.assignedDevices.dmx).toBe('dmx-vesk-1');
    expect(dashboard.config.name).toBe('Gala');
    expect(after.commands()).toEqual(['analyze_audio_file', 'analyze_audio_file']);
    await act(async () => {
      after.analyses[0]?.release([0.5]);
      after.analyses[1]?.fail(MISSING_SOUND_ERROR);
    });
    expect({ ...JSON.parse(after.result.current.project.getFullProjectStr()), timestamp: shown.timestamp }).toEqual(shown);
    expect(after.commands()).not.toContain('plugin:dialog|message');

    // What the changes are measured against came back too: the change taken back leaves none.
    act(() => after.result.current.setup.assignDevice('dmx', null));
    expect(after.result.current.project.isDirty).toBe(false);
  });

  it('brings back an unchanged show unchanged, and a reload starts a fresh page', async () => {
    const files = { [PLAY_SHOW]: galaShow };
    const before = renderProject(files);
    await run(() => before.result.current.project.loadProject(PLAY_SHOW));
    const after = endPageAndStartAgain(files);
    await wait(0);
    expect(after.result.current.project.currentFile).toBe(PLAY_SHOW);
    expect(after.result.current.project.isDirty).toBe(false);

    act(() => {
      window.dispatchEvent(new Event('pagehide'));
    });
    const reloaded = endPageAndStartAgain(files);
    await wait(0);
    expect(reloaded.result.current.project.wasRestored).toBe(false);
    expect(reloaded.result.current.project.currentFile).toBeNull();
  });
});

it('useProject fails with its exact text outside its provider', () => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  expect(() => renderHook(useProject)).toThrow(new Error('useProject must be used within a ProjectProvider'));
});
