// What an operator does on the real window, as steps the tests share.
import { writeFileSync } from 'node:fs';
import { By, until } from 'selenium-webdriver';
import { ARTIFACTS, waitFor } from './program.js';

const RECENT_FILES_STORAGE_KEY = 'pelmoran_recent_files';

/** Puts `paths` in the recent list and starts the page again, so the welcome screen lists them. */
export async function seedRecentShows(driver, paths) {
  await driver.executeScript('localStorage.setItem(arguments[0], JSON.stringify(arguments[1]))', RECENT_FILES_STORAGE_KEY, paths);
  await driver.navigate().refresh();
  await waitFor(
    () => driver.executeScript('return document.documentElement.dataset.pageReady === "true"'),
    20000,
    'the page to be ready again',
  );
}

export function buttonWithText(driver, text, timeoutMs = 10000) {
  return driver.wait(until.elementLocated(By.xpath(`//button[normalize-space(.)=${JSON.stringify(text)}]`)), timeoutMs, `a "${text}" button`);
}

/**
 * The welcome screen's recent entry of `path`, scrolled into view: in a low window the list
 * scrolls inside its panel, and the operator scrolls to an entry before choosing it.
 */
export async function recentEntry(driver, path) {
  const entry = await driver.wait(until.elementLocated(By.css(`button[title=${JSON.stringify(path)}]`)), 10000, 'the recent entry');
  await driver.executeScript('arguments[0].scrollIntoView({ block: "nearest" })', entry);
  return entry;
}

/** Chooses the recent entry of `path` on the welcome screen; the patch setup opens. */
export async function openRecentShow(driver, path) {
  await (await recentEntry(driver, path)).click();
  await buttonWithText(driver, 'Confirm', 15000);
}

export async function confirmPatchSetup(driver) {
  await (await buttonWithText(driver, 'Confirm')).click();
  await waitForDashboard(driver);
}

export function waitForDashboard(driver) {
  return driver.wait(until.elementLocated(By.css('[data-testid="dashboard-content"]')), 10000, 'the dashboard');
}

/** The dashboard button labelled `label` (labels show upper-case, the text is as the show has it). */
export function dashboardButton(driver, label) {
  return driver.wait(
    until.elementLocated(By.xpath(`//*[@data-testid="dashboard-content"]//button[normalize-space(.)=${JSON.stringify(label)}]`)),
    10000,
    `the dashboard button ${label}`,
  );
}

export async function isActive(button) {
  return (await button.getAttribute('data-active')) === 'true';
}

/** Keeps a screenshot of the window as build/real-program/<name>.png. */
export async function keepScreenshot(driver, name) {
  writeFileSync(`${ARTIFACTS}/${name}.png`, Buffer.from(await driver.takeScreenshot(), 'base64'));
}

export { waitFor };
