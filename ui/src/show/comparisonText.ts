// The text the unsaved-changes test compares: the show's ten state parts in a fixed order, compact.
import type { ShowState } from './projectDocument';

export function projectComparisonText(state: ShowState): string {
  return JSON.stringify({
    config: state.config,
    patches: state.assignedDevices,
    audioConfig: state.audioConfig,
    lightingConfig: state.lightingConfig,
    oscConfig: state.oscConfig,
    enabledCapabilities: state.enabledCapabilities,
    snappingConfig: state.snappingConfig,
    widgets: state.widgets,
    lists: state.lists,
    mediaLibrary: state.mediaLibrary,
  });
}
