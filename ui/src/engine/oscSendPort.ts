// Reads the OSC send port of the show's OSC settings, which older shows hold as text.

export const FALLBACK_OSC_SEND_PORT = 8000;

/**
 * The integer at the start of the port's text ("9001abc" gives 9001); 8000 when the text does not
 * begin with a number or reads as 0.
 */
export function oscSendPort(sendPort: unknown): number {
  const port = Number.parseInt(String(sendPort), 10);
  return Number.isNaN(port) || port === 0 ? FALLBACK_OSC_SEND_PORT : port;
}
