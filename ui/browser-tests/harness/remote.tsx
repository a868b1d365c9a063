// Test page of remote play: the header toggle above the play surface, on the page's real stores,
// playback engine and remote-play provider. It opens the show at window.__E2E_SHOW_PATH__, which
// the test's fake bridge answers.
import { useEffect } from 'react';
import { createRoot } from 'react-dom/client';
import { AppProviders } from '../../src/AppProviders';
import '../../src/fonts';
import '../../src/index.css';
import { RemotePlayToggle } from '../../src/remote/RemotePlayToggle';
import { DashboardCanvas } from '../../src/screens/dashboard/DashboardCanvas';
import { useProject } from '../../src/state/ProjectProvider';

declare global {
  interface Window {
    __E2E_SHOW_PATH__?: string;
  }
}

function OpenShow() {
  const { loadProject } = useProject();
  useEffect(() => {
    if (window.__E2E_SHOW_PATH__) void loadProject(window.__E2E_SHOW_PATH__);
  }, [loadProject]);
  return null;
}

const rootElement = document.getElementById('root');
if (!rootElement) throw new Error('The test page has no element "root"');
createRoot(rootElement).render(
  <AppProviders>
    <OpenShow />
    <div className="flex h-screen flex-col bg-black">
      <header className="flex justify-end bg-[#0c0c0e] p-2">
        <RemotePlayToggle />
      </header>
      <DashboardCanvas />
    </div>
  </AppProviders>,
);
