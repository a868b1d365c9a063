// One host connection to the remote-play coordinator, kept up until it is stopped: opens the
// socket, reports each status change, hands on relayed button presses, and after every close of
// its socket connects again in 2000 ms, for as long as it runs. Runs on the page's script thread
// and never blocks.
import { readRemoteCommand, type RemoteStatus } from './remoteMessages';

export const RECONNECT_DELAY_MS = 2000;

export interface RemoteLinkCallbacks {
  onStatus: (status: RemoteStatus) => void;
  /** The socket has just opened (the status is already "online"). */
  onOpen: () => void;
  onButtonClick: (buttonId: string) => void;
}

export interface RemoteLink {
  /** Sends `text` when the socket is open; answers whether it did. */
  send: (text: string) => boolean;
  /** Closes the socket and cancels a pending reconnect; nothing more is reported afterwards. */
  stop: () => void;
}

function handleMessage(data: unknown, onButtonClick: (buttonId: string) => void): void {
  let buttonId: string | null;
  try {
    buttonId = readRemoteCommand(data);
  } catch (error) {
    console.error('Failed to parse WS message', error);
    return;
  }
  if (buttonId === null) return;
  console.log('Received remote button click via WS:', buttonId);
  onButtonClick(buttonId);
}

export function openRemoteLink(address: string, callbacks: RemoteLinkCallbacks): RemoteLink {
  let socket: WebSocket | null = null;
  let reconnectTimer: ReturnType<typeof setTimeout> | undefined;
  let isStopped = false;

  function scheduleReconnect(): void {
    if (isStopped || reconnectTimer !== undefined) return;
    reconnectTimer = setTimeout(() => {
      reconnectTimer = undefined;
      connect();
    }, RECONNECT_DELAY_MS);
  }

  function connect(): void {
    if (isStopped) return;
    callbacks.onStatus('connecting');
    let next: WebSocket;
    try {
      next = new WebSocket(address);
    } catch (error) {
      console.error('Failed to open the remote play socket', error);
      callbacks.onStatus('error');
      scheduleReconnect();
      return;
    }
    socket = next;
    // Events of a socket that was replaced or forgotten change nothing.
    next.onopen = () => {
      if (socket !== next) return;
      callbacks.onStatus('online');
      callbacks.onOpen();
    };
    next.onmessage = (event) => {
      if (socket === next) handleMessage(event.data, callbacks.onButtonClick);
    };
    next.onerror = () => {
      if (socket !== next) return;
      callbacks.onStatus('error');
      next.close();
    };
    next.onclose = () => {
      if (socket !== next) return;
      socket = null;
      callbacks.onStatus('error');
      scheduleReconnect();
    };
  }

  connect();
  return {
    send: (text) => {
      if (socket?.readyState !== WebSocket.OPEN) return false;
      socket.send(text);
      return true;
    },
    stop: () => {
      isStopped = true;
      const closing = socket;
      socket = null;
      closing?.close();
      clearTimeout(reconnectTimer);
      reconnectTimer = undefined;
    },
  };
}
