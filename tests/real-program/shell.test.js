// The real program under Xvfb: window, bridge, events, log sink, storage, fullscreen, screenshot;
// the welcome screen at the window's first size, the header menus by keyboard, and an update
// install that holds the whole window.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { after, before, describe, it } from 'node:test';
import { Key } from 'selenium-webdriver';
import { buttonWithText, keepScreenshot, seedRecentShows } from './operator.js';
import { decodePng } from './png.js';
import { APP_DATA, ARTIFACTS, collect, collected, invoke, programPids, startProgram, waitFor, windowTitles } from './program.js';

describe('the running program', { timeout: 60000 }, () => {
  let driver;
  before(async () => {
    driver = await startProgram();
  });
  after(async () => {
    await driver?.quit();
  });

  it('opens its main window titled "Pelmoran Play" at 800 by 600', async () => {
    assert.equal(await driver.getTitle(), 'Pelmoran Play');
    const rect = await driver.manage().window().getRect();
    assert.equal(rect.width, 800);
    assert.equal(rect.height, 600);
    const inner = await driver.executeScript('return [window.innerWidth, window.innerHeight]');
    assert.equal(inner[0], 800);
    // The menu bar sits above the page inside the window.
    assert.ok(inner[1] > 500 && inner[1] < 600, `page height ${inner[1]}`);
  });

  it('answers "greet" through the bridge', async () => {
    assert.deepEqual(await invoke(driver, 'greet', { name: 'x' }), {
      ok: "Hello, x! You've been greeted from Vesk!",
    });
  });

  it('refuses what nobody runs and what no grant admits', async () => {
    const cases = [
      ['no_such_command', 'Command no_such_command not found'],
      ['plugin:nobody|x', 'Command plugin:nobody|x not allowed by ACL'],
      ['plugin:os|no_such_query', 'Command plugin:os|no_such_query not allowed by ACL'],
      ['plugin:window|set_title', 'Command plugin:window|set_title not allowed by ACL'],
    ];
    for (const [command, text] of cases) assert.deepEqual(await invoke(driver, command), { error: text });
  });

  it('answers the framework commands the page uses', async () => {
    assert.deepEqual(await invoke(driver, 'plugin:app|version'), { ok: '0.1.21' });
    assert.deepEqual(await invoke(driver, 'plugin:app|name'), { ok: 'Pelmoran Play' });
    assert.deepEqual(await invoke(driver, 'plugin:app|identifier'), { ok: 'com.pelmoran.play' });
    const host = await invoke(driver, 'plugin:os|hostname');
    assert.equal(typeof host.ok, 'string');
    assert.ok(host.ok.length > 0);
    assert.deepEqual(await invoke(driver, 'plugin:os|platform'), { ok: 'linux' });
    assert.deepEqual(await invoke(driver, 'plugin:window|is_fullscreen', {}), {
      error: 'invalid args `label` for command `is_fullscreen`: command is_fullscreen missing required key label',
    });
  });

  it('returns hostile texts as data, in answers and in events', async () => {
    const hostile = ["');alert(1);('", '</script><script>window.__pwned = 1</script>', '\u2028"\\`${x}`'];
    await collect(driver, 'e2e-echo');
    for (const text of hostile) {
      assert.deepEqual(await invoke(driver, 'greet', { name: text }), {
        ok: `Hello, ${text}! You've been greeted from Vesk!`,
      });
      assert.deepEqual(await invoke(driver, 'load_project_file', { path: `/nonexistent/${text}` }).then((r) => 'error' in r), true);
      await invoke(driver, 'plugin:event|emit', { event: 'e2e-echo', payload: { text } });
    }
    await waitFor(async () => (await collected(driver, 'e2e-echo')).length === hostile.length, 5000, 'echoed events');
    assert.deepEqual(await collected(driver, 'e2e-echo'), hostile.map((text) => ({ text })));
    assert.equal(await driver.executeScript('return window.__pwned'), null);
  });

  it('writes log records to the log file and to "log_message" listeners', async () => {
    await collect(driver, 'log_message');
    await invoke(driver, 'greet', { name: 'log-check' });
    const record = await waitFor(
      async () => (await collected(driver, 'log_message')).find((r) => r.message === 'invoke greet'),
      5000,
      'a log_message event',
    );
    assert.equal(record.level, 'TRACE');
    assert.equal(record.target, 'SYS');
    assert.match(record.timestamp, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}$/);
    const log = readFileSync(`${APP_DATA}/pelmoran.log`, 'utf8');
    assert.ok(log.includes(`${record.timestamp} [TRACE] [SYS] invoke greet\n`), 'the record is in pelmoran.log');
  });

  it('serves the embedded page files with their types and a plain 404 for anything else', async () => {
    const answers = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const script = document.querySelector('script[type=module]').getAttribute('src');
      Promise.all(['./index.html', script, './favicon.svg', './nope.js', './assets/'].map((path) =>
        fetch(path).then(async (r) => [path, r.status, r.headers.get('content-type'), (await r.text()).length])))
        .then(done, (error) => done(String(error)));`);
    const [index, script, favicon, missing, folder] = answers;
    assert.deepEqual(index.slice(1, 3), [200, 'text/html']);
    assert.deepEqual(script.slice(1, 3), [200, 'text/javascript']);
    assert.ok(script[3] > 1000);
    assert.deepEqual(favicon.slice(1, 3), [200, 'image/svg+xml']);
    assert.deepEqual(missing.slice(1), [404, 'text/plain', 'Not Found'.length]);
    assert.equal(folder[1], 404);
  });

  it('gives frames inside the page no bridge of their own', async () => {
    const seen = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const frame = document.createElement('iframe');
      frame.srcdoc = '<p>inner</p>';
      frame.onload = () => done([typeof frame.contentWindow.__PELMORAN_BRIDGE__, typeof frame.contentWindow.webkit]);
      document.body.append(frame);`);
    assert.deepEqual(seen, ['undefined', 'undefined']);
  });

  it('refuses to navigate away from its own page', async () => {
    const before = await driver.getCurrentUrl();
    await driver.executeScript('window.location.href = "https://example.invalid/"');
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(await driver.getCurrentUrl(), before);
    assert.equal(await driver.executeScript('return window.open("pelmoran://localhost/index.html")'), null);
  });

  it('hands external links with target "_blank" to the opener instead of following them', async () => {
    await collect(driver, 'log_message');
    const before = await driver.getCurrentUrl();
    await driver.executeScript(`const a = document.createElement('a');
      a.id = 'e2e-link'; a.href = 'https://example.invalid/page'; a.target = '_blank'; a.textContent = 'link';
      a.style.cssText = 'position:fixed;left:100px;top:100px;z-index:99;color:white';
      document.body.append(a);`);
    await driver.findElement({ id: 'e2e-link' }).click();
    // No desktop handler exists under Xvfb, so the opener's failure shows that the link reached it.
    const record = await waitFor(
      async () => (await collected(driver, 'log_message')).find((r) => r.message.includes('https://example.invalid/page')),
      5000,
      'the opener to be asked',
    );
    assert.match(record.message, /^failed to open https:\/\/example\.invalid\/page/);
    assert.equal(await driver.getCurrentUrl(), before);
  });

  it('goes fullscreen and back', async () => {
    assert.deepEqual(await invoke(driver, 'plugin:window|set_fullscreen', { label: 'main', value: true }), { ok: null });
    assert.deepEqual(await invoke(driver, 'plugin:window|is_fullscreen', { label: 'main' }), { ok: true });
    // The page sees the new size with a later frame.
    await waitFor(
      async () => driver.executeScript('return window.innerWidth === screen.width'),
      5000,
      'the page to fill the screen',
    );
    assert.deepEqual(await invoke(driver, 'plugin:window|set_fullscreen', { label: 'main', value: false }), { ok: null });
    assert.deepEqual(await invoke(driver, 'plugin:window|is_fullscreen', { label: 'main' }), { ok: false });
    await waitFor(async () => (await driver.executeScript('return window.innerWidth')) === 800, 5000, 'the window size back');
  });

  it('shows the page alone in fullscreen from the header button, and Escape brings the menu bar back', async () => {
    await (await driver.findElement({ css: 'button[aria-label="Fullscreen (ESC to exit)"]' })).click();
    try {
      // The page fills the whole screen, the window's menu bar included; the shell has hidden its
      // header, so it now takes Escape.
      await waitFor(
        async () => driver.executeScript(`return window.innerWidth === screen.width && window.innerHeight === screen.height &&
          document.querySelector('header') === null`),
        5000,
        'the page to fill the screen',
      );
      // The shell starts listening for Escape once that screen has been painted.
      await driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(done))');
      await driver.actions().sendKeys(Key.ESCAPE).perform();
      await waitFor(async () => (await driver.executeScript('return window.innerWidth')) === 800, 5000, 'the window size back');
      const height = await driver.executeScript('return window.innerHeight');
      assert.ok(height > 500 && height < 600, `the menu bar is back above the page (page height ${height})`);
    } finally {
      await invoke(driver, 'plugin:window|set_fullscreen', { label: 'main', value: false });
    }
  });

  it('takes a screenshot that shows the page', async () => {
    // A marker square over the page's own (dark) surface.
    await driver.executeScript(`const m = document.createElement('div');
      m.style.cssText = 'position:fixed;left:0;top:0;width:40px;height:40px;background:rgb(255,0,128);z-index:99';
      document.body.append(m);`);
    // The marker reaches the screen with a later frame; a screenshot may come before it.
    let png, image;
    await waitFor(async () => {
      png = Buffer.from(await driver.takeScreenshot(), 'base64');
      image = decodePng(png);
      return image.pixel(20, 20).join() === '255,0,128';
    }, 5000, 'the marker on a screenshot');
    writeFileSync(`${ARTIFACTS}/main-window.png`, png);
    assert.equal(image.width, 800);
    assert.notDeepEqual(image.pixel(400, 300), [255, 0, 128]);
  });
});

