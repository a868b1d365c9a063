// The object the native program injects into the page for its commands and events. This is the
// only declaration of its shape; page code reaches it through callCommand.

export type UnlistenFunction = () => void;

export interface PelmoranBridge {
  /** Runs a command; resolves with its JSON answer, rejects with its error text. */
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  /** Subscribes to a native event; resolves with the function that ends the subscription. */
  listen(event: string, handler: (payload: unknown) => void): Promise<UnlistenFunction>;
}

declare global {
  interface Window {
    __PELMORAN_BRIDGE__?: PelmoranBridge;
  }
}
