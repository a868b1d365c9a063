// The whole page in a real browser: the welcome screen at two window sizes, the update dialog,
// the header's hover menus worked with the pointer, opening a show into the dashboard with the
// patch setup over it, and fullscreen with its hover pill and Escape. Screenshots of the welcome
// screen and the dialog are kept as artifacts.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { installFakeBridge, until } from './fakeBridge.mjs';
import { launchBrowser, saveScreenshot, settle } from './support/browser.mjs';

const UPDATE = {
  rid: 3,
  currentVersion: '0.1.21',
  version: '0.2.0',
  date: '2026-12-10T10:00:00Z',
  body: 'Faster show loading\nA clearer patch setup\nFixes for long fades',
  rawJson: {},
};

const RECENT = ['/home/op/shows/tour/Gala.pelmp', '/home/op/design/Gala.pelmd', 'C:\\Shows\\Encore.pelmp', 'Rehearsal.pelmp'];

const LIT_SHOW = JSON.stringify({
  version: '1.0.0',
  config: { name: 'Gala', size: '16:9', isInitialized: true },
  enabledCapabilities: ['dmx'],
  lightingConfig: { inputs: [null, null], output: 'serial-EN123' },
});

function handlers(extra = {}) {
  return {
    get_available_hardware: () => [{ id: 'serial-EN123', name: 'DMX USB Pro', connected: true, type: 'dmx' }],
    'plugin:app|version': () => '0.1.21',
    'plugin:updater|check': () => null,
    load_project_file: () => LIT_SHOW,
    ...extra,
  };
}