describe('a restart', { timeout: 60000 }, () => {
  it('keeps the page\'s local storage and ends the process on the driver\'s close', async () => {
    const token = `token-${Date.now()}`;
    let driver = await startProgram();
    await driver.executeScript('localStorage.setItem("pelmoran:e2e", arguments[0])', token);
    await driver.quit();
    await waitFor(() => programPids().length === 0, 10000, 'the program to end');

    driver = await startProgram();
    try {
      assert.equal(await driver.executeScript('return localStorage.getItem("pelmoran:e2e")'), token);
    } finally {
      await driver.quit();
    }
    await waitFor(() => programPids().length === 0, 10000, 'the program to end');
  });

  it('ends when the page asks "plugin:process|exit"', async () => {
    const driver = await startProgram();
    assert.equal(programPids().length, 1);
    // The process may be gone before the driver hears the answer.
    await invoke(driver, 'plugin:process|exit', { code: 3 }).catch(() => {});
    await waitFor(() => programPids().length === 0, 10000, 'the program to end');
    await driver.quit().catch(() => {});
  });
});

describe('the dialogs', { timeout: 60000 }, () => {
  it('opens the toolkit\'s message and file dialogs on the window', async () => {
    const driver = await startProgram();
    try {
      // Not awaited: the dialog answers when the operator closes it.
      await driver.executeScript(`window.__PELMORAN_BRIDGE__.invoke('plugin:dialog|message',
        { message: 'Discard changes?', title: 'E2E question', kind: 'warning', buttons: 'OkCancel' })`);
      await waitFor(() => windowTitles().includes('E2E question'), 10000, 'the message dialog');
      await driver.executeScript(`window.__PELMORAN_BRIDGE__.invoke('plugin:dialog|open',
        { options: { filters: [{ name: 'Pelmoran Play Show', extensions: ['pelmp'] }], multiple: false } })`);
      await waitFor(() => windowTitles().includes('Open File'), 10000, 'the open dialog');
      assert.deepEqual(await invoke(driver, 'plugin:dialog|message', {}), {
        error: 'invalid args `message` for command `message`: command message missing required key message',
      });
    } finally {
      await driver.quit();
    }
    await waitFor(() => programPids().length === 0, 10000, 'the program to end');
  });
});

