// The two accent colours of the patch screens' pickers, as utility classes.
export type Accent = 'cyan' | 'purple';

export interface AccentClasses {
  text: string;
  litDot: string;
  openBorder: string;
  spin: string;
}

export const accentClasses: Record<Accent, AccentClasses> = {
  cyan: {
    text: 'text-cyan-400',
    litDot: 'bg-cyan-400 shadow-[0_0_8px] shadow-cyan-400/70',
    openBorder: 'border-cyan-500/70',
    spin: 'text-cyan-400',
  },
  purple: {
    text: 'text-purple-400',
    litDot: 'bg-purple-400 shadow-[0_0_8px] shadow-purple-400/70',
    openBorder: 'border-purple-500/70',
    spin: 'text-purple-400',
  },
};
