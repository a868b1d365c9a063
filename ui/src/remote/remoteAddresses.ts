// The two base addresses remote play talks to: the coordinator's secure WebSocket address and the
// web service's HTTPS address. They are build settings of the page (Vite environment variables);
// the defaults name hosts that can never resolve, so a build nobody configured reaches no service.
// Pure: the build checks the settings with it, and the page reads them with it at start.

export const COORDINATOR_ADDRESS_VARIABLE = 'VITE_REMOTE_COORDINATOR_URL';
export const WEB_SERVICE_ADDRESS_VARIABLE = 'VITE_REMOTE_WEB_SERVICE_URL';

export const DEFAULT_COORDINATOR_ADDRESS = 'wss://coordinator.pelmoran.invalid';
export const DEFAULT_WEB_SERVICE_ADDRESS = 'https://remote.pelmoran.invalid';

export interface RemoteAddresses {
  /** "wss://host[:port]", no trailing slash. */
  coordinator: string;
  /** "https://host[:port]", no trailing slash. */
  webService: string;
}

/**
 * The base address `value` as scheme, host and port; throws when it is not an address of
 * `protocol` without path, query, fragment or credentials. The link carries the dashboard and
 * accepts button presses, so a plain-text scheme is refused rather than used.
 */
export function checkBaseAddress(variable: string, value: string, protocol: 'wss:' | 'https:'): string {
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    throw new Error(`${variable} is not an address: "${value}"`);
  }
  const hasExtras = url.pathname !== '/' || url.search !== '' || url.hash !== '' || url.username !== '' || url.password !== '';
  if (url.protocol !== protocol || hasExtras) {
    throw new Error(`${variable} must be a ${protocol}// address without a path: "${value}"`);
  }
  return url.origin;
}

function setting(env: Record<string, unknown>, variable: string, fallback: string): string {
  const value = env[variable];
  return typeof value === 'string' && value !== '' ? value : fallback;
}

/** Both base addresses from the build's environment, defaults for unset ones; throws on a bad one. */
export function readRemoteAddresses(env: Record<string, unknown>): RemoteAddresses {
  return {
    coordinator: checkBaseAddress(
      COORDINATOR_ADDRESS_VARIABLE,
      setting(env, COORDINATOR_ADDRESS_VARIABLE, DEFAULT_COORDINATOR_ADDRESS),
      'wss:',
    ),
    webService: checkBaseAddress(
      WEB_SERVICE_ADDRESS_VARIABLE,
      setting(env, WEB_SERVICE_ADDRESS_VARIABLE, DEFAULT_WEB_SERVICE_ADDRESS),
      'https:',
    ),
  };
}
