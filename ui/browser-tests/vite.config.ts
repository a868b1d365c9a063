// Builds the pages the browser tests drive: the real page (index.html) and every test page under
// browser-tests/harness/, into browser-tests/.build. Same plugins and settings as the page's own build.
import { readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { mergeConfig } from 'vite';
import pageConfig from '../vite.config.ts';

const uiDir = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const harnessDir = path.join(uiDir, 'browser-tests', 'harness');

const input = [
  path.join(uiDir, 'index.html'),
  ...readdirSync(harnessDir)
    .filter((name) => name.endsWith('.html'))
    .map((name) => path.join(harnessDir, name)),
];

export default mergeConfig(pageConfig, {
  root: uiDir,
  logLevel: 'warn',
  build: {
    outDir: path.join(uiDir, 'browser-tests', '.build'),
    emptyOutDir: true,
    rolldownOptions: { input },
  },
});
