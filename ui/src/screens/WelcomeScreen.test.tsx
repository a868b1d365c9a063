import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DashboardProvider } from '../state/DashboardProvider';
import { ProjectProvider } from '../state/ProjectProvider';
import { RECENT_FILES_STORAGE_KEY } from '../state/recentFiles';
import { SceneManagerProvider } from '../state/SceneManagerProvider';
import { SetupManagerProvider } from '../state/SetupManagerProvider';
import { installFakeBridge, type CommandHandler, type FakeBridge } from '../test/fakeBridge';
import { WelcomeScreen } from './WelcomeScreen';

const UPDATE = { rid: 7, currentVersion: '1.2.0', version: '1.3.0', date: '2026-12-01', body: 'Faster cues\nFixed fades', rawJson: {} };

interface Setup {
  bridge: FakeBridge;
  onOpenProject: ReturnType<typeof vi.fn>;
  calls: (command: string) => Record<string, unknown>[];
  /** Takes the screen away, as opening a show does. */
  unmount: () => void;
}

/** The welcome screen on the real stores, with the version and update answers given. */
function showWelcome(handlers: Record<string, CommandHandler> = {}, recentFiles?: string[]): Setup {
  if (recentFiles) localStorage.setItem(RECENT_FILES_STORAGE_KEY, JSON.stringify(recentFiles));
  const bridge = installFakeBridge();
  bridge.handle('get_available_hardware', () => []);
  bridge.handle('plugin:app|version', () => '1.2.0');
  for (const [command, handler] of Object.entries(handlers)) bridge.handle(command, handler);
  const onOpenProject = vi.fn();
  const { unmount } = render(
    <SetupManagerProvider>
      <SceneManagerProvider>
        <DashboardProvider>
          <ProjectProvider>
            <WelcomeScreen onOpenProject={onOpenProject} />
          </ProjectProvider>
        </DashboardProvider>
      </SceneManagerProvider>
    </SetupManagerProvider>,
  );
  return {
    bridge,
    onOpenProject,
    calls: (command) => bridge.calls.filter((call) => call.command === command).map((call) => call.args),
    unmount,
  };
}

/** Lets the bridge's answers arrive and `ms` of fake time pass. */
const pass = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));

const versionButton = () => screen.getByRole('button', { name: /^Pelmoran Play ver / });
const updateDialog = () => screen.queryByRole('dialog', { name: 'Pelmoran Update' });

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
});

describe('recent projects', () => {
  it('lists the play shows only, with their folder lines, and opens the one chosen', async () => {
    const recent = ['/home/op/shows/Gala.pelmp', '/home/op/design/Gala.pelmd', 'C:\\Gala.pelmp', 'Encore.pelmp'];
    const { calls, onOpenProject } = showWelcome(
      { load_project_file: () => JSON.stringify({ version: '1.0.0' }) },
      recent,
    );
    await pass();

    const items = within(screen.getByRole('region', { name: 'Recent Projects' })).getAllByRole('button');
    expect(items.map((item) => [...item.querySelectorAll('span span')].map((line) => line.textContent))).toEqual([
      ['Gala.pelmp', 'op/shows'],
      ['Gala.pelmp', 'C:'],
      ['Encore.pelmp', ''],
    ]);

    fireEvent.click(items[1] as HTMLElement);
    await pass();
    expect(calls('load_project_file')).toEqual([{ path: 'C:\\Gala.pelmp' }]);
    expect(onOpenProject).toHaveBeenCalledTimes(1);
  });

  it('says so when no play show was used, and a failed open opens nothing', async () => {
    const { onOpenProject } = showWelcome({}, ['/shows/Gala.pelmd', '/shows/Other.PELMP']);
    await pass();
    expect(screen.getByText('No recent projects found.')).toBeInTheDocument();

    // The open card's dialog is cancelled.
    fireEvent.click(screen.getByRole('button', { name: /Open Play File/ }));
    await pass();
    expect(onOpenProject).not.toHaveBeenCalled();
  });
});

