// Starts Debian's Chromium through playwright-core for one scenario, and keeps what a failure
// needs to be understood: a screenshot and the page's console, under the build folder.

import { constants } from 'node:fs';
import { access, mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';

let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch {
  fail('playwright-core is missing: run scripts/install-node-tools');
}

export function fail(message) {
  console.error(message);
  process.exit(2);
}

async function executable(name) {
  for (const folder of (process.env.PATH ?? '').split(':')) {
    if (folder === '')
      continue;
    const candidate = path.join(folder, name);
    try {
      await access(candidate, constants.X_OK);
      return candidate;
    } catch {
      // not here
    }
  }
  return null;
}

export async function chromiumPath() {
  const named = process.env.OW_CHROMIUM;
  if (named)
    return named;
  const found = await executable('chromium');
  if (!found)
    fail('chromium is not on PATH: scripts/install-deps installs it (or name it in OW_CHROMIUM)');
  return found;
}

// Waits until ACheck returns a value other than undefined or false; it may throw meanwhile.
// The last failure is reported when the deadline passes.
export async function eventually(what, check, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      const result = await check();
      if (result !== undefined && result !== false)
        return result;
      last = undefined;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline)
      throw new Error(`${what}: not so after ${timeoutMs} ms${last ? ` (${last.message})` : ''}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

export function check(condition, message) {
  if (!condition)
    throw new Error(message);
}

export function same(actual, expected, what) {
  if (JSON.stringify(actual) !== JSON.stringify(expected))
    throw new Error(`${what}: ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`);
}

// Runs AScenarios[name](page, context) in a fresh browser for each name given on the command
// line (all of them without any), and exits non-zero when one fails.
export async function run(scenarios) {
  const names = process.argv.slice(2);
  for (const name of names) {
    if (!(name in scenarios))
      fail(`unknown scenario "${name}"; known: ${Object.keys(scenarios).join(', ')}`);
  }
  const artifacts = process.env.OW_ARTIFACT_DIR;
  const browser = await chromium.launch({
    executablePath: await chromiumPath(),
    headless: true,
    // Nothing of the browser's own may reach out: this machine has loopback traffic only.
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
  let failed = 0;
  try {
    for (const name of names.length ? names : Object.keys(scenarios)) {
      // A context of its own is a fresh profile: no storage, cookies or cache of another scenario.
      const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
      context.setDefaultTimeout(20000);
      const page = await context.newPage();
      const console = [];
      page.on('console', (message) => console.push(`[${message.type()}] ${message.text()}`));
      page.on('pageerror', (error) => console.push(`[pageerror] ${error.message}`));
      page.on('requestfailed', (request) => console.push(`[requestfailed] ${request.url()} ${request.failure()?.errorText}`));
      try {
        await scenarios[name](page, context, console);
        process.stdout.write(`ok ${name}\n`);
      } catch (error) {
        failed++;
        process.stdout.write(`FAILED ${name}: ${error.stack ?? error}\n`);
        if (artifacts) {
          await mkdir(artifacts, { recursive: true });
          const base = path.join(artifacts, name);
          await page.screenshot({ path: `${base}.png`, fullPage: true }).catch(() => {});
          await writeFile(`${base}.console.txt`, `${console.join('\n')}\n`);
          process.stdout.write(`  screenshot and console log: ${base}.png, ${base}.console.txt\n`);
        }
        process.stdout.write(`  console:\n${console.map((line) => `    ${line}`).join('\n')}\n`);
      } finally {
        await context.close();
      }
    }
  } finally {
    await browser.close();
  }
  process.exit(failed ? 1 : 0);
}
