import { expect, it } from 'vitest';
import { mergeClassNames } from './mergeClassNames';

// What the components rely on: conditional and nested parts as clsx takes them, and a later
// part's class overriding an earlier one that sets the same property. The merge rules themselves
// are tailwind-merge's.
it('drops unset parts and lets a later accent override the base class', () => {
  const isActive = true;
  const isDisabled = false;
  expect(
    mergeClassNames('px-2 bg-zinc-900 text-zinc-400', isDisabled && 'opacity-50', [isActive && 'bg-cyan-500', null]),
  ).toBe('px-2 text-zinc-400 bg-cyan-500');
});
