// The command authority through the real program: which calls the page's bridge gets through, the
// refusal texts with the name as sent, a message nested deeper than any stack, no bridge for
// anything that is not the program's page, and no way for the page to leave its own address.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { collect, collected, invoke, programPids, startProgram, waitFor, windowTitles } from './program.js';

describe('the command authority', { timeout: 90000 }, () => {
  let driver;
  before(async () => {
    driver = await startProgram();
  });
  after(async () => {
    await driver?.quit();
  });

  it('admits granted framework commands and the program\'s own commands from its page', async () => {
    assert.deepEqual(await invoke(driver, 'plugin:window|is_fullscreen', { label: 'main' }), { ok: false });
    // Granted on its own, outside the os plugin's default set.
    const host = await invoke(driver, 'plugin:os|hostname');
    assert.equal(typeof host.ok, 'string');
    assert.deepEqual(await invoke(driver, 'plugin:app|version'), { ok: '0.1.21' });
    // An application command reaches its body: the refusal is the file command's own.
    const read = await invoke(driver, 'load_project_file', { path: '/nonexistent/show.pelmp' });
    assert.match(read.error, /^Failed to read project: /);
  });

  it('refuses framework commands without a grant, and unknown commands, with the name as sent', async () => {
    const notAllowed = (name) => `Command ${name} not allowed by ACL`;
    const cases = [
      ['plugin:window|set_title', { label: 'main', value: 'E2E retitled' }, notAllowed('plugin:window|set_title')],
      ['plugin:window|start_dragging', { label: 'main' }, notAllowed('plugin:window|start_dragging')],
      // The opener's grant covers URLs, not opening paths.
      ['plugin:opener|open_path', { path: '/tmp' }, notAllowed('plugin:opener|open_path')],
      ['plugin:dialog|ask', { message: 'x' }, notAllowed('plugin:dialog|ask')],
      // Keys are compared byte for byte.
      ['plugin:Window|is_fullscreen', { label: 'main' }, notAllowed('plugin:Window|is_fullscreen')],
      ['plugin:core:window|is_fullscreen', { label: 'main' }, notAllowed('plugin:core:window|is_fullscreen')],
      ['no_such_command', {}, 'Command no_such_command not found'],
      ['Greet', { name: 'x' }, 'Command Greet not found'],
    ];
    for (const [command, args, text] of cases) {
      assert.deepEqual(await invoke(driver, command, args), { error: text }, command);
    }
    // The refused call never ran: the window keeps its title.
    const titles = windowTitles();
    assert.ok(titles.includes('Pelmoran Play'), titles.join(', '));
    assert.ok(!titles.includes('E2E retitled'));
  });

  it('gives no bridge to a sandboxed frame and loads no data: or foreign page into a frame', async () => {
    await collect(driver, 'log_message');
    const sandboxed = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.addEventListener('message', (event) => done(event.data), { once: true });
      const frame = document.createElement('iframe');
      frame.sandbox = 'allow-scripts';
      frame.srcdoc = \`<script>
        let parentBridge;
        try { parentBridge = typeof parent.__PELMORAN_BRIDGE__; } catch { parentBridge = 'blocked'; }
        parent.postMessage([typeof window.__PELMORAN_BRIDGE__, typeof window.webkit, parentBridge], '*');
      <\\/script>\`;
      document.body.append(frame);`);
    assert.deepEqual(sandboxed, ['undefined', 'undefined', 'blocked']);

    const foreign = ['data:text/html,e2e-frame', 'https://example.invalid/e2e-frame'];
    await driver.executeScript(`for (const src of arguments[0]) {
        const frame = document.createElement('iframe');
        frame.className = 'e2e-foreign';
        frame.src = src;
        document.body.append(frame);
      }`, foreign);
    for (const url of foreign) {
      await waitFor(
        async () => (await collected(driver, 'log_message')).some((r) => r.message === `refused navigation to ${url}`),
        10000,
        `the shell to refuse ${url}`,
      );
    }
    // Each frame stays on the empty document it was created with, which belongs to the page.
    const frames = await driver.executeScript(`return [...document.querySelectorAll('iframe.e2e-foreign')]
      .map((frame) => [frame.contentWindow.location.href, typeof frame.contentWindow.__PELMORAN_BRIDGE__])`);
    assert.deepEqual(frames, [['about:blank', 'undefined'], ['about:blank', 'undefined']]);
  });

  it('refuses a message nested 100,000 deep as "invalid bridge message" and goes on answering', async () => {
    const pids = programPids();
    // Sent the way any script of the page can: straight to the bridge's call event, text built by hand.
    const answers = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const depth = arguments[0];
       const answers = [];
       const onAnswer = (e) => {
         // Only ours: the page's own calls are answered meanwhile too. Too deep for the isolated
         // world's parse as well, a refusal may carry no id.
         for (const answer of JSON.parse(e.detail.split('\\n')[0])) {
           if (answer.id !== -1 && answer.id !== null) continue;
           answers.push(answer);
           if (answers.length === 2) { document.removeEventListener('pelmoran-bridge:answer', onAnswer); done(answers); }
         }
       };
       document.addEventListener('pelmoran-bridge:answer', onAnswer);
       for (const [open, close] of [['[', ']'], ['{"a":', '}']]) {
         const calls = '[{"id":-1,"command":"greet","args":' + open.repeat(depth) + '0' + close.repeat(depth) + '}]';
         document.dispatchEvent(new CustomEvent('pelmoran-bridge:call', { detail: calls }));
       }`,
      100000,
    );
    assert.deepEqual(answers.map((a) => [a.ok, a.error]), [[false, 'invalid bridge message'], [false, 'invalid bridge message']]);
    assert.deepEqual(await invoke(driver, 'greet', { name: 'deep' }), { ok: "Hello, deep! You've been greeted from Vesk!" });
    assert.deepEqual(programPids(), pids);
  });

  it('refuses to let the page navigate itself to about:blank, and keeps its bridge', async () => {
    await collect(driver, 'log_message');
    const appPage = await driver.getCurrentUrl();
    await driver.executeScript('window.location.href = "about:blank"');
    await waitFor(
      async () => (await collected(driver, 'log_message')).some((r) => r.message === 'refused navigation to about:blank'),
      10000,
      'the shell to refuse about:blank',
    );
    assert.equal(await driver.getCurrentUrl(), appPage);
    assert.deepEqual(await invoke(driver, 'greet', { name: 'still here' }), { ok: "Hello, still here! You've been greeted from Vesk!" });
  });
});
