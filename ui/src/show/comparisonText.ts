// The text the unsaved-changes test compares: the show's ten state parts in a fixed order, compact.
import type { ShowState } from './projectDocument';

function comparisonObject(state: ShowState) {
  return {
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
  };
}

export function projectComparisonText(state: ShowState): string {
  return JSON.stringify(comparisonObject(state));
}

/** What JSON text leaves out of an object, and writes as null in a list. */
function isOmitted(value: unknown): boolean {
  return value === undefined || typeof value === 'function' || typeof value === 'symbol';
}

function isPlainContainer(value: unknown): value is object {
  return typeof value === 'object' && value !== null && typeof (value as { toJSON?: unknown }).toJSON !== 'function';
}

/**
 * Whether two values have the same compact JSON text, without writing either: a part the two
 * share by reference is passed over, so the cost is that of what changed, not of the show (a show
 * with its waveforms runs to tens of megabytes).
 */
export function sameJsonText(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (!isPlainContainer(a) || !isPlainContainer(b)) return JSON.stringify(a) === JSON.stringify(b);
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a) && Array.isArray(b)) {
    if (a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) {
      const x: unknown = a[i];
      const y: unknown = b[i];
      // The same value writes the same text; checked here, a waveform's points cost no call each.
      if (x === y) continue;
      if (!sameJsonText(isOmitted(x) ? null : x, isOmitted(y) ? null : y)) return false;
    }
    return true;
  }
  const keysA = Object.keys(a).filter((key) => !isOmitted((a as Record<string, unknown>)[key]));
  const keysB = Object.keys(b).filter((key) => !isOmitted((b as Record<string, unknown>)[key]));
  if (keysA.length !== keysB.length) return false;
  return keysA.every(
    (key, i) => key === keysB[i] && sameJsonText((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key]),
  );
}

/** Whether the two states have the same comparison text. */
export function sameComparisonText(a: ShowState, b: ShowState): boolean {
  return sameJsonText(comparisonObject(a), comparisonObject(b));
}
