// The text of a failure as the operator reads it: the native side rejects with plain texts, page
// code throws Errors.
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return JSON.stringify(error) ?? String(error);
}
