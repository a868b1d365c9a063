// Test page of the dashboard: DashboardView on the page's real stores and playback engine, filled
// with the show the browser test puts in window.__E2E_SHOW__ before the page loads. The native
// bridge is the test's fake one.
import { useLayoutEffect } from 'react';
import { createRoot } from 'react-dom/client';
import { AppProviders } from '../../src/AppProviders';
import '../../src/fonts';
import '../../src/index.css';
import { DashboardView } from '../../src/screens/dashboard/DashboardView';
import type { AudioConfig, DashboardConfig, SceneList, Widget } from '../../src/show/projectDocument';
import { useDashboard } from '../../src/state/DashboardProvider';
import { useSceneManager } from '../../src/state/SceneManagerProvider';
import { useSetupManager } from '../../src/state/SetupManagerProvider';

interface TestShow {
  config?: Partial<DashboardConfig>;
  widgets?: Widget[];
  lists?: SceneList[];
  audioConfig?: Partial<AudioConfig>;
}

declare global {
  interface Window {
    __E2E_SHOW__?: TestShow;
  }
}

const show: TestShow = window.__E2E_SHOW__ ?? {};

function FillStores() {
  const { updateConfig, setWidgets } = useDashboard();
  const { setLists } = useSceneManager();
  const { setAudioConfig } = useSetupManager();
  useLayoutEffect(() => {
    if (show.config) updateConfig(show.config);
    if (show.widgets) setWidgets(show.widgets);
    if (show.lists) setLists(show.lists);
    if (show.audioConfig) setAudioConfig((current) => ({ ...current, ...show.audioConfig }));
  }, [updateConfig, setWidgets, setLists, setAudioConfig]);
  return null;
}

const rootElement = document.getElementById('root');
if (!rootElement) throw new Error('The test page has no element "root"');
createRoot(rootElement).render(
  <AppProviders>
    <FillStores />
    <DashboardView />
  </AppProviders>,
);