// The update service lies outside this repository and the build asks a placeholder host, so the
// test answers the two updater calls itself where the page hands calls to the native side; the
// install never finishes. Every call the page makes is recorded in window.__e2eCalls.
const UPDATE_SERVICE_STAND_IN = `
  window.__e2eCalls = [];
  window.addEventListener('pelmoran-bridge:call', (event) => {
    const call = JSON.parse(event.detail);
    window.__e2eCalls.push(call.command);
    if (!call.command.startsWith('plugin:updater|')) return;
    event.stopImmediatePropagation();
    if (call.command !== 'plugin:updater|check') return;
    const value = { rid: 1, currentVersion: '0.1.21', version: '0.2.0', date: null, body: 'Faster cue loading.', rawJson: {} };
    document.dispatchEvent(new CustomEvent('pelmoran-bridge:answer', { detail: JSON.stringify({ id: call.id, ok: true, value }) }));
  }, true);`;

/** The element at the centre of `element`'s box, as a pointer there would meet it, and the box. */
function hitAtCentre(driver, element) {
  return driver.executeScript(
    `const box = arguments[0].getBoundingClientRect();
     const hit = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
     return { box: box.toJSON(), isItself: hit === arguments[0] || arguments[0].contains(hit) };`,
    element,
  );
}

const activeText = async (driver) => (await driver.switchTo().activeElement()).getText();

