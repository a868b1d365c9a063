// Joins utility class names; of two classes that set the same property under the same variant,
// the later one wins, so a component's conditional accents override its base classes.
import { clsx, type ClassValue } from 'clsx';
import { twMerge } from 'tailwind-merge';

export function mergeClassNames(...parts: ClassValue[]): string {
  return twMerge(clsx(parts));
}
