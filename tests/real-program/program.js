// Starts the automation build of the program through WebKitWebDriver and gives the tests small
// helpers that call the page's bridge the way the page does.
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync, readlinkSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { Capabilities, until, WebDriver } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js';

export const BINARY = process.env.E2E_BINARY;
export const DATA_HOME = process.env.XDG_DATA_HOME;
export const APP_DATA = `${DATA_HOME}/com.pelmoran.play`;
export const ARTIFACTS = process.env.E2E_ARTIFACTS;

export async function startProgram(binary = BINARY) {
  const capabilities = new Capabilities({
    browserName: 'pelmoran-play',
    'webkitgtk:browserOptions': { binary, args: ['--automation'] },
  });
  const driver = await WebDriver.createSession(new Executor(new HttpClient(process.env.E2E_DRIVER_URL)), capabilities);
  await waitForPage(driver);
  return driver;
}

/** Waits until the page (after a start or a reload) has said it is ready. */
export function waitForPage(driver) {
  return driver.wait(
    () => driver.executeScript('return document.documentElement.dataset.pageReady === "true"'),
    20000,
    'the page never said it was ready',
  );
}

/** Runs `command` through the page's bridge; resolves with {ok: value} or {error: text}. */
export function invoke(driver, command, args = {}) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__PELMORAN_BRIDGE__.invoke(arguments[0], arguments[1]).then(
       (value) => done({ ok: value === undefined ? null : value }),
       (error) => done({ error: String(error) }));`,
    command,
    args,
  );
}

/** Starts collecting the payloads of `event` in window.__e2eEvents[event]. */
export function collect(driver, event) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const name = arguments[0];
     (window.__e2eEvents ??= {})[name] = [];
     window.__PELMORAN_BRIDGE__.listen(name, (payload) => window.__e2eEvents[name].push(payload))
       .then(() => done(true), (error) => done(String(error)));`,
    event,
  );
}

export function collected(driver, event) {
  return driver.executeScript('return (window.__e2eEvents ?? {})[arguments[0]] ?? []', event);
}

export async function waitFor(predicate, timeoutMs = 5000, message = 'condition') {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await predicate();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${message}`);
    await sleep(50);
  }
}

/** Process ids of running copies of the automation build that use this run's data folder. */
export function programPids(binary = BINARY) {
  const pids = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) !== binary) continue;
      const env = readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0');
      if (env.includes(`XDG_DATA_HOME=${DATA_HOME}`)) pids.push(Number(entry));
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return pids;
}

/**
 * Starts the program once the copies that earlier tests started have ended, so that the one
 * process id left is this program's; gives its driver and that id.
 */
export async function startSoleProgram() {
  await waitFor(() => programPids().length === 0, 15000, 'the earlier tests\' programs to end');
  const driver = await startProgram();
  const [pid] = programPids();
  return { driver, pid };
}

// The page keeps the open show in its project store, a React context. The tests read it, and call
// its operations, where the page's own components do: on the context's provider in the committed
// fiber tree. The tree is entered at the root's current fiber, since a DOM node may still point at
// the other, stale copy of its fiber.
const PROJECT_STORE = `
  const container = document.getElementById('root');
  const key = container ? Object.keys(container).find((name) => name.startsWith('__reactContainer$')) : undefined;
  const pending = key ? [container[key].stateNode.current] : [];
  let store = null;
  while (pending.length > 0 && store === null) {
    const fiber = pending.pop();
    if (typeof fiber.memoizedProps?.value?.getFullProjectStr === 'function') store = fiber.memoizedProps.value;
    if (fiber.sibling) pending.push(fiber.sibling);
    if (fiber.child) pending.push(fiber.child);
  }
  if (store === null) throw new Error('the page holds no project store');`;

/** The project store's data members as the page rendered them last. */
export function projectState(driver) {
  return driver.executeScript(`${PROJECT_STORE}
    const { currentFile, recentFiles, isDirty, mediaLibrary } = store;
    return { currentFile, recentFiles, isDirty, mediaLibrary };`);
}

/** Calls one of the project store's operations; resolves with {ok: value} or {error: text}. */
export function callProject(driver, operation, ...args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     ${PROJECT_STORE}
     Promise.resolve(store[arguments[0]](...arguments[1])).then(
       (value) => done({ ok: value === undefined ? null : value }),
       (error) => done({ error: String(error) }));`,
    operation,
    args,
  );
}

/** Titles of the top-level windows on the display, as the window manager sees them. */
export function windowTitles() {
  return execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' })
    .split('\n')
    .map((line) => /"([^"]*)":/.exec(line)?.[1])
    .filter(Boolean);
}

/**
 * Waits for the button (or menu item) whose whole text is `text`, optionally inside what the
 * XPath `within` names, and gives it.
 */
export function buttonNamed(driver, text, within = '', timeoutMs = 10000) {
  const locator = { xpath: `${within}//button[normalize-space()=${JSON.stringify(text)}]` };
  return driver.wait(until.elementLocated(locator), timeoutMs, `no button "${text}"`);
}
