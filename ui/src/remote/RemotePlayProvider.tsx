// Remote play: while switched on, the page is the host of its instance on the coordinator. It
// sends the dashboard's state whenever it changes, keeps the link alive with heartbeats, uploads
// the state to the web service once per connect, and turns relayed presses into the window event
// the dashboard handles like a local press.
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from 'react';
import { callCommand } from '../bridge/callCommand';
import { usePlaybackEngine } from '../engine/PlaybackEngineProvider';
import { useDashboard } from '../state/DashboardProvider';
import { useProject } from '../state/ProjectProvider';
import { readOrCreateInstanceId } from './instanceId';
import { readRemoteAddresses } from './remoteAddresses';
import { openRemoteLink, type RemoteLink } from './remoteLink';
import {
  buildRemoteState,
  HEARTBEAT_MESSAGE,
  REMOTE_BUTTON_CLICK_EVENT,
  remoteSocketAddress,
  remoteStatePost,
  stateUpdateMessage,
  type RemoteState,
  type RemoteStateSources,
  type RemoteStatus,
} from './remoteMessages';

export interface RemotePlayValue {
  isRemotePlayEnabled: boolean;
  toggleRemotePlay: () => void;
  status: RemoteStatus;
  instanceId: string;
}

export const HEARTBEAT_INTERVAL_MS = 5000;
export const DEFAULT_HOST_NAME = 'Desktop';

// The build refuses bad settings, so this cannot throw in a built page.
const addresses = readRemoteAddresses(import.meta.env);

const RemotePlayContext = createContext<RemotePlayValue | null>(null);

function uploadState(instanceId: string, state: RemoteState): void {
  // The web service's copy is a courtesy: the link works the same whether or not it arrives.
  fetch(...remoteStatePost(addresses.webService, instanceId, state)).catch(() => {});
}

function dispatchRemotePress(buttonId: string): void {
  window.dispatchEvent(new CustomEvent(REMOTE_BUTTON_CLICK_EVENT, { detail: { buttonId } }));
}

export function RemotePlayProvider({ children }: { children: ReactNode }) {
  const { config, widgets } = useDashboard();
  const { currentFile } = useProject();
  const { activeRuns } = usePlaybackEngine();
  const [instanceId] = useState(() => readOrCreateInstanceId(localStorage));
  const [hostName, setHostName] = useState(DEFAULT_HOST_NAME);
  const [isRemotePlayEnabled, setIsRemotePlayEnabled] = useState(false);
  const [status, setStatus] = useState<RemoteStatus>('offline');
  const link = useRef<RemoteLink | null>(null);

  useEffect(() => {
    let isMounted = true;
    callCommand('plugin:os|hostname').then(
      (name) => {
        if (isMounted && typeof name === 'string') setHostName(name);
      },
      () => {},
    );
    return () => {
      isMounted = false;
    };
  }, []);

  const dashboardSize = config.size;
  const sources = useMemo<RemoteStateSources>(
    () => ({ hostName, currentFile, dashboardSize, widgets, activeRuns }),
    [hostName, currentFile, dashboardSize, widgets, activeRuns],
  );
  // The socket's open event comes between renders: it builds from the sources as they are then.
  const latestSources = useRef(sources);
  useLayoutEffect(() => {
    latestSources.current = sources;
  });

  useEffect(() => {
    if (!isRemotePlayEnabled) return;
    const current = openRemoteLink(remoteSocketAddress(addresses.coordinator, instanceId), {
      onStatus: setStatus,
      onOpen: () => {
        const state = buildRemoteState(latestSources.current, Date.now());
        current.send(stateUpdateMessage(state));
        uploadState(instanceId, state);
      },
      onButtonClick: dispatchRemotePress,
    });
    link.current = current;
    return () => {
      link.current = null;
      current.stop();
      setStatus('offline');
    };
  }, [isRemotePlayEnabled, instanceId]);

  // Each time the link comes online and each time the state changes while it is, the state goes
  // out and the heartbeat starts again from that moment.
  useEffect(() => {
    const current = link.current;
    if (status !== 'online' || current === null) return;
    if (!current.send(stateUpdateMessage(buildRemoteState(sources, Date.now())))) return;
    const heartbeat = setInterval(() => current.send(HEARTBEAT_MESSAGE), HEARTBEAT_INTERVAL_MS);
    return () => clearInterval(heartbeat);
  }, [status, sources]);

  const toggleRemotePlay = useCallback(() => setIsRemotePlayEnabled((isOn) => !isOn), []);

  const value = useMemo(
    () => ({ isRemotePlayEnabled, toggleRemotePlay, status, instanceId }),
    [isRemotePlayEnabled, toggleRemotePlay, status, instanceId],
  );
  return <RemotePlayContext.Provider value={value}>{children}</RemotePlayContext.Provider>;
}

export function useRemotePlay(): RemotePlayValue {
  const value = useContext(RemotePlayContext);
  if (!value) throw new Error('useRemotePlay must be used within RemotePlayProvider');
  return value;
}
