// Store of the open show's scene lists. Filled when a show opens, read by the playback engine.
import { createContext, useContext, useMemo, useState, type Dispatch, type ReactNode, type SetStateAction } from 'react';
import type { SceneList } from '../show/projectDocument';

export interface SceneManagerValue {
  lists: SceneList[];
  setLists: Dispatch<SetStateAction<SceneList[]>>;
}

const SceneManagerContext = createContext<SceneManagerValue | null>(null);

export function SceneManagerProvider({ children }: { children: ReactNode }) {
  const [lists, setLists] = useState<SceneList[]>([]);
  const value = useMemo(() => ({ lists, setLists }), [lists]);
  return <SceneManagerContext.Provider value={value}>{children}</SceneManagerContext.Provider>;
}

export function useSceneManager(): SceneManagerValue {
  const value = useContext(SceneManagerContext);
  if (!value) throw new Error('useSceneManager must be used within a SceneManagerProvider');
  return value;
}