describe('the shell as an operator meets it', { timeout: 90000 }, () => {
  let driver;
  before(async () => {
    driver = await startProgram();
    const shows = ['Opening', 'Matinee', 'Gala', 'Encore', 'Finale'].map((name) => `/srv/shows/${name}/${name}.pelmp`);
    await seedRecentShows(driver, shows);
  });
  after(async () => {
    await driver?.quit();
  });

  it('shows three recent shows and the version line at the bottom left at 800 by 600 with five recent shows', async () => {
    const version = await buttonWithText(driver, 'Pelmoran Play ver 0.1.21');
    const { box, isItself } = await hitAtCentre(driver, version);
    const [width, height] = await driver.executeScript('return [window.innerWidth, window.innerHeight]');
    assert.equal(width, 800);
    assert.ok(isItself, 'nothing covers the version line');
    assert.ok(box.y >= 0 && box.y + box.height <= height, `version line at y ${box.y}..${box.y + box.height} of ${height}`);
    assert.ok(box.x < 100 && box.y > height - 60, `version line at x ${box.x}, y ${box.y}`);
    // Entries wholly inside the list's visible part and the window, each the one a pointer at its centre meets.
    const list = await driver.executeScript(`const list = document.querySelector('[aria-labelledby="recent-projects-title"] ul');
      const shown = list.getBoundingClientRect();
      const inView = [...list.querySelectorAll('button')].filter((entry) => {
        const box = entry.getBoundingClientRect();
        const hit = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
        return box.top >= shown.top && box.bottom <= Math.min(shown.bottom, window.innerHeight) && entry.contains(hit);
      });
      return { items: list.children.length, inView: inView.length, page: document.scrollingElement.scrollHeight <= window.innerHeight };`);
    assert.equal(list.items, 5);
    assert.ok(list.inView >= 3, `${list.inView} recent shows in view`);
    assert.ok(list.page, 'the page itself does not scroll');
    await keepScreenshot(driver, 'welcome-800x600');
  });

  it('opens the header menus by keyboard, moves in them and closes them with Escape', async () => {
    const file = await buttonWithText(driver, 'File');
    const edit = await buttonWithText(driver, 'Edit');
    // The pointer rests away from the header, so no menu is open by hover.
    await driver.actions().move({ x: 400, y: 400 }).perform();
    for (const key of [Key.ENTER, Key.SPACE, Key.ARROW_DOWN]) {
      await file.sendKeys(key);
      await waitFor(async () => (await activeText(driver)) === 'Open Play Show...', 5000, `the File menu on ${JSON.stringify(key)}`);
      await driver.actions().sendKeys(Key.ARROW_DOWN).perform();
      assert.equal(await activeText(driver), 'Open Play Show...');
      await driver.actions().sendKeys(Key.ESCAPE).perform();
      await waitFor(async () => (await driver.findElements({ css: '[role="menu"]' })).length === 0, 5000, 'the menu to close');
      assert.equal(await (await driver.switchTo().activeElement()).getText(), 'File');
    }
    await edit.sendKeys(Key.ARROW_DOWN);
    await waitFor(async () => (await activeText(driver)) === 'Patch Setup...', 5000, 'the Edit menu');
    await driver.actions().sendKeys(Key.ENTER).perform();
    await (await buttonWithText(driver, 'Confirm')).click();
  });

  it('lets nothing else be done while an update installs: no menu, no Ctrl+O', async () => {
    await driver.executeScript(UPDATE_SERVICE_STAND_IN);
    await (await buttonWithText(driver, 'Pelmoran Play ver 0.1.21')).click();
    await (await buttonWithText(driver, 'Update Now')).click();
    await buttonWithText(driver, 'Updating...');

    const file = await buttonWithText(driver, 'File');
    assert.equal((await hitAtCentre(driver, file)).isItself, false, 'the dialog covers the header');
    await driver.actions().keyDown(Key.CONTROL).sendKeys('o').keyUp(Key.CONTROL).perform();
    await driver.actions().sendKeys(Key.TAB, Key.ENTER).perform();
    // Whatever the keys started would have called the native side by the next frames.
    await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 300)));`);
    const calls = await driver.executeScript('return window.__e2eCalls');
    assert.deepEqual(calls.filter((command) => command === 'plugin:dialog|open' || command === 'plugin:process|restart'), []);
    assert.equal((await driver.findElements({ css: '[role="menu"]' })).length, 0);
    assert.ok(!windowTitles().includes('Open File'), 'no file dialog opened');
    await keepScreenshot(driver, 'update-installing');
  });
});
