// JSON text written a slice at a time, so that a show of tens of megabytes does not hold the page
// while it is written: the text is exactly what JSON.stringify(value, null, 2) gives. Lists of plain
// values (waveforms) are written a few thousand values at a time by JSON.stringify itself; objects
// and lists of objects member by member. Runs on the page's script thread, between its other tasks.

export type Pause = () => Promise<void>;

/** Values written in one go from a list of plain values. */
const LIST_SLICE = 4096;
/** The longest indentation JSON.stringify takes as its space argument. */
const MAX_SPACE = 10;

function isOmitted(value: unknown): boolean {
  return value === undefined || typeof value === 'function' || typeof value === 'symbol';
}

/** A list or object whose members are written here; anything else JSON.stringify writes itself. */
function isContainer(value: unknown): value is object {
  return typeof value === 'object' && value !== null && typeof (value as { toJSON?: unknown }).toJSON !== 'function';
}

const indents: string[] = [];
function indent(depth: number): string {
  return (indents[depth] ??= ' '.repeat(2 * depth));
}

/** Lines of a value written at depth 0, moved to `depth`. */
function atDepth(text: string, depth: number): string {
  return depth === 0 ? text : text.replaceAll('\n', `\n${indent(depth)}`);
}

/** The lines of `values` (plain values) as the members of a list at `depth` - 1, joined by ",\n". */
function plainListLines(values: unknown[], depth: number): string {
  const space = indent(depth);
  if (space.length <= MAX_SPACE) return JSON.stringify(values, null, space).slice(2, -2);
  const lines = JSON.stringify(values, null, 2).slice(2, -2);
  return space + lines.slice(2).replaceAll('\n  ', `\n${space}`);
}

/**
 * JSON.stringify(value, null, 2) for an object or list, written in slices of about `sliceMs`
 * milliseconds with `pause()` between them.
 */
export async function writeJsonInSlices(value: object, pause: Pause, sliceMs = 4): Promise<string> {
  const parts: string[] = [];
  const ancestors = new Set<object>();
  let sliceStart = performance.now();
  const mayPause = async () => {
    if (performance.now() - sliceStart < sliceMs) return;
    await pause();
    sliceStart = performance.now();
  };

  async function write(item: unknown, depth: number): Promise<void> {
    if (!isContainer(item)) {
      parts.push(atDepth(JSON.stringify(item, null, 2) ?? 'null', depth));
      return;
    }
    if (ancestors.has(item)) throw new TypeError('JSON.stringify cannot serialize cyclic structures.');
    ancestors.add(item);
    if (Array.isArray(item)) await writeList(item as unknown[], depth);
    else await writeObject(item as Record<string, unknown>, depth);
    ancestors.delete(item);
  }

  async function writeList(list: unknown[], depth: number): Promise<void> {
    if (list.length === 0) {
      parts.push('[]');
      return;
    }
    parts.push('[\n');
    if (!list.some(isContainer)) {
      for (let at = 0; at < list.length; at += LIST_SLICE) {
        if (at > 0) parts.push(',\n');
        parts.push(plainListLines(list.slice(at, at + LIST_SLICE), depth + 1));
        await mayPause();
      }
    } else {
      for (let i = 0; i < list.length; i++) {
        parts.push(i === 0 ? indent(depth + 1) : `,\n${indent(depth + 1)}`);
        const element = list[i];
        if (isOmitted(element)) parts.push('null');
        else await write(element, depth + 1);
        await mayPause();
      }
    }
    parts.push(`\n${indent(depth)}]`);
  }

  async function writeObject(object: Record<string, unknown>, depth: number): Promise<void> {
    const keys = Object.keys(object).filter((key) => !isOmitted(object[key]));
    if (keys.length === 0) {
      parts.push('{}');
      return;
    }
    parts.push('{\n');
    for (const [i, key] of keys.entries()) {
      parts.push(`${i === 0 ? '' : ',\n'}${indent(depth + 1)}${JSON.stringify(key)}: `);
      await write(object[key], depth + 1);
      await mayPause();
    }
    parts.push(`\n${indent(depth)}}`);
  }

  await write(value, 0);
  return parts.join('');
}
