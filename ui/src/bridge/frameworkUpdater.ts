// The framework's application, updater and process commands the welcome screen uses: the running
// version, the update check, the signed download and install, and the restart. All go through
// callCommand; each rejects with the framework's error text.
import { callCommand } from './callCommand';

/** What the update check answers when a newer version is offered. The page uses rid, version, body. */
export interface UpdateRecord {
  /** The framework's handle of the pending update. */
  rid: number;
  currentVersion: string;
  version: string;
  date?: string | null;
  /** Release notes; may be empty. */
  body?: string | null;
  rawJson?: unknown;
}

let nextChannelId = 0;

/**
 * A progress channel argument for a framework command. The page attaches no handler to it, so the
 * bridge drops whatever the native side sends there.
 */
function ignoredProgressChannel(): string {
  nextChannelId += 1;
  return `__CHANNEL__:${nextChannelId}`;
}

function isUpdateRecord(answer: unknown): answer is UpdateRecord {
  if (typeof answer !== 'object' || answer === null) return false;
  const record = answer as Record<string, unknown>;
  return typeof record.rid === 'number' && typeof record.version === 'string';
}

/** The version text of the running program. */
export async function fetchAppVersion(): Promise<string> {
  const answer = await callCommand('plugin:app|version', {});
  if (typeof answer !== 'string') throw new Error('The version query answered no text');
  return answer;
}

/** The offered update, or null when the program is up to date. */
export async function checkForUpdate(): Promise<UpdateRecord | null> {
  const answer = await callCommand('plugin:updater|check', {});
  if (answer === null || answer === undefined) return null;
  if (!isUpdateRecord(answer)) throw new Error('The update check answered an unreadable update');
  return answer;
}

/** Downloads, verifies and installs the pending update `rid`; resolves once it is installed. */
export async function downloadAndInstallUpdate(rid: number): Promise<void> {
  await callCommand('plugin:updater|download_and_install', { onEvent: ignoredProgressChannel(), rid });
}

/** Restarts the program (into the newly installed version). */
export async function restartProgram(): Promise<void> {
  await callCommand('plugin:process|restart');
}
