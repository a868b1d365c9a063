// The dashboard's play surface in a real browser: button colours idle and lit, layout of the
// content box per aspect, and remote presses.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { converter, parse } from 'culori';
import { launchBrowser, openPage, saveScreenshot, settle } from './support/browser.mjs';

const PAGE = 'browser-tests/harness/dashboard.html';

// Per "color": the base colour (idle at 20 % opacity, lit in full), idle text and lit text.
const COLOR_TABLE = [
  { color: 'emerald', base: 'oklch(69.6% .17 162.48)', idleText: 'oklch(76.5% .177 163.223)', activeText: 'black' },
  { color: 'cyan', base: 'oklch(71.5% .143 215.221)', idleText: 'oklch(78.9% .154 211.53)', activeText: 'black' },
  { color: 'amber', base: 'oklch(76.9% .188 70.08)', idleText: 'oklch(82.8% .189 84.429)', activeText: 'black' },
  { color: 'rose', base: 'oklch(64.5% .246 16.439)', idleText: 'oklch(71.2% .194 13.428)', activeText: 'white' },
  { color: 'purple', base: 'oklch(62.7% .265 303.9)', idleText: 'oklch(71.4% .203 305.504)', activeText: 'white' },
].map((row) => ({ ...row, idleBackground: [row.base, 0.2], activeBackground: [row.base, 1] }));
const NEUTRAL = {
  idleBackground: ['oklch(27.4% .006 286.033)', 1],
  idleText: 'oklch(87.1% .006 286.286)',
  activeBackground: ['oklch(92% .004 286.32)', 1],
  activeText: 'black',
};
COLOR_TABLE.push({ color: 'zinc', ...NEUTRAL }, { color: 'teal', ...NEUTRAL });

const toOklab = converter('oklab');

function assertColour(actual, [expected, alpha], what) {
  const a = toOklab(parse(actual));
  const e = toOklab(parse(expected));
  assert.ok(a, `${what}: cannot read the colour ${actual}`);
  const close = ['l', 'a', 'b'].every((channel) => Math.abs(a[channel] - e[channel]) < 0.003);
  const actualAlpha = a.alpha ?? 1;
  assert.ok(close && Math.abs(actualAlpha - alpha) < 0.01, `${what}: ${actual} is not ${expected} at ${alpha * 100} %`);
}

function loopingScene(id) {
  return { id, name: id, type: 'scene', cues: [], isLooping: true };
}

function button(id, extra) {
  return { id, type: 'button', x: 0, y: 0, width: 10, height: 10, ...extra };
}

const PLAYING = { name: 'Front of House', size: '16:9', isInitialized: true };

async function buttonLooks(page) {
  return page.$$eval('[data-testid="dashboard-content"] button', (buttons) =>
    buttons.map((element) => {
      const style = getComputedStyle(element);
      return {
        label: element.textContent,
        background: style.backgroundColor,
        text: style.color,
        outline: [style.outlineStyle, style.outlineWidth, style.outlineColor],
      };
    }),
  );
}

async function litLabels(page) {
  return page.$$eval('button[data-active="true"]', (buttons) => buttons.map((element) => element.textContent));
}

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

describe('dashboard buttons', () => {
  it('take the colours of their "color", idle and lit, with the outline when lit', async () => {
    const show = {
      config: PLAYING,
      lists: [{ id: 'list', nodes: COLOR_TABLE.map((row) => loopingScene(`scene-${row.color}`)) }],
      widgets: COLOR_TABLE.map((row, index) =>
        button(row.color, {
          x: 2 + index * 14,
          y: 40,
          width: 12,
          height: 20,
          label: row.color,
          color: row.color,
          linkedNodeId: `scene-${row.color}`,
        }),
      ),
    };
    const { page, pageErrors } = await openPage(browser.context, PAGE, { show });
    await page.getByRole('button', { name: 'teal' }).waitFor();
    await settle(page);
    await saveScreenshot(page, 'dashboard-colours-idle');
    const idle = await buttonLooks(page);
    COLOR_TABLE.forEach((row, index) => {
      const look = idle[index];
      assertColour(look.background, row.idleBackground, `${row.color} idle background`);
      assertColour(look.text, [row.idleText, 1], `${row.color} idle text`);
      assert.equal(look.outline[0], 'none', `${row.color} idle outline`);
    });

    for (const row of COLOR_TABLE) await page.getByRole('button', { name: row.color }).click();
    await page.mouse.move(0, 0);
    await settle(page);
    await saveScreenshot(page, 'dashboard-colours-active');
    const lit = await buttonLooks(page);
    COLOR_TABLE.forEach((row, index) => {
      const look = lit[index];
      assertColour(look.background, row.activeBackground, `${row.color} lit background`);
      assertColour(look.text, [row.activeText, 1], `${row.color} lit text`);
      assert.deepEqual(look.outline.slice(0, 2), ['solid', '4px'], `${row.color} lit outline`);
      assertColour(look.outline[2], ['white', 0.5], `${row.color} lit outline colour`);
    });
    assert.deepEqual(pageErrors, []);
    await page.close();
  });

  it('stay visible past the right edge of the content box up to the edge of the stage', async () => {
    const show = { config: PLAYING, widgets: [button('wide', { x: 90, y: 10, width: 20, height: 20, label: 'Edge' })] };
    const { page } = await openPage(browser.context, PAGE, { show });
    const edge = page.getByRole('button', { name: 'Edge' });
    await edge.waitFor();
    await settle(page);
    await saveScreenshot(page, 'dashboard-edge-widget');
    const content = await page.getByTestId('dashboard-content').boundingBox();
    const box = await edge.boundingBox();
    assert.ok(Math.abs(box.width - content.width * 0.2) < 1, `width ${box.width} of ${content.width}`);
    assert.ok(box.x + box.width > content.x + content.width, 'reaches past the content box');
    const hitsButton = await page.evaluate(
      ([x, y]) => document.elementFromPoint(x, y)?.closest('button')?.textContent === 'Edge',
      [content.x + content.width + 20, box.y + box.height / 2],
    );
    assert.ok(hitsButton, 'the part outside the content box is drawn and can be pressed');
    await page.close();
  });
});

