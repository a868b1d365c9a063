// Context of the scene player: `triggerScene` starts a run of a scene, `activeRuns` lists the runs
// in play. `activeRuns` is a new array only when a run starts or ends, so its readers redraw then
// and not on every display frame.
import { createContext, startTransition, useContext, useEffect, useLayoutEffect, useMemo, useState, type ReactNode } from 'react';
import { useProject } from '../state/ProjectProvider';
import { useSceneManager } from '../state/SceneManagerProvider';
import { useSetupManager } from '../state/SetupManagerProvider';
import { createPlaybackEngine, type SceneRun } from './playbackEngine';

export interface PlaybackEngineValue {
  triggerScene: (sceneId: string) => string | null;
  activeRuns: SceneRun[];
}

const PlaybackEngineContext = createContext<PlaybackEngineValue | null>(null);

export function PlaybackEngineProvider({ children }: { children: ReactNode }) {
  const { lists } = useSceneManager();
  const { mediaLibrary } = useProject();
  const { audioConfig, assignedDevices, oscConfig } = useSetupManager();
  const [activeRuns, setActiveRuns] = useState<SceneRun[]>([]);

  const [engine] = useState(() =>
    createPlaybackEngine({
      sources: { lists, mediaLibrary, audioConfig, assignedDevices, oscConfig },
      // A redraw of the buttons must not hold back the frame that fires a new run's first events.
      publishRuns: (runs) => startTransition(() => setActiveRuns(runs)),
    }),
  );
  // A layout effect, so a press right after a redraw already sees the show it shows.
  useLayoutEffect(() => {
    engine.setSources({ lists, mediaLibrary, audioConfig, assignedDevices, oscConfig });
  }, [engine, lists, mediaLibrary, audioConfig, assignedDevices, oscConfig]);
  useEffect(() => engine.dispose, [engine]);

  const value = useMemo(() => ({ triggerScene: engine.triggerScene, activeRuns }), [engine, activeRuns]);
  return <PlaybackEngineContext.Provider value={value}>{children}</PlaybackEngineContext.Provider>;
}

export function usePlaybackEngine(): PlaybackEngineValue {
  const value = useContext(PlaybackEngineContext);
  if (!value) throw new Error('usePlaybackEngine must be used within a PlaybackEngineProvider');
  return value;
}
