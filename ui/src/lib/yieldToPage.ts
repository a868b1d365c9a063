// Lets the page's other work run (its timers fire the show's cues, its input events) before a long
// job goes on. A message to a channel of our own is a task of its own, without the minimum delay
// that nested timers get.
export function yieldToPage(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}
