// The root component: nests the page's state providers around the main screen.
//
// Order, outermost first, follows who uses whom: the scene manager and the dashboard store sit
// inside the setup manager; the project store reads and fills all three, so it comes next; every
// later provider (playback, remote play) reads the ones outside it.
import { useEffect } from 'react';
import { announcePageReady } from './bridge/pageReady';
import { PlaybackEngineProvider } from './engine/PlaybackEngineProvider';
import { RemotePlayProvider } from './remote/RemotePlayProvider';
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
                <main className="flex flex-1 flex-col bg-black text-zinc-200" />
              </RemotePlayProvider>
            </PlaybackEngineProvider>
          </ProjectProvider>
        </DashboardProvider>
      </SceneManagerProvider>
    </SetupManagerProvider>
  );
}