describe('application shell in a browser', () => {
  let browser;
  before(async () => {
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
  });

  async function openShell({ viewport = { width: 1280, height: 800 }, recent = RECENT, extra } = {}) {
    const page = await browser.context.newPage();
    await page.setViewportSize(viewport);
    const pageErrors = [];
    page.on('pageerror', (error) => pageErrors.push(error));
    const bridge = await installFakeBridge(page, handlers(extra));
    await page.addInitScript((list) => localStorage.setItem('pelmoran_recent_files', JSON.stringify(list)), recent);
    await page.goto(new URL('index.html', process.env.E2E_BASE_URL).href);
    await page.waitForFunction(() => document.documentElement.dataset.pageReady === 'true');
    await page.getByRole('button', { name: 'Pelmoran Play ver 0.1.21' }).waitFor();
    return { page, bridge, pageErrors };
  }

  for (const { width, height, sideBySide } of [
    { width: 1280, height: 800, sideBySide: true },
    { width: 800, height: 600, sideBySide: false },
  ]) {
    it(`lays the welcome screen out at ${width}x${height}`, async () => {
      const { page, pageErrors } = await openShell({ viewport: { width, height } });
      await page.evaluate(() => document.fonts.ready);
      await settle(page);

      const logo = page.getByRole('img', { name: 'Pelmoran Logo' });
      assert.equal(await logo.evaluate((image) => image.complete && image.naturalWidth > 0), true, 'the logo image loads');
      assert.equal((await logo.boundingBox()).height, 64);
      const card = await page.getByRole('button', { name: /Open Play File/ }).boundingBox();
      const recent = await page.getByRole('region', { name: 'Recent Projects' }).boundingBox();
      if (sideBySide) {
        assert.ok(recent.x >= card.x + card.width, 'the recent panel stands right of the open card');
      } else {
        assert.ok(recent.y >= card.y + card.height, 'the recent panel stands under the open card');
      }
      // Nothing is cut off at the top, and the version line stands below both columns.
      const main = await page.getByRole('main').boundingBox();
      assert.ok((await logo.boundingBox()).y >= main.y, 'the logo is not cut off');
      const version = await page.getByRole('button', { name: /^Pelmoran Play ver / }).boundingBox();
      assert.ok(version.y >= Math.max(card.y + card.height, recent.y + recent.height), 'the version line is under the content');
      assert.deepEqual(
        await page.getByRole('region', { name: 'Recent Projects' }).getByRole('button').allInnerTexts(),
        ['Gala.pelmp\nshows/tour', 'Encore.pelmp\nC:/Shows', 'Rehearsal.pelmp'],
      );
      assert.equal(
        await page.evaluate(() => getComputedStyle(document.body).fontFamily.split(',')[0].replaceAll('"', '')),
        'Barlow',
      );
      await saveScreenshot(page, `welcome-${width}x${height}`);

      // A right click shows no menu: the page's listener prevents the default before this one runs.
      await page.evaluate(() =>
        window.addEventListener('contextmenu', (event) => {
          window.__contextMenuPrevented = event.defaultPrevented;
        }),
      );
      await page.getByRole('button', { name: /Open Play File/ }).click({ button: 'right' });
      assert.equal(await page.evaluate(() => window.__contextMenuPrevented), true);
      assert.deepEqual(pageErrors, []);
      await page.close();
    });
  }

  it('shows a found update as "UPDATE AVAILABLE" and its dialog over the welcome screen', async () => {
    const { page, bridge, pageErrors } = await openShell({ extra: { 'plugin:updater|check': () => UPDATE } });
    const link = page.getByRole('button', { name: 'UPDATE AVAILABLE' });
    await link.waitFor();
    assert.equal(await page.getByRole('dialog').count(), 0, 'the silent check opens no dialog');

    await link.click();
    const dialog = page.getByRole('dialog', { name: 'Pelmoran Update' });
    await dialog.waitFor();
    await settle(page);
    const box = await dialog.boundingBox();
    assert.equal(box.width, 448);
    // The layer over the welcome screen takes the pointer: nothing behind it can be clicked.
    const cornerIsLayer = await page.evaluate(() => {
      const corner = document.elementFromPoint(640, 780);
      return corner !== null && corner.contains(document.querySelector('[role="dialog"]'));
    });
    assert.equal(cornerIsLayer, true);
    await saveScreenshot(page, 'update-dialog');

    await dialog.getByRole('button', { name: 'Update Now' }).click();
    await until(() => bridge.calls.some((call) => call.command === 'plugin:process|restart'), 'the restart');
    const install = bridge.calls.find((call) => call.command === 'plugin:updater|download_and_install');
    assert.equal(install.args.rid, 3);
    assert.deepEqual(pageErrors, []);
    await page.close();
  });

  it('opens a show from the hover File menu into the dashboard with the patch setup over it', async () => {
    const { page, bridge, pageErrors } = await openShell({ extra: { 'plugin:dialog|open': () => 'C:\\Shows\\Gala.pelmp' } });
    const header = page.getByRole('banner');
    assert.equal(await header.getByText('No Show Loaded').count(), 1);

    const menu = page.getByRole('menu', { name: 'File' });
    await page.getByRole('button', { name: 'File', exact: true }).hover();
    await menu.waitFor();
    await page.getByRole('heading', { name: 'Recent Projects' }).hover();
    await menu.waitFor({ state: 'detached' });

    // Down from the button onto the item: the drop-down stays while the pointer crosses over.
    const file = await page.getByRole('button', { name: 'File', exact: true }).boundingBox();
    await page.mouse.move(file.x + file.width / 2, file.y + file.height / 2);
    await menu.waitFor();
    const item = await page.getByRole('menuitem', { name: 'Open Play Show...' }).boundingBox();
    await page.mouse.move(item.x + 20, item.y + item.height / 2, { steps: 8 });
    await page.mouse.down();
    await page.mouse.up();

    await page.getByRole('button', { name: 'Confirm' }).waitFor();
    assert.equal(await header.getByText('Gala.pelmp', { exact: true }).count(), 1);
    const sends = bridge.calls.filter((call) => call.command === 'send_dmx');
    assert.deepEqual(sends.map((call) => call.args.sourceId), ['serial-EN123'], 'one blackout frame to the output');
    // The patch setup covers the header too.
    const headerBox = await header.boundingBox();
    const topElement = await page.evaluate(
      ({ x, y }) => document.elementFromPoint(x, y)?.closest('header') === null,
      { x: headerBox.x + 10, y: headerBox.y + 10 },
    );
    assert.equal(topElement, true);

    await page.getByRole('button', { name: 'Confirm' }).click();
    assert.equal(await page.getByRole('button', { name: /Open Play File/ }).count(), 0);
    assert.deepEqual(pageErrors, []);
    await page.close();
  });

  it('hides the header in fullscreen, shows the pill on hover, and Escape brings the header back', async () => {
    let fullscreen = false;
    const { page, bridge, pageErrors } = await openShell({
      extra: {
        'plugin:window|is_fullscreen': () => fullscreen,
        'plugin:window|set_fullscreen': ({ value }) => {
          fullscreen = value;
          return null;
        },
      },
    });
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: 'Fullscreen (ESC to exit)' }).click();
    await page.getByRole('banner').waitFor({ state: 'detached' });
    assert.equal(fullscreen, true);

    const pill = page.getByText('Press ESC to exit fullscreen');
    await settle(page);
    assert.equal(await pill.evaluate((element) => getComputedStyle(element).opacity), '0');
    await pill.hover();
    await settle(page);
    assert.equal(await pill.evaluate((element) => getComputedStyle(element).opacity), '1');

    await page.keyboard.press('Escape');
    await page.getByRole('banner').waitFor();
    assert.equal(fullscreen, false);
    assert.deepEqual(
      bridge.calls.filter((call) => call.command.startsWith('plugin:window|')).map((call) => [call.command, call.args.value]),
      [
        ['plugin:window|is_fullscreen', undefined],
        ['plugin:window|set_fullscreen', true],
        ['plugin:window|set_fullscreen', false],
      ],
    );
    assert.deepEqual(pageErrors, []);
    await page.close();
  });
});
