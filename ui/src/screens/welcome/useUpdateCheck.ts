// State of the welcome screen's version button and update dialog: the silent version and update
// check when the screen is first shown, the manual check with its status and tint timers, and the
// signed install followed by a restart, which is skipped once a show has been opened meanwhile.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import {
  checkForUpdate,
  downloadAndInstallUpdate,
  fetchAppVersion,
  restartProgram,
  type UpdateRecord,
} from '../../bridge/frameworkUpdater';
import { errorText } from '../../lib/errorText';

export type UpdateStatus = 'idle' | 'checking' | 'uptodate' | 'updating' | 'error';
export type VersionTint = 'normal' | 'green' | 'fading';

export const UP_TO_DATE_GREEN_MS = 3000;
export const UP_TO_DATE_FADE_MS = 1000;
export const UP_TO_DATE_STATUS_MS = 4000;
export const CHECK_ERROR_STATUS_MS = 5000;

export interface UpdateCheck {
  appVersion: string;
  pendingUpdate: UpdateRecord | null;
  updateStatus: UpdateStatus;
  updateErrorText: string;
  isUpdateDialogOpen: boolean;
  versionTint: VersionTint;
  checkForUpdates: () => Promise<void>;
  installUpdate: () => Promise<void>;
  openUpdateDialog: () => void;
  /** "Later": closes the dialog; the pending update stays. */
  postponeUpdate: () => void;
}

export function useUpdateCheck(): UpdateCheck {
  const [appVersion, setAppVersion] = useState('...');
  const [pendingUpdate, setPendingUpdate] = useState<UpdateRecord | null>(null);
  const [updateStatus, setUpdateStatus] = useState<UpdateStatus>('idle');
  const [updateErrorText, setUpdateErrorText] = useState('');
  const [isUpdateDialogOpen, setIsUpdateDialogOpen] = useState(false);
  const [versionTint, setVersionTint] = useState<VersionTint>('normal');

  const latestUpdate = useRef(pendingUpdate);
  useLayoutEffect(() => {
    latestUpdate.current = pendingUpdate;
  });

  // Later actions never cancel these timers; only leaving the screen does.
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  const after = useCallback((ms: number, action: () => void) => {
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      action();
    }, ms);
    timers.current.add(timer);
  }, []);
  // The screen leaves for good when a show opens; a restart then would drop that show.
  const isShown = useRef(true);
  useEffect(() => {
    const pending = timers.current;
    isShown.current = true;
    return () => {
      isShown.current = false;
      pending.forEach(clearTimeout);
    };
  }, []);

  // A timer ends only the status it was started for: an install begun meanwhile keeps its
  // disabled buttons until it ends, so it cannot be started twice.
  const endStatus = useCallback(
    (status: UpdateStatus) => setUpdateStatus((current) => (current === status ? 'idle' : current)),
    [],
  );

  const hasStarted = useRef(false);
  useEffect(() => {
    if (hasStarted.current) return;
    hasStarted.current = true;
    void (async () => {
      try {
        setAppVersion(await fetchAppVersion());
        const update = await checkForUpdate();
        if (update) setPendingUpdate(update);
      } catch (error) {
        console.error('Auto update check failed:', error);
      }
    })();
  }, []);

  const checkForUpdates = useCallback(async () => {
    setUpdateStatus('checking');
    let update: UpdateRecord | null;
    try {
      update = await checkForUpdate();
    } catch (error) {
      console.error('Update check failed:', error);
      setUpdateStatus('error');
      setUpdateErrorText(errorText(error));
      after(CHECK_ERROR_STATUS_MS, () => endStatus('error'));
      return;
    }
    if (update) {
      setUpdateStatus('idle');
      setPendingUpdate(update);
      setIsUpdateDialogOpen(true);
      return;
    }
    setUpdateStatus('uptodate');
    setVersionTint('green');
    after(UP_TO_DATE_GREEN_MS, () => {
      setVersionTint('fading');
      after(UP_TO_DATE_FADE_MS, () => setVersionTint('normal'));
    });
    after(UP_TO_DATE_STATUS_MS, () => endStatus('uptodate'));
  }, [after, endStatus]);

  const installUpdate = useCallback(async () => {
    const update = latestUpdate.current;
    if (!update) return;
    setUpdateStatus('updating');
    try {
      await downloadAndInstallUpdate(update.rid);
      if (isShown.current) await restartProgram();
    } catch (error) {
      console.error('Update failed:', error);
      setUpdateStatus('error');
      setUpdateErrorText(errorText(error));
    }
  }, []);

  const openUpdateDialog = useCallback(() => setIsUpdateDialogOpen(true), []);
  const postponeUpdate = useCallback(() => {
    setIsUpdateDialogOpen(false);
    setUpdateStatus('idle');
  }, []);

  return {
    appVersion,
    pendingUpdate,
    updateStatus,
    updateErrorText,
    isUpdateDialogOpen,
    versionTint,
    checkForUpdates,
    installUpdate,
    openUpdateDialog,
    postponeUpdate,
  };
}
