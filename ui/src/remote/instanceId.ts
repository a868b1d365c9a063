// The remote-play instance id: 8 random characters from 0-9 and a-z, made on the first start and
// kept in web storage, so remote clients find the same instance after every restart.

export const INSTANCE_ID_STORAGE_KEY = 'pelmoran:remote_instance_id';
export const INSTANCE_ID_LENGTH = 8;

const ALPHABET = '0123456789abcdefghijklmnopqrstuvwxyz';
// Bytes at or above the largest multiple of the alphabet's size are redrawn, so every character
// is equally likely.
const UNBIASED_BYTE_LIMIT = 256 - (256 % ALPHABET.length);

export function makeInstanceId(): string {
  let id = '';
  const bytes = new Uint8Array(INSTANCE_ID_LENGTH * 2);
  while (id.length < INSTANCE_ID_LENGTH) {
    crypto.getRandomValues(bytes);
    for (const byte of bytes) {
      if (byte < UNBIASED_BYTE_LIMIT && id.length < INSTANCE_ID_LENGTH) id += ALPHABET[byte % ALPHABET.length];
    }
  }
  return id;
}

/** The stored id, or a new one that is stored for the next start. */
export function readOrCreateInstanceId(storage: Storage): string {
  const stored = storage.getItem(INSTANCE_ID_STORAGE_KEY);
  if (stored) return stored;
  const id = makeInstanceId();
  storage.setItem(INSTANCE_ID_STORAGE_KEY, id);
  return id;
}
