// The root component: nests the page's state providers around the main screen.
//
// Order, outermost first, follows who uses whom: the scene manager and the dashboard store sit
// inside the setup manager; the project store reads and fills all three, so it comes next; the
// playback engine reads the scene lists, the project and the setup; remote play, innermost around
// the shell, reads the dashboard, the project and the playback engine.
import { useEffect } from 'react';
import { announcePageReady } from './bridge/pageReady';
import { PlaybackEngineProvider } from './engine/PlaybackEngineProvider';
import { RemotePlayProvider } from './remote/RemotePlayProvider';
import { AppShell } from './screens/AppShell';
import { DashboardProvider } from './state/DashboardProvider';
import { ProjectProvider } from './state/ProjectProvider';
import { SceneManagerProvider } from './state/SceneManagerProvider';
import { SetupManagerProvider } from './state/SetupManagerProvider';

export function AppRoot() {
  useEffect(announcePageReady, []);
  return (
    <SetupManagerProvider>
      <SceneManagerProvider>
        <DashboardProvider>
          <ProjectProvider>
            <PlaybackEngineProvider>
              <RemotePlayProvider>
                <AppShell />
              </RemotePlayProvider>
            </PlaybackEngineProvider>
          </ProjectProvider>
        </DashboardProvider>
      </SceneManagerProvider>
    </SetupManagerProvider>
  );
}