describe('version and silent update check', () => {
  it('shows the version and offers a found update without opening the dialog', async () => {
    const { calls } = showWelcome({ 'plugin:updater|check': () => UPDATE });
    expect(versionButton()).toHaveTextContent('Pelmoran Play ver ...');
    await pass();
    expect(versionButton()).toHaveTextContent('Pelmoran Play ver 1.2.0');
    expect(calls('plugin:app|version')).toEqual([{}]);
    expect(calls('plugin:updater|check')).toEqual([{}]);
    expect(screen.getByRole('button', { name: 'UPDATE AVAILABLE' })).toBeInTheDocument();
    expect(updateDialog()).toBeNull();
  });

  it('keeps "..." and makes no check when the version query fails', async () => {
    const { calls } = showWelcome({
      'plugin:app|version': () => {
        throw 'no version';
      },
    });
    await pass();
    expect(versionButton()).toHaveTextContent('Pelmoran Play ver ...');
    expect(calls('plugin:updater|check')).toEqual([]);
    expect(console.error).toHaveBeenCalledWith('Auto update check failed:', 'no version');
  });

  it('writes a failed silent check to the console and shows nothing', async () => {
    showWelcome({
      'plugin:updater|check': () => {
        throw 'offline';
      },
    });
    await pass();
    expect(console.error).toHaveBeenCalledWith('Auto update check failed:', 'offline');
    expect(versionButton()).toHaveTextContent('ver 1.2.0');
    expect(screen.queryByText('UPDATE AVAILABLE')).toBeNull();
  });
});

