// The look of a dashboard button: colour classes by its "color" and active state, and the content
// box classes by the dashboard's "size". Tailwind's default palette gives the exact colours.

interface ButtonColors {
  idle: string;
  active: string;
}

const BUTTON_COLORS = new Map<string, ButtonColors>([
  ['emerald', { idle: 'bg-emerald-500/20 text-emerald-400', active: 'bg-emerald-500 text-black' }],
  ['cyan', { idle: 'bg-cyan-500/20 text-cyan-400', active: 'bg-cyan-500 text-black' }],
  ['amber', { idle: 'bg-amber-500/20 text-amber-400', active: 'bg-amber-500 text-black' }],
  ['rose', { idle: 'bg-rose-500/20 text-rose-400', active: 'bg-rose-500 text-white' }],
  ['purple', { idle: 'bg-purple-500/20 text-purple-400', active: 'bg-purple-500 text-white' }],
]);

const NEUTRAL_COLORS: ButtonColors = { idle: 'bg-zinc-800 text-zinc-300', active: 'bg-zinc-200 text-black' };

/** Unknown colours, "zinc" included, are drawn neutral. */
export function buttonColorClasses(color: unknown, isActive: boolean): string {
  const colors = (typeof color === 'string' && BUTTON_COLORS.get(color)) || NEUTRAL_COLORS;
  return isActive ? colors.active : colors.idle;
}

const CONTENT_BOX_CLASSES = new Map<string, string>([
  ['16:9', 'w-screen max-w-5xl aspect-video max-h-screen'],
  ['4:3', 'w-screen max-w-4xl aspect-[4/3] max-h-screen'],
  // A portrait show is not drawn as a portrait box: its buttons use the whole stage.
  ['9:16', 'w-screen h-full'],
]);

/** Any other size is drawn as 16:9 without the width limit. */
export function contentBoxClasses(size: unknown): string {
  return (typeof size === 'string' && CONTENT_BOX_CLASSES.get(size)) || 'w-screen aspect-video max-h-screen';
}
