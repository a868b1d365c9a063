// Test page of the patch setup: the modal on the page's real setup manager, filled with the show
// the browser test puts in window.__E2E_SHOW__ before the page loads, and opened once the first
// device scan has ended, as the shell opens it after a show. The native bridge is the test's fake
// one. After "Confirm" the page says so in data-patch-setup="closed" on the document element.
import { useEffect, useLayoutEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import '../../src/fonts';
import '../../src/index.css';
import { PatchSetupModal } from '../../src/screens/patch/PatchSetupModal';
import { SetupManagerProvider, useSetupManager } from '../../src/state/SetupManagerProvider';
import type { PatchSetupSeed } from '../../src/test/renderPatchSetup';

const show = ((window as unknown as { __E2E_SHOW__?: PatchSetupSeed }).__E2E_SHOW__ ?? {}) as PatchSetupSeed;

// Fills the stores in the first commit, long before the first device scan ends.
function FillStores() {
  const { setEnabledCapabilities, setAssignedDevices, setAudioConfig, setLightingConfig, setOscConfig } =
    useSetupManager();
  useLayoutEffect(() => {
    if (show.enabledCapabilities) setEnabledCapabilities(show.enabledCapabilities);
    setAssignedDevices((current) => ({ ...current, ...show.assignedDevices }));
    setAudioConfig((current) => ({ ...current, ...show.audioConfig }));
    setLightingConfig((current) => ({ ...current, ...show.lightingConfig }));
    setOscConfig((current) => ({ ...current, ...show.oscConfig }));
  }, [setEnabledCapabilities, setAssignedDevices, setAudioConfig, setLightingConfig, setOscConfig]);
  return null;
}

function PatchSetupPage() {
  const { isLoadingDevices } = useSetupManager();
  const [isClosed, setIsClosed] = useState(false);

  useEffect(() => {
    if (isClosed) document.documentElement.dataset.patchSetup = 'closed';
  }, [isClosed]);

  if (isLoadingDevices || isClosed) return null;
  return <PatchSetupModal onClose={() => setIsClosed(true)} />;
}

const rootElement = document.getElementById('root');
if (!rootElement) throw new Error('The test page has no element "root"');
createRoot(rootElement).render(
  <SetupManagerProvider>
    <FillStores />
    <PatchSetupPage />
  </SetupManagerProvider>,
);