describe('manual update check', () => {
  it('up to date: green for 3 s, fading for 1 s, disabled for the whole 4 s', async () => {
    const { calls } = showWelcome();
    await pass();
    fireEvent.click(versionButton());
    await pass();
    expect(calls('plugin:updater|check')).toHaveLength(2);

    const seen: [number, string | undefined, boolean][] = [];
    for (const step of [0, 2999, 1, 999, 1]) {
      await pass(step);
      seen.push([step, versionButton().dataset.tint, (versionButton() as HTMLButtonElement).disabled]);
    }
    expect(seen).toEqual([
      [0, 'green', true],
      [2999, 'green', true],
      [1, 'fading', true],
      [999, 'fading', true],
      [1, 'normal', false],
    ]);
    expect(updateDialog()).toBeNull();
  });

  it('found update: the dialog opens at once with its rows and notes', async () => {
    let answer: unknown = null;
    showWelcome({ 'plugin:updater|check': () => answer });
    await pass();
    answer = UPDATE;
    fireEvent.click(versionButton());
    await pass();

    const dialog = updateDialog();
    expect(dialog).not.toBeNull();
    const text = dialog?.textContent ?? '';
    expect(text).toContain('A new version is available for download.');
    expect(text).toContain('Current version1.2.0');
    expect(text).toContain('New version1.3.0');
    expect(within(dialog as HTMLElement).getByText(/Faster cues/).textContent).toBe('Faster cues\nFixed fades');
    expect(text).toContain('Do you want to download and install the new version now? The application will restart automatically.');
  });

  it('a failed check reaches the dialog for 5 s when it is open', async () => {
    let fail = false;
    showWelcome({
      'plugin:updater|check': () => {
        if (fail) throw 'Could not reach the update service';
        return { ...UPDATE, body: '' };
      },
    });
    await pass();
    fireEvent.click(screen.getByRole('button', { name: 'UPDATE AVAILABLE' }));
    expect(screen.queryByText('Release Notes')).toBeNull();
    fail = true;
    fireEvent.click(versionButton());
    await pass();
    expect(screen.getByRole('alert')).toHaveTextContent('Update failed:Could not reach the update service');
    await pass(5000);
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('update dialog', () => {
  it('"Later" closes it and keeps "UPDATE AVAILABLE", which opens it again', async () => {
    showWelcome({ 'plugin:updater|check': () => UPDATE });
    await pass();
    fireEvent.click(screen.getByRole('button', { name: 'UPDATE AVAILABLE' }));
    fireEvent.click(screen.getByRole('button', { name: 'Later' }));
    expect(updateDialog()).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'UPDATE AVAILABLE' }));
    expect(updateDialog()).not.toBeNull();
  });

  it('holds the keyboard from "Later" and gives it back to the link that opened it', async () => {
    showWelcome({ 'plugin:updater|check': () => UPDATE });
    await pass();
    const link = screen.getByRole('button', { name: 'UPDATE AVAILABLE' });
    link.focus();
    fireEvent.click(link);
    const later = screen.getByRole('button', { name: 'Later' });
    const install = screen.getByRole('button', { name: 'Update Now' });
    expect(later).toHaveFocus();
    fireEvent.keyDown(later, { key: 'Tab', shiftKey: true });
    expect(install).toHaveFocus();
    fireEvent.keyDown(install, { key: 'Tab' });
    expect(later).toHaveFocus();
    versionButton().focus();
    expect(later).toHaveFocus();
    fireEvent.click(later);
    expect(link).toHaveFocus();
  });

  it('installs and restarts; a failure shows in the dialog and "Update Now" tries again', async () => {
    const installs: (() => void)[] = [];
    const failures: ((reason: string) => void)[] = [];
    const { calls } = showWelcome({
      'plugin:updater|check': () => UPDATE,
      'plugin:updater|download_and_install': () =>
        new Promise<void>((resolve, reject) => {
          installs.push(resolve);
          failures.push(reject);
        }),
    });
    await pass();
    fireEvent.click(screen.getByRole('button', { name: 'UPDATE AVAILABLE' }));
    fireEvent.click(screen.getByRole('button', { name: 'Update Now' }));
    await pass();

    expect(screen.getByRole('button', { name: 'Updating...' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Later' })).toBeDisabled();
    const [first] = calls('plugin:updater|download_and_install');
    expect(first).toEqual({ onEvent: expect.stringMatching(/^__CHANNEL__:\d+$/), rid: 7 });

    failures[0]?.('Signature verification failed');
    await pass();
    expect(screen.getByRole('alert')).toHaveTextContent('Update failed:Signature verification failed');
    expect(calls('plugin:process|restart')).toEqual([]);
    expect(console.error).toHaveBeenCalledWith('Update failed:', 'Signature verification failed');

    fireEvent.click(screen.getByRole('button', { name: 'Update Now' }));
    await pass();
    expect(calls('plugin:updater|download_and_install')).toHaveLength(2);
    installs[1]?.();
    await pass();
    expect(calls('plugin:process|restart')).toEqual([{}]);
  });

  it('lets no key through while installing, and restarts only while no show has replaced the screen', async () => {
    const installs: (() => void)[] = [];
    const failures: ((reason: string) => void)[] = [];
    const { calls, unmount } = showWelcome({
      'plugin:updater|check': () => UPDATE,
      'plugin:updater|download_and_install': () =>
        new Promise<void>((resolve, reject) => {
          installs.push(resolve);
          failures.push(reject);
        }),
    });
    const openShortcut = () => fireEvent.keyDown(window, { key: 'o', ctrlKey: true });
    await pass();
    fireEvent.click(screen.getByRole('button', { name: 'UPDATE AVAILABLE' }));
    fireEvent.click(screen.getByRole('button', { name: 'Update Now' }));
    await pass();

    expect(openShortcut()).toBe(false);
    await pass();
    expect(calls('plugin:dialog|open')).toEqual([]);

    failures[0]?.('offline');
    await pass();
    openShortcut();
    await pass();
    expect(calls('plugin:dialog|open')).toHaveLength(1);

    fireEvent.click(screen.getByRole('button', { name: 'Update Now' }));
    await pass();
    unmount();
    installs[1]?.();
    await pass();
    expect(calls('plugin:process|restart')).toEqual([]);
  });

  it('a failed check\'s timer does not re-enable an install that is still running', async () => {
    let fail = false;
    showWelcome({
      'plugin:updater|check': () => {
        if (fail) throw 'offline';
        return UPDATE;
      },
      'plugin:updater|download_and_install': () => new Promise(() => {}),
    });
    await pass();
    fail = true;
    fireEvent.click(versionButton());
    await pass();
    fireEvent.click(screen.getByRole('button', { name: 'UPDATE AVAILABLE' }));
    fireEvent.click(screen.getByRole('button', { name: 'Update Now' }));
    await pass(5000);
    expect(screen.getByRole('button', { name: 'Updating...' })).toBeDisabled();
  });
});
