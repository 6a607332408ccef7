// Both Swagger UI pages in Chromium, against the program that BrowserTest.cpp starts. The page
// loads its script and style sheet from a content network, which this machine cannot reach: the
// test answers those requests from npm's swagger-ui-dist of the version that the page names, so
// the page's integrity hashes are checked against that package's files.
//   node swagger.mjs SCENARIO...
// OW_BASE_URL: the program's url; OW_SCREENSHOT_DIR: where to keep a picture (optional).

import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import path from 'node:path';

import { check, eventually, run, same } from './browser.mjs';

const baseUrl = process.env.OW_BASE_URL;
const require = createRequire(import.meta.url);
const distFolder = path.dirname(require.resolve('swagger-ui-dist/package.json'));
const distVersion = require('swagger-ui-dist/package.json').version;
const cdnPath = /^\/npm\/swagger-ui-dist@([^/]+)\/([^/?#]+)$/;
const types = { '.js': 'application/javascript', '.css': 'text/css', '.map': 'application/json' };

// Loopback goes through; the content network's files come from the package; nothing else leaves.
async function routeRequests(context, console) {
  await context.route('**/*', async (route) => {
    const url = new URL(route.request().url());
    if (url.hostname === 'localhost' || url.hostname === '127.0.0.1')
      return route.continue();
    const parts = url.hostname === 'cdn.jsdelivr.net' && cdnPath.exec(url.pathname);
    if (!parts) {
      console.push(`[blocked] ${url.href}`);
      return route.abort('blockedbyclient');
    }
    const [, version, file] = parts;
    if (version !== distVersion) {
      console.push(`[cdn] the page names swagger-ui-dist ${version}, the tests have ${distVersion}`);
      return route.fulfill({ status: 404 });
    }
    const body = await readFile(path.join(distFolder, file));
    return route.fulfill({
      status: 200,
      body,
      // As the content network sends them: the page asks for them across origins.
      headers: { 'Content-Type': types[path.extname(file)] ?? 'application/octet-stream', 'Access-Control-Allow-Origin': '*' },
    });
  });
}

async function login() {
  const response = await fetch(new URL('auth/AuthService/Login', baseUrl), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ user: 'demo', password: 'demo' }),
  });
  check(response.ok, `login: ${response.status}`);
  return (await response.json()).value;
}

async function openPage(page, context, console, service, operations) {
  await routeRequests(context, console);
  await page.goto(new URL(`${service}/swaggerui`, baseUrl).href);
  const summaries = page.locator('.opblock .opblock-summary-path');
  await eventually('the operations', async () => (await summaries.count()) === operations.length);
  same((await summaries.allTextContents()).map((text) => text.replace(/\u200b/g, '')).sort(),
    [...operations].sort(), 'the operations');
  check(await page.locator('input.operation-filter-input').isVisible(), 'the filter box');
  check(!console.some((line) => line.startsWith('[cdn]')), 'the content network\'s files of the named version');
}

// Expands AOperation, fills its parameters through AFill and runs it; the answer's status.
async function tryItOut(page, operation, fill) {
  const block = page.locator('.opblock', { has: page.locator('.opblock-summary-path', { hasText: operation }) });
  await block.locator('.opblock-summary').click();
  const tryButton = block.locator('button.try-out__btn');
  if (await tryButton.isVisible() && (await tryButton.textContent()).trim() === 'Try it out')
    await tryButton.click();
  await fill(block);
  await block.locator('button.execute').click();
  const status = block.locator('.live-responses-table .response .response-col_status');
  return eventually(`the answer of ${operation}`, async () => (await status.first().textContent())?.trim());
}

const scenarios = {
  async auth(page, context, console) {
    await openPage(page, context, console, 'auth', ['/AuthService/Login', '/AuthService/VerifyVersion']);
    const status = await tryItOut(page, '/AuthService/Login', async (block) => {
      await block.locator('textarea.body-param__text').fill('{"user": "demo", "password": "demo"}');
    });
    same(status, '200', 'the status of Login');
  },

  async api(page, context, console) {
    await openPage(page, context, console, 'api', ['/ApiService/GetProjectTasks', '/ApiService/SaveTaskRow']);
    const token = await login();
    await page.locator('button.authorize').first().click();
    const dialog = page.locator('.modal-ux');
    await dialog.locator('input[type=text]').fill(`Bearer ${token}`);
    await dialog.getByRole('button', { name: 'Authorize', exact: true }).click();
    await dialog.getByRole('button', { name: 'Close' }).click();
    const status = await tryItOut(page, '/ApiService/GetProjectTasks', async (block) => {
      await block.locator('tr[data-param-name="projectId"] input').fill('P1');
    });
    same(status, '200', 'the status of GetProjectTasks');
    const body = await page.locator('.live-responses-table .response-col_description pre').first().textContent();
    check(body.includes('"taskItemId": "I1"'), 'the project\'s rows in the answer');
    const folder = process.env.OW_SCREENSHOT_DIR;
    if (folder) {
      await page.locator('.opblock', { has: page.locator('.opblock-summary-path', { hasText: '/ApiService/GetProjectTasks' }) })
        .scrollIntoViewIfNeeded();
      await page.screenshot({ path: path.join(folder, 'swaggerui-api.png') });
    }
  },
};

await run(scenarios);
