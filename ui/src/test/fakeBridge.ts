// A stand-in for the native bridge: records every call and answers from a per-command handler.
import type { PelmoranBridge } from '../bridge/pelmoranBridge';

export interface RecordedCall {
  command: string;
  args: Record<string, unknown>;
}

export type CommandHandler = (args: Record<string, unknown>) => unknown;

export interface FakeBridge {
  calls: RecordedCall[];
  /** Sets how a command answers; a thrown error becomes the rejection. Unset commands answer null. */
  handle: (command: string, handler: CommandHandler) => void;
}

export function installFakeBridge(): FakeBridge {
  const calls: RecordedCall[] = [];
  const handlers = new Map<string, CommandHandler>();
  const bridge: PelmoranBridge = {
    invoke: async (command, args) => {
      calls.push({ command, args });
      const handler = handlers.get(command);
      return handler ? handler(args) : null;
    },
    listen: async () => () => {},
  };
  window.__PELMORAN_BRIDGE__ = bridge;
  return { calls, handle: (command, handler) => handlers.set(command, handler) };
}
