// The whole number that a port field's text stands for. A number field hands over its text only
// while it holds a valid number (else an empty text); the reading keeps an optional sign and the
// leading digits, so "12.7" reads 12 and an empty field reads 0.
const LEADING_INTEGER = /^[+-]?\d+/;

export function readWholeNumber(text: string): number {
  const match = LEADING_INTEGER.exec(text);
  if (!match) return 0;
  // "-0" reads as 0, not minus zero.
  return Number(match[0]) || 0;
}
