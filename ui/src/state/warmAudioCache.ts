// Audio warm-up after an open: has the native side decode every sound file of the show into its
// cache, so the first cue that plays a file finds it ready. Each answer brings the file's peak
// list, which the caller stores back into the media library; the files that failed are told to
// the operator once, since their cues would light and play nothing.
import { callCommand } from '../bridge/callCommand';
import { errorText } from '../lib/errorText';
import type { MediaItem } from '../show/projectDocument';

export type Waveform = NonNullable<MediaItem['waveform']>;

export interface SoundFileFailure {
  path: string;
  error: string;
}

/** How many failed files the message names; the rest are counted. */
export const MAX_NAMED_SOUND_FILES = 12;

/**
 * Starts "analyze_audio_file" for every audio item at once, in library order, without waiting
 * for one before the next. `onWaveform` is called per answer; a failure goes to the developer
 * console. Resolves, once every analysis has answered, with the files that failed.
 */
export function warmAudioCache(
  mediaLibrary: readonly MediaItem[],
  onWaveform: (item: MediaItem, waveform: Waveform) => void,
): Promise<SoundFileFailure[]> {
  const analyses = mediaLibrary
    .filter((item) => item.type === 'audio')
    .map((item) =>
      callCommand<{ waveform?: unknown } | null>('analyze_audio_file', { id: item.id, path: item.path })
        .then((answer): SoundFileFailure | null => {
          const waveform = answer?.waveform;
          if (!Array.isArray(waveform)) throw new Error(`the answer holds no waveform: ${JSON.stringify(answer)}`);
          onWaveform(item, waveform as Waveform);
          return null;
        })
        .catch((error: unknown): SoundFileFailure => {
          console.error(`Cache warmup failed for ${item.path}:`, error);
          return { path: item.path, error: errorText(error) };
        }),
    );
  return Promise.all(analyses).then((outcomes) => outcomes.filter((outcome) => outcome !== null));
}

/** The operator's message naming the sound files that could not be loaded. */
export function soundFileFailureMessage(failures: readonly SoundFileFailure[]): string {
  const named = failures.slice(0, MAX_NAMED_SOUND_FILES).map(({ path, error }) => `${path}: ${error}`);
  const more = failures.length - named.length;
  if (more > 0) named.push(`and ${more} more`);
  return `These sound files of the show could not be loaded, so their cues will play nothing:\n${named.join('\n')}`;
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
