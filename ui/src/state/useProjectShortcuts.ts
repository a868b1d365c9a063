// The show-file shortcuts, on key presses anywhere in the window: Ctrl or Meta with S saves, with
// Shift+S saves under a new name, with O opens. The webview's own meaning of those keys is
// suppressed; the operations run without being awaited.
import { useEffect } from 'react';

export interface ProjectShortcutActions {
  loadProject: () => Promise<unknown>;
  saveProject: () => Promise<unknown>;
  saveProjectAs: () => Promise<unknown>;
}

export function useProjectShortcuts({ loadProject, saveProject, saveProjectAs }: ProjectShortcutActions): void {
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (!event.ctrlKey && !event.metaKey) return;
      // Shift turns "s" into "S"; the key means the same either way.
      const key = event.key.toLowerCase();
      if (key === 's') {
        event.preventDefault();
        void (event.shiftKey ? saveProjectAs() : saveProject());
      } else if (key === 'o') {
        event.preventDefault();
        void loadProject();
      }
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [loadProject, saveProject, saveProjectAs]);
}
