// Whether the shell has put the window into fullscreen, the header button's toggle, and Escape to
// leave it. The window's own fullscreen comes first; when the framework cannot do it, the page's
// own fullscreen stands in, and its end (by Escape or otherwise) brings the header back.
import { useCallback, useEffect, useState } from 'react';
import { isWindowFullscreen, setWindowFullscreen } from '../../bridge/frameworkWindow';

/** Switches the page's own fullscreen; resolves with the new state, or null when it failed. */
async function togglePageFullscreen(): Promise<boolean | null> {
  try {
    if (document.fullscreenElement) {
      await document.exitFullscreen();
      return false;
    }
    await document.documentElement.requestFullscreen();
    return true;
  } catch (error) {
    console.error('Page fullscreen error', error);
    return null;
  }
}

export function useShellFullscreen() {
  const [isShellFullscreen, setIsShellFullscreen] = useState(false);

  const toggleFullscreen = useCallback(async () => {
    try {
      const next = !(await isWindowFullscreen());
      await setWindowFullscreen(next);
      setIsShellFullscreen(next);
    } catch (error) {
      console.error('Fullscreen error', error);
      const next = await togglePageFullscreen();
      if (next !== null) setIsShellFullscreen(next);
    }
  }, []);

  // The webview ends the page's own fullscreen on Escape itself and never hands the key to the
  // page, so the header must come back when that fullscreen ends, however it ended.
  useEffect(() => {
    const followPageFullscreen = () => {
      if (!document.fullscreenElement) setIsShellFullscreen(false);
    };
    document.addEventListener('fullscreenchange', followPageFullscreen);
    return () => document.removeEventListener('fullscreenchange', followPageFullscreen);
  }, []);

  useEffect(() => {
    if (!isShellFullscreen) return undefined;
    const leaveOnEscape = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      void (async () => {
        try {
          await setWindowFullscreen(false);
        } catch (error) {
          console.error('Fullscreen error', error);
          if (document.fullscreenElement) {
            await document.exitFullscreen().catch((exitError: unknown) => console.error('Page fullscreen error', exitError));
          }
        }
        // The header comes back even when the window could not be told.
        setIsShellFullscreen(false);
      })();
    };
    window.addEventListener('keydown', leaveOnEscape);
    return () => window.removeEventListener('keydown', leaveOnEscape);
  }, [isShellFullscreen]);

  return { isShellFullscreen, toggleFullscreen };
}
