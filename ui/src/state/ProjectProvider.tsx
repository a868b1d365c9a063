// Store of the show as a file. For now it holds only the media library, which the playback engine
// compiles scenes against; opening and saving shows arrive with the project workflow.
import { createContext, useContext, useMemo, useState, type ReactNode } from 'react';
import type { MediaItem } from '../show/projectDocument';

export interface ProjectValue {
  mediaLibrary: MediaItem[];
}

const ProjectContext = createContext<ProjectValue | null>(null);

export function ProjectProvider({ children }: { children: ReactNode }) {
  const [mediaLibrary] = useState<MediaItem[]>([]);
  const value = useMemo(() => ({ mediaLibrary }), [mediaLibrary]);
  return <ProjectContext.Provider value={value}>{children}</ProjectContext.Provider>;
}

export function useProject(): ProjectValue {
  const value = useContext(ProjectContext);
  if (!value) throw new Error('useProject must be used within a ProjectProvider');
  return value;
}
