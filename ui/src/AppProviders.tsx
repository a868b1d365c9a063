// The page's state providers around `children`: the one nesting the root component and the tests
// share, so a test sees the stores exactly as the running page does.
//
// Order, outermost first, follows who uses whom: the scene manager and the dashboard store sit
// inside the setup manager; the project store reads and fills all three, so it comes next; the
// playback engine reads the scene lists, the project and the setup; remote play, innermost around
// the page, reads the dashboard, the project and the playback engine.
import type { ReactNode } from 'react';
import { PlaybackEngineProvider } from './engine/PlaybackEngineProvider';
import { RemotePlayProvider } from './remote/RemotePlayProvider';
import { DashboardProvider } from './state/DashboardProvider';
import { ProjectProvider } from './state/ProjectProvider';
import { SceneManagerProvider } from './state/SceneManagerProvider';
import { SetupManagerProvider } from './state/SetupManagerProvider';

export function AppProviders({ children }: { children: ReactNode }) {
  return (
    <SetupManagerProvider>
      <SceneManagerProvider>
        <DashboardProvider>
          <ProjectProvider>
            <PlaybackEngineProvider>
              <RemotePlayProvider>{children}</RemotePlayProvider>
            </PlaybackEngineProvider>
          </ProjectProvider>
        </DashboardProvider>
      </SceneManagerProvider>
    </SetupManagerProvider>
  );
}
