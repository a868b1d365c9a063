// The page's one channel to the native program and to the framework's commands
// ("plugin:window|set_fullscreen", ...). Never blocks; each caller decides what a rejection means.
import type { PelmoranBridge } from './pelmoranBridge';

export type CommandArgs = Record<string, unknown>;

export const BRIDGE_MISSING_MESSAGE = 'The native bridge is not available';

function bridge(): PelmoranBridge | undefined {
  return window.__PELMORAN_BRIDGE__;
}

/** One argument object of camelCase keys; keys whose value is undefined are left out. */
function toArgumentObject(args: CommandArgs | undefined): CommandArgs {
  const object: CommandArgs = {};
  if (args === undefined) return object;
  for (const [key, value] of Object.entries(args)) {
    if (value !== undefined) object[key] = value;
  }
  return object;
}

/**
 * Calls `command` with `args` (an empty object when none are given). Resolves with the command's
 * JSON answer (null for a command that answers nothing) and rejects with its error text.
 */
export function callCommand<T = unknown>(command: string, args?: CommandArgs): Promise<T> {
  const target = bridge();
  if (!target) return Promise.reject(BRIDGE_MISSING_MESSAGE);
  try {
    return Promise.resolve(target.invoke(command, toArgumentObject(args))) as Promise<T>;
  } catch (error) {
    // A bridge that throws instead of rejecting must not break the caller's promise chain.
    return Promise.reject(error);
  }
}
