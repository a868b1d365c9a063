// Shared pieces of the browser tests: Debian's chromium through playwright-core, a page with a
// fake native bridge, and the artifacts folder for screenshots. The runner (browser-tests/run.mjs) serves
// the built pages and passes their address in E2E_BASE_URL.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const ARTIFACTS_DIR = path.join(path.dirname(path.dirname(fileURLToPath(import.meta.url))), 'artifacts');

const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

function baseUrl() {
  const url = process.env.E2E_BASE_URL;
  if (!url) throw new Error('E2E_BASE_URL is not set: run the browser tests with "npm run test:browser"');
  return url;
}

/** Starts chromium with a fresh profile and any `args` added; `close` stops it and removes the profile. */
export async function launchBrowser({ args = [] } = {}) {
  const profileDir = mkdtempSync(path.join(os.tmpdir(), 'pelmoran-e2e-profile-'));
  const context = await chromium.launchPersistentContext(profileDir, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [...CHROMIUM_ARGS, ...args],
    viewport: { width: 1280, height: 720 },
  });
  return {
    context,
    close: async () => {
      await context.close();
      rmSync(profileDir, { recursive: true, force: true });
    },
  };
}

/**
 * Opens a built page (a path under the served folder, "browser-tests/harness/dashboard.html") with a fake
 * bridge that records every call in window.__E2E_CALLS__ and answers from `answers` (command to
 * value; null for the others). `show` is handed to the page as window.__E2E_SHOW__.
 * Script errors of the page are collected in `pageErrors`.
 */
export async function openPage(context, pagePath, { show = {}, answers = {}, viewport } = {}) {
  const page = await context.newPage();
  if (viewport) await page.setViewportSize(viewport);
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(error));
  await page.addInitScript(
    ({ show, answers }) => {
      window.__E2E_SHOW__ = show;
      window.__E2E_CALLS__ = [];
      window.__PELMORAN_BRIDGE__ = {
        invoke: async (command, args) => {
          window.__E2E_CALLS__.push({ command, args });
          return command in answers ? answers[command] : null;
        },
        listen: async () => () => {},
      };
    },
    { show, answers },
  );
  await page.goto(new URL(pagePath, baseUrl()).href);
  return { page, pageErrors };
}

/** Resolves when every CSS transition and animation of the page has finished. */
export async function settle(page) {
  await page.evaluate(() => Promise.all(document.getAnimations().map((animation) => animation.finished)));
}

export async function saveScreenshot(page, name) {
  mkdirSync(ARTIFACTS_DIR, { recursive: true });
  const file = path.join(ARTIFACTS_DIR, `${name}.png`);
  await page.screenshot({ path: file });
  return file;
}
