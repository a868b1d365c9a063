// Listening to the native side's events, the other half of the channel callCommand opens.
import { BRIDGE_MISSING_MESSAGE } from './callCommand';
import type { UnlistenFunction } from './pelmoranBridge';

/** Calls `handler` with each payload of `event`; resolves with the function that stops it. */
export function listenToNativeEvent(event: string, handler: (payload: unknown) => void): Promise<UnlistenFunction> {
  const bridge = window.__PELMORAN_BRIDGE__;
  if (!bridge) return Promise.reject(BRIDGE_MISSING_MESSAGE);
  return bridge.listen(event, handler);
}