describe('the content box', () => {
  const cases = [
    { size: '16:9', viewport: { width: 1280, height: 800 }, expected: [1024, 576] },
    { size: '4:3', viewport: { width: 1280, height: 800 }, expected: [896, 672] },
    { size: '4:3', viewport: { width: 1280, height: 600 }, expected: [896, 600] },
    { size: '9:16', viewport: { width: 1280, height: 800 }, expected: [1280, 800] },
    { size: '21:9', viewport: { width: 1280, height: 800 }, expected: [1280, 720] },
  ];
  for (const { size, viewport, expected } of cases) {
    it(`for "${size}" in a ${viewport.width} by ${viewport.height} window is ${expected.join(' by ')}, centred on the stage`, async () => {
      const show = {
        config: { ...PLAYING, size },
        widgets: [button('half', { x: 50, y: 50, width: 50, height: 50, label: 'Half' })],
      };
      const { page } = await openPage(browser.context, PAGE, { show, viewport });
      await page.getByRole('button', { name: 'Half' }).waitFor();
      await settle(page);
      if (size === '9:16') await saveScreenshot(page, 'dashboard-portrait');
      const stage = await page.getByTestId('dashboard-stage').boundingBox();
      const content = await page.getByTestId('dashboard-content').boundingBox();
      const half = await page.getByRole('button', { name: 'Half' }).boundingBox();
      assert.deepEqual([stage.width, stage.height], [viewport.width, viewport.height]);
      assert.deepEqual([Math.round(content.width), Math.round(content.height)], expected);
      assert.ok(Math.abs(content.x + content.width / 2 - viewport.width / 2) < 1, 'centred across');
      assert.ok(Math.abs(content.y + content.height / 2 - viewport.height / 2) < 1, 'centred down');
      assert.ok(Math.abs(half.x - (content.x + content.width / 2)) < 1, 'buttons placed in percent of the box');
      await page.close();
    });
  }
});

it('starts the linked scene on a remote press and ignores ids that start nothing', async () => {
  const show = {
    config: PLAYING,
    lists: [{ id: 'list', nodes: [{ id: 'short', name: 'Short', type: 'scene', cues: [] }] }],
    widgets: [
      button('linked', { label: 'Linked', linkedNodeId: 'short' }),
      button('unlinked', { x: 20, label: 'Unlinked' }),
    ],
  };
  const { page, pageErrors } = await openPage(browser.context, PAGE, { show });
  await page.getByRole('button', { name: 'Linked', exact: true }).waitFor();
  const remotePress = (buttonId) =>
    page.evaluate((id) => {
      window.dispatchEvent(new CustomEvent('pelmoran:remote_button_click', { detail: { buttonId: id } }));
    }, buttonId);

  for (const ignored of ['unlinked', 'nobody']) await remotePress(ignored);
  assert.deepEqual(await litLabels(page), []);

  await remotePress('linked');
  await page.waitForSelector('button[data-active="true"]');
  assert.deepEqual(await litLabels(page), ['Linked']);
  // A scene without cues lasts one second; the button goes dark when its run ends.
  await page.waitForSelector('button[data-active="true"]', { state: 'detached', timeout: 3000 });
  assert.deepEqual(pageErrors, []);
  await page.close();
});
