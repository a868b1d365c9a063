// The fixture show made ready for one run: its media generated, copied into the run's folder and
// pointed at this run's OSC receiver and lighting interface.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';

export const FIXTURE_SHOW = new URL('../fixtures/operator-show.pelmp', import.meta.url).pathname;
export const SAMPLE_RATE = 48000;
/** The tones of the two sound cues: frequency (Hz) and length (s). */
export const TONES = { 'first-sound.wav': { frequency: 440, seconds: 0.4 }, 'second-sound.wav': { frequency: 880, seconds: 0.4 } };

/** A stereo 16-bit WAV file of `frames` frames, `sampleAt(i)` on both sides. */
export function stereoWav(frames, sampleAt, rate = SAMPLE_RATE) {
  const data = Buffer.alloc(frames * 4);
  for (let i = 0; i < frames; ++i) {
    const value = sampleAt(i);
    data.writeInt16LE(value, i * 4);
    data.writeInt16LE(value, i * 4 + 2);
  }
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(2, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 4, 28);
  header.writeUInt16LE(4, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
}

/** A stereo 16-bit WAV file of a sine tone at half of full scale, the same on both sides. */
export function toneWav({ frequency, seconds }, rate = SAMPLE_RATE) {
  return stereoWav(Math.round(seconds * rate), (i) => Math.round(16383 * Math.sin((2 * Math.PI * frequency * i) / rate)), rate);
}

/**
 * Writes the show and its media into `folder`; returns the show's path and its document.
 * `oscPort` and `dmxPath` are this run's receiver and terminal; a null `dmxPath` leaves no lighting output.
 */
export function prepareShow(folder, { oscPort, dmxPath, name = 'operator-show.pelmp' }) {
  mkdirSync(folder, { recursive: true });
  const show = JSON.parse(readFileSync(FIXTURE_SHOW, 'utf8'));
  for (const item of show.mediaLibrary) {
    if (item.type !== 'audio') continue;
    writeFileSync(`${folder}/${item.path}`, toneWav(TONES[item.path]));
    item.path = `${folder}/${item.path}`;
  }
  show.oscConfig.sendPort = String(oscPort);
  show.lightingConfig.output = dmxPath === null ? null : `serial-${dmxPath}`;
  const path = `${folder}/${name}`;
  writeFileSync(path, JSON.stringify(show, null, 2));
  return { path, show };
}
