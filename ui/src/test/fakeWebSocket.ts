// A stand-in for the browser's WebSocket: records what the page sends and lets the test play the
// server (accept, send a message, fail, drop). Closing fires the close event at once, so a test
// sees whether the page forgot a socket before closing it.
import { vi } from 'vitest';

export class FakeWebSocket {
  static readonly CONNECTING = 0;
  static readonly OPEN = 1;
  static readonly CLOSING = 2;
  static readonly CLOSED = 3;

  readyState = FakeWebSocket.CONNECTING;
  readonly sent: string[] = [];
  onopen: ((event: Event) => void) | null = null;
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: Event) => void) | null = null;
  onclose: ((event: CloseEvent) => void) | null = null;
  readonly url: string;

  constructor(url: string, registry: FakeWebSocket[]) {
    this.url = url;
    registry.push(this);
  }

  send(text: string): void {
    if (this.readyState !== FakeWebSocket.OPEN) throw new DOMException('Socket is not open', 'InvalidStateError');
    this.sent.push(text);
  }

  close(): void {
    if (this.readyState === FakeWebSocket.CLOSED) return;
    this.readyState = FakeWebSocket.CLOSED;
    this.onclose?.(new CloseEvent('close'));
  }

  // The server's side.
  accept(): void {
    this.readyState = FakeWebSocket.OPEN;
    this.onopen?.(new Event('open'));
  }

  receive(data: string): void {
    this.onmessage?.(new MessageEvent('message', { data }));
  }

  fail(): void {
    this.onerror?.(new Event('error'));
  }

  drop(): void {
    this.readyState = FakeWebSocket.CLOSED;
    this.onclose?.(new CloseEvent('close'));
  }

  /** The messages sent so far, parsed. */
  get messages(): { type: string; [member: string]: unknown }[] {
    return this.sent.map((text) => JSON.parse(text));
  }
}

/** Replaces the global WebSocket for the current test; returns every socket the page opens. */
export function installFakeWebSocket(): FakeWebSocket[] {
  const sockets: FakeWebSocket[] = [];
  class RegisteredSocket extends FakeWebSocket {
    constructor(url: string) {
      super(url, sockets);
    }
  }
  vi.stubGlobal('WebSocket', RegisteredSocket);
  return sockets;
}
