// Sends one all-zero DMX frame to the lighting output when the patch setup opens with an output
// set, and again each time the output changes while it is open, so a newly patched interface
// starts dark. Nothing is sent for no output, for the same device again, or on closing; a failed
// send goes to the developer console only.
import { useEffect } from 'react';
import { callCommand } from '../../bridge/callCommand';
import type { DeviceId } from '../../show/projectDocument';

export const DMX_UNIVERSE_SIZE = 512;
const BLACKOUT_UNIVERSE = 1;

export function useBlackoutFrame(output: DeviceId | null): void {
  useEffect(() => {
    if (typeof output !== 'string' || output === '') return;
    callCommand('send_dmx', {
      sourceId: output,
      universe: BLACKOUT_UNIVERSE,
      data: new Array<number>(DMX_UNIVERSE_SIZE).fill(0),
    }).catch((error: unknown) => console.error(error));
  }, [output]);
}
