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
  /** Hands `payload` to the page's listeners of `event`, as a native event. */
  emit: (event: string, payload?: unknown) => void;
  /** How many of the page's listeners `event` has. */
  listeners: (event: string) => number;
}

export function installFakeBridge(): FakeBridge {
  const calls: RecordedCall[] = [];
  const handlers = new Map<string, CommandHandler>();
  const listeners = new Set<{ event: string; handler: (payload: unknown) => void }>();
  const bridge: PelmoranBridge = {
    invoke: async (command, args) => {
      calls.push({ command, args });
      const handler = handlers.get(command);
      return handler ? handler(args) : null;
    },
    listen: async (event, handler) => {
      const listener = { event, handler };
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
  window.__PELMORAN_BRIDGE__ = bridge;
  return {
    calls,
    handle: (command, handler) => handlers.set(command, handler),
    emit: (event, payload = null) => {
      for (const listener of [...listeners]) if (listener.event === event) listener.handler(payload);
    },
    listeners: (event) => [...listeners].filter((listener) => listener.event === event).length,
  };
}
