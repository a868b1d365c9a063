// JSON text read a slice at a time, so that opening a show of tens of megabytes does not hold the
// page: the result is exactly JSON.parse(text). The outer object and its members are taken apart
// here; each of their members (a media item with its waveform, a scene list) is handed to
// JSON.parse whole, with the page's other work between them. Anything this reading does not
// expect goes to JSON.parse of the whole text, which gives its own result or its own error. Runs on
// the page's script thread, between its other tasks.
import type { Pause } from './writeJsonInSlices';

/** Texts shorter than this are read in one go. */
const SLICED_FROM = 1 << 20;
/** Containers this deep or less are taken apart; deeper ones go to JSON.parse whole. */
const DEEPEST_TAKEN_APART = 1;

const NOT_SPACE = /[^ \t\n\r]/g;
const STRUCTURE = /[[\]{}"]/g;
const NESTED_OR_TEXT = /[[{"]/g;
const PLAIN_END = /[,\]} \t\n\r]/g;

class Unexpected extends Error {}

function skipSpace(text: string, at: number): number {
  NOT_SPACE.lastIndex = at;
  return NOT_SPACE.exec(text)?.index ?? text.length;
}

/** The end (exclusive) of the string literal whose opening quote is at `at`. */
function stringEnd(text: string, at: number): number {
  for (let from = at + 1; ; ) {
    const quote = text.indexOf('"', from);
    if (quote < 0) throw new Unexpected();
    let backslashes = 0;
    while (text.charCodeAt(quote - 1 - backslashes) === 92) backslashes++;
    if (backslashes % 2 === 0) return quote + 1;
    from = quote + 1;
  }
}

/**
 * The end (exclusive) of the list or object that opens at `at`, found by its brackets alone:
 * JSON.parse checks the rest. A list with no list, object or string in it (a waveform) is passed
 * over in one step.
 */
function containerEnd(text: string, at: number): number {
  let depth = 0;
  STRUCTURE.lastIndex = at;
  for (;;) {
    const found = STRUCTURE.exec(text);
    if (found === null) throw new Unexpected();
    const index = found.index;
    const char = text[index];
    if (char === '"') {
      STRUCTURE.lastIndex = stringEnd(text, index);
      continue;
    }
    if (char === '[') {
      const close = text.indexOf(']', index);
      NESTED_OR_TEXT.lastIndex = index + 1;
      const nested = NESTED_OR_TEXT.exec(text);
      if (close >= 0 && (nested === null || nested.index > close)) {
        if (depth === 0) return close + 1;
        STRUCTURE.lastIndex = close + 1;
        continue;
      }
    }
    if (char === '[' || char === '{') {
      depth++;
      continue;
    }
    depth--;
    if (depth === 0) return index + 1;
  }
}

function valueEnd(text: string, at: number): number {
  const char = text[at];
  if (char === '"') return stringEnd(text, at);
  if (char === '[' || char === '{') return containerEnd(text, at);
  PLAIN_END.lastIndex = at;
  return PLAIN_END.exec(text)?.index ?? text.length;
}

/** As JSON.parse makes its members: an own property even for "__proto__". */
function setMember(object: Record<string, unknown>, key: string, value: unknown): void {
  Object.defineProperty(object, key, { value, writable: true, enumerable: true, configurable: true });
}

function mustBe(text: string, at: number, char: string): void {
  if (text[at] !== char) throw new Unexpected();
}

/** JSON.parse(text), read in slices of about `sliceMs` milliseconds with `pause()` between them. */
export async function parseJsonInSlices(text: string, pause: Pause, sliceMs = 4): Promise<unknown> {
  if (text.length < SLICED_FROM) return JSON.parse(text);
  let sliceStart = performance.now();
  const mayPause = async () => {
    if (performance.now() - sliceStart < sliceMs) return;
    await pause();
    sliceStart = performance.now();
  };

  async function readValue(at: number, depth: number): Promise<[unknown, number]> {
    const char = text[at];
    if (depth <= DEEPEST_TAKEN_APART && char === '{') return readObject(at, depth);
    if (depth <= DEEPEST_TAKEN_APART && char === '[') return readList(at, depth);
    const end = valueEnd(text, at);
    let value: unknown;
    try {
      value = JSON.parse(text.slice(at, end));
    } catch {
      throw new Unexpected();
    }
    await mayPause();
    return [value, end];
  }

  async function readObject(at: number, depth: number): Promise<[unknown, number]> {
    const object: Record<string, unknown> = {};
    let next = skipSpace(text, at + 1);
    if (text[next] === '}') return [object, next + 1];
    for (;;) {
      mustBe(text, next, '"');
      const keyEnd = stringEnd(text, next);
      const key = JSON.parse(text.slice(next, keyEnd)) as string;
      next = skipSpace(text, keyEnd);
      mustBe(text, next, ':');
      const [value, end] = await readValue(skipSpace(text, next + 1), depth + 1);
      setMember(object, key, value);
      next = skipSpace(text, end);
      if (text[next] === '}') return [object, next + 1];
      mustBe(text, next, ',');
      next = skipSpace(text, next + 1);
    }
  }

  async function readList(at: number, depth: number): Promise<[unknown, number]> {
    const list: unknown[] = [];
    let next = skipSpace(text, at + 1);
    if (text[next] === ']') return [list, next + 1];
    for (;;) {
      const [value, end] = await readValue(next, depth + 1);
      list.push(value);
      next = skipSpace(text, end);
      if (text[next] === ']') return [list, next + 1];
      mustBe(text, next, ',');
      next = skipSpace(text, next + 1);
    }
  }

  try {
    const [value, end] = await readValue(skipSpace(text, 0), 0);
    if (skipSpace(text, end) === text.length) return value;
  } catch (error) {
    if (!(error instanceof Unexpected) && !(error instanceof SyntaxError)) throw error;
  }
  return JSON.parse(text);
}
