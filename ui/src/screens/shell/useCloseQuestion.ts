// Quit, the window's close button and Alt+F4 reach the page as "close_requested" while it listens:
// the window then closes only once nothing unsaved would be lost, after the unsaved-changes
// question when there is something to lose (and after the save the operator chose).
import { useEffect } from 'react';
import { closeWindow } from '../../bridge/frameworkWindow';
import { listenToNativeEvent } from '../../bridge/nativeEvents';

export const CLOSE_REQUESTED_EVENT = 'close_requested';

export function useCloseQuestion(confirmDiscardChanges: () => Promise<boolean>): void {
  useEffect(() => {
    const closeWhenConfirmed = async () => {
      if (!(await confirmDiscardChanges())) return;
      await closeWindow().catch((error: unknown) => console.error('Failed to close the window', error));
    };
    let stop: (() => void) | null = null;
    let isGone = false;
    listenToNativeEvent(CLOSE_REQUESTED_EVENT, () => void closeWhenConfirmed()).then(
      (unlisten) => (isGone ? unlisten() : (stop = unlisten)),
      (error: unknown) => console.error('The window closes without asking about unsaved changes', error),
    );
    return () => {
      isGone = true;
      stop?.();
    };
  }, [confirmDiscardChanges]);
}
