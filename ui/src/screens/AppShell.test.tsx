import { configure, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { AppRoot } from '../AppRoot';
import { applyProjectDocument } from '../show/applyProjectDocument';
import { freshShowState } from '../show/freshShow';
import { writeShowSnapshot } from '../state/showSnapshot';
import { installFakeBridge, type CommandHandler } from '../test/fakeBridge';
import { settle } from '../test/settle';

// The test DOM loads no style sheet; skipping the visibility walk keeps queries over the patch
// setup fast.
configure({ defaultHidden: true });

const SHOW_TEXT = JSON.stringify({ version: '1.0.0', config: { name: 'Gala', isInitialized: false } });

function showShell(handlers: Record<string, CommandHandler> = {}) {
  const bridge = installFakeBridge();
  bridge.handle('get_available_hardware', () => []);
  bridge.handle('plugin:app|version', () => '1.2.0');
  bridge.handle('load_project_file', () => SHOW_TEXT);
  for (const [command, handler] of Object.entries(handlers)) bridge.handle(command, handler);
  render(<AppRoot />);
  return {
    bridge,
    oscCalls: () => bridge.calls.filter((call) => call.command === 'send_osc_message'),
    windowCalls: () =>
      bridge.calls.filter((call) => call.command.startsWith('plugin:window|')).map((call) => [call.command, call.args]),
  };
}

const header = () => screen.queryByRole('banner');
const showName = () => screen.getByTestId('show-name').textContent;
const patchSetup = () => screen.queryByRole('button', { name: 'Confirm' });
const welcome = () => screen.queryByRole('button', { name: /Open Play File/ });

function chooseMenuItem(menu: string, item: string) {
  fireEvent.mouseEnter(screen.getByRole('button', { name: menu }));
  fireEvent.click(screen.getByRole('menuitem', { name: item }));
}

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('menus and the patch setup', () => {
  it('shows a menu only while the pointer is over it', () => {
    showShell();
    const file = screen.getByRole('button', { name: 'File' });
    fireEvent.click(file);
    expect(screen.queryByRole('menu')).toBeNull();
    fireEvent.mouseEnter(file);
    expect(screen.getByRole('menu', { name: 'File' })).toHaveTextContent('Open Play Show...');
    fireEvent.mouseLeave(file);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it.each([
    ['/home/op/shows/Gala.pelmp'],
    ['C:\\Users\\op\\shows\\Gala.pelmp'],
  ])('opens %s from the File menu into the dashboard with the patch setup over it', async (path) => {
    let answer: string | null = null;
    showShell({ 'plugin:dialog|open': () => answer });
    expect(showName()).toBe('No Show Loaded');

    await settle(() => chooseMenuItem('File', 'Open Play Show...'));
    expect(welcome()).not.toBeNull();
    expect(patchSetup()).toBeNull();

    answer = path;
    await settle(() => chooseMenuItem('File', 'Open Play Show...'));
    expect(showName()).toBe('Gala.pelmp');
    expect(welcome()).toBeNull();
    expect(screen.getByText('New Dashboard')).toBeInTheDocument();
    expect(patchSetup()).not.toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Confirm' }));
    expect(patchSetup()).toBeNull();
  });

  it('opens the patch setup from the Edit menu with no show open', () => {
    showShell();
    chooseMenuItem('Edit', 'Patch Setup...');
    expect(patchSetup()).not.toBeNull();
    expect(welcome()).not.toBeNull();
  });

  it('opens a show by Ctrl+O without the patch setup', async () => {
    showShell({ 'plugin:dialog|open': () => '/shows/Gala.pelmp' });
    await settle(() => fireEvent.keyDown(window, { key: 'o', ctrlKey: true }));
    expect(showName()).toBe('Gala.pelmp');
    expect(patchSetup()).toBeNull();
  });
});

describe('fullscreen', () => {
  const fullscreenButton = () => screen.getByRole('button', { name: 'Fullscreen (ESC to exit)' });

  it('puts the window into fullscreen, hides the header, and Escape brings it back', async () => {
    const { windowCalls } = showShell({ 'plugin:window|is_fullscreen': () => false });
    await settle(() => fireEvent.keyDown(window, { key: 'Escape' }));
    expect(windowCalls()).toEqual([]);

    await settle(() => fireEvent.click(fullscreenButton()));
    expect(header()).toBeNull();
    expect(screen.getByText('Press ESC to exit fullscreen')).toBeInTheDocument();
    expect(windowCalls()).toEqual([
      ['plugin:window|is_fullscreen', { label: 'main' }],
      ['plugin:window|set_fullscreen', { label: 'main', value: true }],
    ]);

    await settle(() => {
      fireEvent.keyDown(window, { key: 'Enter' });
      fireEvent.keyDown(window, { key: 'Escape' });
    });
    expect(header()).not.toBeNull();
    expect(windowCalls().slice(2)).toEqual([['plugin:window|set_fullscreen', { label: 'main', value: false }]]);
    expect(screen.queryByText('Press ESC to exit fullscreen')).toBeNull();
  });

  it('brings the header back on Escape even when the window command fails', async () => {
    let failing = false;
    showShell({
      'plugin:window|set_fullscreen': () => {
        if (failing) throw 'window gone';
        return null;
      },
    });
    await settle(() => fireEvent.click(fullscreenButton()));
    expect(header()).toBeNull();
    failing = true;
    await settle(() => fireEvent.keyDown(window, { key: 'Escape' }));
    expect(header()).not.toBeNull();
    expect(console.error).toHaveBeenCalledWith('Fullscreen error', 'window gone');
  });

  it.each([
    ['succeeds', true],
    ['fails', false],
  ])('falls back to the page\'s own fullscreen when the window cannot say; the fallback %s', async (_, works) => {
    const requestFullscreen = vi.fn(() => (works ? Promise.resolve() : Promise.reject(new TypeError('not allowed'))));
    Object.defineProperty(document.documentElement, 'requestFullscreen', { value: requestFullscreen, configurable: true });
    try {
      showShell({
        'plugin:window|is_fullscreen': () => {
          throw 'no window plugin';
        },
      });
      await settle(() => fireEvent.click(fullscreenButton()));
      expect(requestFullscreen).toHaveBeenCalledTimes(1);
      expect(console.error).toHaveBeenCalledWith('Fullscreen error', 'no window plugin');
      expect(header() === null).toBe(works);
    } finally {
      Reflect.deleteProperty(document.documentElement, 'requestFullscreen');
    }
  });

  it('brings the header back when the page\'s own fullscreen ends, though the key never reaches the page', async () => {
    let fullscreenElement: Element | null = null;
    Object.defineProperty(document, 'fullscreenElement', { get: () => fullscreenElement, configurable: true });
    Object.defineProperty(document.documentElement, 'requestFullscreen', {
      value: async () => {
        fullscreenElement = document.documentElement;
      },
      configurable: true,
    });
    try {
      showShell({
        'plugin:window|is_fullscreen': () => {
          throw 'no window plugin';
        },
      });
      await settle(() => fireEvent.click(fullscreenButton()));
      await settle(() => document.dispatchEvent(new Event('fullscreenchange')));
      expect(header()).toBeNull();

      fullscreenElement = null;
      await settle(() => document.dispatchEvent(new Event('fullscreenchange')));
      expect(header()).not.toBeNull();
    } finally {
      Reflect.deleteProperty(document, 'fullscreenElement');
      Reflect.deleteProperty(document.documentElement, 'requestFullscreen');
    }
  });
});

describe('the keyboard while a modal is shown', () => {
  /** A set-up dashboard with one button whose scene sends an OSC cue at its start. */
  const DASHBOARD_SHOW = JSON.stringify({
    version: '1.0.0',
    config: { name: 'Gala', size: '16:9', isInitialized: true },
    oscConfig: { connectionType: 'UDP', host: '127.0.0.1', sendPort: 9000, receivePort: 9001 },
    widgets: [{ id: 'w-go', type: 'button', x: 10, y: 10, width: 20, height: 20, label: 'Go', linkedNodeId: 'scene-go' }],
    lists: [
      {
        id: 'list',
        nodes: [
          {
            id: 'scene-go',
            name: 'Go',
            type: 'scene',
            cues: [{ id: 'cue-go', type: 'osc', mediaId: 'media-go', startTimeSeconds: 0, durationSeconds: 0 }],
          },
        ],
      },
    ],
    mediaLibrary: [
      { id: 'media-go', type: 'osc', path: '', oscMessageData: { address: '/go', args: [] } },
      { id: 'media-song', type: 'audio', path: '/media/song.wav' },
    ],
  });

  const OSC_DASHBOARD_SHOW = JSON.stringify({ ...JSON.parse(DASHBOARD_SHOW), enabledCapabilities: ['osc'] });

  const modal = () => screen.getByRole('dialog');
  const focused = () => document.activeElement as HTMLElement;

  /** An operator's change: the OSC target's host, typed in the patch setup. */
  async function changeOscHost(user: ReturnType<typeof userEvent.setup>) {
    await user.click(within(within(screen.getByRole('dialog')).getByRole('navigation')).getByRole('button', { name: 'OSC' }));
    const host = screen.getByRole('textbox', { name: 'Host' });
    await user.clear(host);
    await user.type(host, '10.0.0.9');
  }

  async function openFromFileMenu(showText: string, handlers: Record<string, CommandHandler> = {}) {
    const shell = showShell({ 'plugin:dialog|open': () => '/shows/Gala.pelmp', load_project_file: () => showText, ...handlers });
    await settle(() => chooseMenuItem('File', 'Open Play Show...'));
    expect(patchSetup()).not.toBeNull();
    return shell;
  }

  it.each([
    { answer: 'Cancel', closes: [], saves: [] },
    { answer: 'Discard', closes: [['plugin:window|close', { label: 'main' }]], saves: [] },
    { answer: 'Save', closes: [['plugin:window|close', { label: 'main' }]], saves: ['/shows/Gala.pelmp'] },
  ])('asks before a close of the window would lose changes, then acts on "$answer"', async ({ answer, closes, saves }) => {
    const user = userEvent.setup();
    const { bridge, windowCalls } = await openFromFileMenu(OSC_DASHBOARD_SHOW);
    const closeCalls = () => windowCalls().filter(([command]) => command === 'plugin:window|close');
    await changeOscHost(user);
    await settle(() => bridge.emit('close_requested'));
    const question = screen.getByRole('alertdialog', { name: 'Unsaved Changes' });
    expect(question).toHaveAccessibleDescription(
      "Do you want to save the changes you made to the current project before proceeding? If you don't save, all your changes will be lost.",
    );
    expect(within(question).getAllByRole('button').map((button) => button.textContent)).toEqual(['Save', 'Discard', 'Cancel']);
    expect(closeCalls()).toEqual([]);

    await user.click(within(question).getByRole('button', { name: answer }));
    await settle();
    expect(closeCalls()).toEqual(closes);
    expect(bridge.calls.filter((call) => call.command === 'save_project_file').map((call) => call.args.path)).toEqual(saves);
    // A save comes first; the window closes only once it has answered.
    if (closes.length > 0) expect(bridge.calls.at(-1)?.command).toBe('plugin:window|close');
  });

  it('keeps Tab and Space on the patch setup over a dashboard inside it, starting nothing', async () => {
    const user = userEvent.setup();
    const { oscCalls } = await openFromFileMenu(DASHBOARD_SHOW);
    expect(focused()).toBe(modal());
    const confirm = screen.getByRole('button', { name: 'Confirm' });
    for (let press = 0; press < 12; press += 1) {
      await user.keyboard(press % 3 === 2 ? '{Shift>}{Tab}{/Shift}' : '{Tab}');
      expect(modal()).toContainElement(focused());
      if (focused() !== confirm) await user.keyboard('[Space]');
    }
    expect(oscCalls()).toEqual([]);
  });

  it('answers Enter on the unsaved-changes question with "Cancel", starting no run, and goes back to the button', async () => {
    const user = userEvent.setup();
    const { oscCalls } = await openFromFileMenu(OSC_DASHBOARD_SHOW);
    await changeOscHost(user);
    await user.click(screen.getByRole('button', { name: 'Confirm' }));
    const go = screen.getByRole('button', { name: 'Go' });
    await user.click(go);
    expect(oscCalls()).toHaveLength(1);

    await user.keyboard('{Control>}o{/Control}');
    await settle();
    const question = screen.getByRole('alertdialog', { name: 'Unsaved Changes' });
    expect(focused()).toBe(screen.getByRole('button', { name: 'Cancel' }));
    await user.keyboard('{Enter}');
    await settle();
    expect(question).not.toBeInTheDocument();
    expect(oscCalls()).toHaveLength(1);
    expect(focused()).toBe(go);
  });

  it('keeps the new-dashboard form from the keyboard under the patch setup, then focuses its name field', async () => {
    const user = userEvent.setup();
    await openFromFileMenu(SHOW_TEXT);
    const name = screen.getByRole('textbox', { name: 'Dashboard Name' });
    expect(name).not.toHaveFocus();
    await user.keyboard('X');
    expect(name).toHaveValue('Gala');

    await user.click(screen.getByRole('button', { name: 'Confirm' }));
    expect(name).toHaveFocus();
    await user.keyboard('X');
    expect(name).toHaveValue('GalaX');
  });
});

describe('closing the window and coming back after the page ended', () => {
  it('closes at once when nothing would be lost', async () => {
    const { bridge, windowCalls } = showShell();
    await settle();
    expect(bridge.listeners('close_requested')).toBe(1);
    await settle(() => bridge.emit('close_requested'));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(windowCalls()).toEqual([['plugin:window|close', { label: 'main' }]]);
  });

  it('shows the show the ended page had open, with a notice until it is dismissed', async () => {
    const show = JSON.stringify({
      version: '1.0.0',
      config: { name: 'Gala', size: '16:9', isInitialized: true },
      widgets: [{ id: 'w-go', type: 'button', x: 10, y: 10, label: 'Go' }],
    });
    const shown = applyProjectDocument(JSON.parse(show), freshShowState());
    writeShowSnapshot(sessionStorage, { currentFile: '/shows/Gala.pelmp', show: shown, baseline: null });
    showShell();
    await settle();
    expect(showName()).toBe('Gala.pelmp');
    expect(screen.getByRole('button', { name: 'Go' })).toBeInTheDocument();
    expect(patchSetup()).toBeNull();
    const notice = screen.getByRole('status');
    expect(notice).toHaveTextContent('The page stopped and was started again. The show is back as you left it.');
    fireEvent.click(within(notice).getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByRole('status')).toBeNull();
  });
});
