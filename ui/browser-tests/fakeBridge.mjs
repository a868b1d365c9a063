// The native bridge played by the test process: the page's calls arrive here, are recorded and
// answered by per-command handlers (a thrown text becomes the call's rejection, as natively).
export async function installFakeBridge(page, handlers = {}) {
  const calls = [];
  await page.exposeFunction('__pelmoranFakeInvoke', async (command, args) => {
    calls.push({ command, args });
    const handler = handlers[command];
    try {
      return { answer: handler ? await handler(args) : null };
    } catch (error) {
      return { error: typeof error === 'string' ? error : String(error?.message ?? error) };
    }
  });
  await page.addInitScript(() => {
    window.__PELMORAN_BRIDGE__ = {
      invoke: (command, args) =>
        window.__pelmoranFakeInvoke(command, args).then((reply) =>
          'error' in reply ? Promise.reject(reply.error) : (reply.answer ?? null),
        ),
      listen: async () => () => {},
    };
  });
  return {
    calls,
    commands: () => calls.map((call) => call.command).filter((name) => name !== 'get_available_hardware'),
  };
}

/** Waits until `predicate` holds, polling; fails with `what` after a few seconds. */
export async function until(predicate, what) {
  const deadline = Date.now() + 5000;
  while (Date.now() < deadline) {
    if (await predicate()) return;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  throw new Error(`timed out waiting for ${what}`);
}
