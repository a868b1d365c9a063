// Store of the patch: which capabilities the show uses, which devices the native side reports,
// which device serves each capability, and the show's audio, lighting and OSC configurations.
// Fetches the device list once when first shown; later scans are asked for by the screens.
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  type Dispatch,
  type ReactNode,
  type SetStateAction,
} from 'react';
import { callCommand } from '../bridge/callCommand';
import { freshAudioConfig, freshDevicePatches, freshLightingConfig, freshOscConfig } from '../show/freshShow';
import type {
  AudioConfig,
  CapabilityId,
  DeviceId,
  DevicePatches,
  LightingConfig,
  OscConfig,
} from '../show/projectDocument';
import type { HardwareDevice } from './hardwareDevice';

export const HARDWARE_FETCH_FAILED_MESSAGE = 'Failed to fetch hardware from Vesk backend';

export interface SetupManagerValue {
  /** In the show's order; an id no capability knows is kept and saved back. */
  enabledCapabilities: string[];
  setEnabledCapabilities: Dispatch<SetStateAction<string[]>>;
  devices: HardwareDevice[];
  isLoadingDevices: boolean;
  assignedDevices: DevicePatches;
  setAssignedDevices: Dispatch<SetStateAction<DevicePatches>>;
  /** Sets one capability's device; the other assignments stay. */
  assignDevice: (capability: CapabilityId, deviceId: DeviceId | null) => void;
  audioConfig: AudioConfig;
  setAudioConfig: Dispatch<SetStateAction<AudioConfig>>;
  lightingConfig: LightingConfig;
  setLightingConfig: Dispatch<SetStateAction<LightingConfig>>;
  oscConfig: OscConfig;
  setOscConfig: Dispatch<SetStateAction<OscConfig>>;
  /** Fetches the device list; resolves when the fetch has ended, whatever its outcome. */
  refreshDevices: () => Promise<void>;
}

const SetupManagerContext = createContext<SetupManagerValue | null>(null);

export function SetupManagerProvider({ children }: { children: ReactNode }) {
  const [enabledCapabilities, setEnabledCapabilities] = useState<string[]>([]);
  const [devices, setDevices] = useState<HardwareDevice[]>([]);
  const [isLoadingDevices, setIsLoadingDevices] = useState(true);
  const [assignedDevices, setAssignedDevices] = useState<DevicePatches>(freshDevicePatches);
  const [audioConfig, setAudioConfig] = useState<AudioConfig>(freshAudioConfig);
  const [lightingConfig, setLightingConfig] = useState<LightingConfig>(freshLightingConfig);
  const [oscConfig, setOscConfig] = useState<OscConfig>(freshOscConfig);

  const assignDevice = useCallback((capability: CapabilityId, deviceId: DeviceId | null) => {
    setAssignedDevices((current) => ({ ...current, [capability]: deviceId }));
  }, []);

  const refreshDevices = useCallback(async () => {
    setIsLoadingDevices(true);
    try {
      const answer = await callCommand('get_available_hardware');
      // The screens filter the list; anything but a list would break them, so it counts as a failure.
      if (!Array.isArray(answer)) throw new Error(`expected a device list, got ${JSON.stringify(answer)}`);
      setDevices(answer as HardwareDevice[]);
    } catch (error) {
      console.error(HARDWARE_FETCH_FAILED_MESSAGE, error);
    } finally {
      setIsLoadingDevices(false);
    }
  }, []);

  // The one automatic fetch. The guard keeps it to one even where effects run twice.
  const didFetch = useRef(false);
  useEffect(() => {
    if (didFetch.current) return;
    didFetch.current = true;
    void refreshDevices();
  }, [refreshDevices]);

  const value = useMemo(
    () => ({
      enabledCapabilities,
      setEnabledCapabilities,
      devices,
      isLoadingDevices,
      assignedDevices,
      setAssignedDevices,
      assignDevice,
      audioConfig,
      setAudioConfig,
      lightingConfig,
      setLightingConfig,
      oscConfig,
      setOscConfig,
      refreshDevices,
    }),
    [enabledCapabilities, devices, isLoadingDevices, assignedDevices, assignDevice, audioConfig, lightingConfig, oscConfig, refreshDevices],
  );
  return <SetupManagerContext.Provider value={value}>{children}</SetupManagerContext.Provider>;
}

export function useSetupManager(): SetupManagerValue {
  const value = useContext(SetupManagerContext);
  if (!value) throw new Error('useSetupManager must be used within a SetupManagerProvider');
  return value;
}
