// Audio warm-up after an open: has the native side decode every sound file of the show into its
// cache, so the first cue that plays a file finds it ready. Each answer brings the file's peak
// list, which the caller stores back into the media library.
import { callCommand } from '../bridge/callCommand';
import type { MediaItem } from '../show/projectDocument';

export type Waveform = NonNullable<MediaItem['waveform']>;

/**
 * Starts "analyze_audio_file" for every audio item at once, in library order, and returns without
 * waiting. `onWaveform` is called per answer; a failure only reaches the developer console.
 */
export function warmAudioCache(
  mediaLibrary: readonly MediaItem[],
  onWaveform: (item: MediaItem, waveform: Waveform) => void,
): void {
  for (const item of mediaLibrary) {
    if (item.type !== 'audio') continue;
    callCommand<{ waveform?: unknown } | null>('analyze_audio_file', { id: item.id, path: item.path })
      .then((answer) => {
        const waveform = answer?.waveform;
        if (!Array.isArray(waveform)) throw new Error(`the answer holds no waveform: ${JSON.stringify(answer)}`);
        onWaveform(item, waveform as Waveform);
      })
      .catch((error: unknown) => console.error(`Cache warmup failed for ${item.path}:`, error));
  }
}

/**
 * `library` with the analysed item's waveform replaced. Only an item with the same id and the same
 * file takes it: an answer that arrives after another show opened must not give that show's item
 * the peaks of a different file.
 */
export function withWaveform(library: MediaItem[], analysed: MediaItem, waveform: Waveform): MediaItem[] {
  if (!library.some((item) => item.id === analysed.id && item.path === analysed.path)) return library;
  return library.map((item) =>
    item.id === analysed.id && item.path === analysed.path ? { ...item, waveform } : item,
  );
}
