// The values a freshly started page holds, before any show is opened. Each call returns new
// objects so that no store ever shares a mutable default with another.
import type {
  AudioConfig,
  DashboardConfig,
  DevicePatches,
  LightingConfig,
  OscConfig,
  ShowState,
  SnappingConfig,
} from './projectDocument';

export const DEFAULT_OSC_HOST = '127.0.0.1';
export const DEFAULT_OSC_SEND_PORT = 8000;
export const DEFAULT_OSC_RECEIVE_PORT = 9000;

export function freshDashboardConfig(): DashboardConfig {
  return { name: 'dashboard-1', size: '16:9', isInitialized: false };
}

export function freshDevicePatches(): DevicePatches {
  return { audio: null, video: null, dmx: null, osc: null, midi: null };
}

export function freshAudioConfig(): AudioConfig {
  return { inputs: [], masterOutput: null, auxOutputs: [] };
}

export function freshLightingConfig(): LightingConfig {
  return { inputs: [null, null], output: null, emptyTimelineBehavior: 'blackout', blackoutFadeTime: 0 };
}

export function freshOscConfig(): OscConfig {
  return {
    connectionType: 'UDP',
    host: DEFAULT_OSC_HOST,
    sendPort: DEFAULT_OSC_SEND_PORT,
    receivePort: DEFAULT_OSC_RECEIVE_PORT,
  };
}

export function freshSnappingConfig(): SnappingConfig {
  return {
    time: true,
    same: true,
    others: true,
    playhead: true,
    dashboardGrid: true,
    dashboardOthers: true,
    dashboardBorders: true,
  };
}

export function freshShowState(): ShowState {
  return {
    config: freshDashboardConfig(),
    assignedDevices: freshDevicePatches(),
    audioConfig: freshAudioConfig(),
    lightingConfig: freshLightingConfig(),
    oscConfig: freshOscConfig(),
    enabledCapabilities: [],
    snappingConfig: freshSnappingConfig(),
    widgets: [],
    lists: [],
    mediaLibrary: [],
  };
}
