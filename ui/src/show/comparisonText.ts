// The text the unsaved-changes test compares: the show's ten state parts in a fixed order, compact.
// A sound file's waveform is not among them: the native analysis sends it back after an open,
// late or soon, and it is never a change the operator made.
import type { MediaItem, ShowState } from './projectDocument';

/** The media items without their analysed waveforms. */
export function withoutWaveforms(library: readonly MediaItem[]): MediaItem[] {
  return library.map((item) => {
    if (!('waveform' in item)) return item;
    const copy = { ...item };
    delete copy.waveform;
    return copy;
  });
}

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
    mediaLibrary: withoutWaveforms(state.mediaLibrary),
  });
}
