// Records the null sink's monitor of the test's sound server (parec, stopped by PID) and finds
// tones in the recording. The sink is 48 kHz stereo 16-bit (see run.sh).
import { spawn } from 'node:child_process';
import { once } from 'node:events';

export const RECORD_RATE = 48000;

/** Starts recording; `at(frame)` gives a frame's wall-clock time (ms) to within the recorder's latency. */
export async function startRecording(sink = process.env.E2E_SINK) {
  const child = spawn('parec', ['--raw', '-d', `${sink}.monitor`, '--format=s16le', `--rate=${RECORD_RATE}`, '--channels=2', '--latency-msec=5'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const chunks = [];
  let firstChunkAt = null;
  let firstChunkFrames = 0;
  child.stdout.on('data', (chunk) => {
    if (firstChunkAt === null) {
      firstChunkAt = performance.timeOrigin + performance.now();
      firstChunkFrames = chunk.length / 4;
    }
    chunks.push(chunk);
  });
  const started = Date.now();
  while (firstChunkAt === null) {
    if (Date.now() - started > 10000) throw new Error('the recorder gave no sound');
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  return {
    async stop() {
      if (child.exitCode === null) {
        child.kill('SIGTERM');
        await once(child, 'exit');
      }
      const bytes = Buffer.concat(chunks);
      const samples = new Int16Array(bytes.buffer, bytes.byteOffset, Math.floor(bytes.length / 4) * 2);
      const startMs = firstChunkAt - (firstChunkFrames / RECORD_RATE) * 1000;
      return { samples, at: (frame) => startMs + (frame / RECORD_RATE) * 1000 };
    },
  };
}

/** One channel (0 left, 1 right) of interleaved stereo samples. */
export function channel(samples, which) {
  const out = new Float64Array(samples.length / 2);
  for (let i = 0; i < out.length; ++i) out[i] = samples[i * 2 + which];
  return out;
}

/**
 * The sounding stretches of `signal`: [first, last] frames above `threshold`, split where at least
 * `gap` frames stay quiet.
 */
export function soundingSpans(signal, threshold, gap = RECORD_RATE / 20) {
  const spans = [];
  let quiet = gap;
  for (let i = 0; i < signal.length; ++i) {
    if (Math.abs(signal[i]) <= threshold) {
      ++quiet;
      continue;
    }
    if (quiet >= gap) spans.push([i, i]);
    spans.at(-1)[1] = i;
    quiet = 0;
  }
  return spans;
}

export function peak(signal, from, length) {
  let max = 0;
  for (let i = from; i < Math.min(signal.length, from + length); ++i) max = Math.max(max, Math.abs(signal[i]));
  return max;
}

/** The frequency of a steady tone from its rising zero crossings over `length` frames. */
export function frequency(signal, from, length) {
  let crossings = 0;
  for (let i = from + 1; i < Math.min(signal.length, from + length); ++i) if (signal[i - 1] < 0 && signal[i] >= 0) ++crossings;
  return (crossings * RECORD_RATE) / length;
}
