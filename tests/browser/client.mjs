// The browser client in Chromium, against the program that BrowserTest.cpp starts on its own
// database (db/demo.sql and the rows that the test adds).
//   node client.mjs SCENARIO...
// OW_BASE_URL: the program's url; OW_JWT_SECRET: its token secret; OW_SETTINGS_FILE: its
// OrdanawebServer.ini; OW_WEB_CLIENT_VERSION: the client's version;
// OW_SCREENSHOT_DIR: where to keep pictures for the documentation (optional).

import { createHmac, randomUUID } from 'node:crypto';
import { readFile, rename, writeFile } from 'node:fs/promises';
import path from 'node:path';

import { check, eventually, run, same } from './browser.mjs';

const baseUrl = process.env.OW_BASE_URL;
const appUrl = new URL('app/', baseUrl).href;

function token(secret, claims) {
  const part = (value) => Buffer.from(JSON.stringify(value)).toString('base64url');
  const input = `${part({ typ: 'JWT', alg: 'HS256' })}.${part(claims)}`;
  return `${input}.${createHmac('sha256', secret).update(input).digest('base64url')}`;
}

function claims(expiresIn) {
  const now = Math.floor(Date.now() / 1000);
  return { jti: randomUUID(), iat: now, exp: now + expiresIn, user_name: 'demo', user_fullname: 'Demo User' };
}

async function visible(page, selector) {
  return page.locator(selector).isVisible();
}

async function open(page) {
  await page.goto(appUrl);
  await eventually('the login form', () => visible(page, '#login-view'));
}

// Logs in with the keyboard alone, as a person without a mouse would.
async function logIn(page, user = 'demo', password = 'demo') {
  await page.getByLabel('User name').fill(user);
  await page.getByLabel('Password').fill(password);
  await page.getByLabel('Password').press('Enter');
}

async function showProject(page, projectId) {
  await eventually('the tasks view', () => visible(page, '#tasks-view'));
  const field = page.getByLabel('Project');
  await field.fill(projectId);
  await field.press('Enter');
  await eventually(`project ${projectId}`,
    async () => (await page.locator('#project-summary').textContent()).startsWith(`Project ${projectId}`));
}

// An item's field by its label, as a screen reader names it.
function field(page, label, itemId) {
  return page.getByLabel(`${label}, item ${itemId}`, { exact: true });
}

function rowStatus(page, itemId) {
  return page.locator('tr.item', { has: page.getByRole('rowheader', { name: itemId, exact: true }) })
    .locator('.row-status');
}

async function screenshot(page, name) {
  const folder = process.env.OW_SCREENSHOT_DIR;
  if (!folder)
    return;
  // Wide enough for the whole table.
  const size = page.viewportSize();
  await page.setViewportSize({ width: 1780, height: 760 });
  await page.screenshot({ path: path.join(folder, name) });
  await page.setViewportSize(size);
}

const scenarios = {
  // Log in, read a demo project, edit a row with the keyboard, save it, reload: the saved values.
  async editSave(page) {
    await open(page);
    await logIn(page);
    await showProject(page, 'P1');

    const groups = await page.locator('#tasks-table tbody').evaluateAll((bodies) => bodies.map((body) =>
      [body.querySelector('.task-head').textContent,
       ...[...body.querySelectorAll('tr.item > th')].map((th) => th.textContent)]));
    same(groups, [['Task T1 (2 items)', 'I1', 'I2'], ['Task T2 (1 item)', 'I3'], ['Task T4 (3 items)', 'I5', 'I6', 'I7']],
      'tasks and their items');
    same(await field(page, 'Application', 'I1').inputValue(), 'Web client', 'application of I1');
    same(await field(page, 'Task date', 'I1').inputValue(), '2024-03-05', 'task date of I1');
    // Sent as a day count, shown as the day.
    same(await field(page, 'Status date', 'I2').inputValue(), '2024-03-12', 'status date of I2');
    same(await field(page, 'Status date', 'I1').inputValue(), '', 'status date of I1 (none)');
    // Sent as day zero, which stands for none.
    same(await field(page, 'Task date', 'I7').inputValue(), '', 'task date of I7 (none)');
    await screenshot(page, 'client-tasks.png');

    await field(page, 'Notes', 'I1').fill('Checked in the browser test.');
    await field(page, 'Status', 'I1').fill('Fixed');
    const statusDate = field(page, 'Status date', 'I1');
    await statusDate.fill('2024-05-01');
    check(await page.locator('tr.item.dirty').count() === 1, 'the edited row is marked as changed');
    await statusDate.press('Enter');
    await eventually('the row saved', async () => (await rowStatus(page, 'I1').textContent()) === 'Saved.');

    await page.reload();
    await eventually('the project again after the reload',
      async () => (await field(page, 'Status date', 'I1').inputValue()) === '2024-05-01');
    same(await field(page, 'Status', 'I1').inputValue(), 'Fixed', 'status after the reload');
    same(await field(page, 'Notes', 'I1').inputValue(), 'Checked in the browser test.', 'notes after the reload');
    same(await field(page, 'Notes', 'I2').inputValue(), 'Checked on two browsers.', 'the other row');
  },

  // Each refusal of the login, worded as the server words it.
  async refusals(page) {
    await open(page);
    for (const [user, password, message] of [
      ['demo', 'wrong', 'Invalid username or password'],
      ['nobody', 'demo', 'User does not exist!'],
      ['locked', 'demo', 'User not active!'],
    ]) {
      await logIn(page, user, password);
      await eventually(`the refusal of ${user}`,
        async () => (await page.locator('#login-error').textContent()) === message);
      check(await visible(page, '#login-view'), `still the login form after ${user}`);
      check(!(await visible(page, '#tasks-view')), `no tasks for ${user}`);
    }
    check(await page.evaluate(() => sessionStorage.length === 0 && document.cookie === ''), 'no token kept');
    await logIn(page);
    await eventually('the tasks view', () => visible(page, '#tasks-view'));
    check(await page.evaluate(() => sessionStorage.getItem('ordanaweb.token')?.split('.').length === 3),
      'the token in session storage');
    check(!page.url().includes('eyJ'), 'no token in the URL');
  },

  // A token that the server refuses sends the user back to the login form, with the edits kept.
  async refusedToken(page) {
    await open(page);
    await logIn(page);
    await showProject(page, 'P1');
    for (const [kind, refused] of [
      ['expired', token(process.env.OW_JWT_SECRET, claims(-60))],
      ['foreign', token('a secret of another server, 0123456789', claims(3600))],
    ]) {
      await field(page, 'Notes', 'I3').fill(`Typed before the ${kind} token.`);
      await page.evaluate((value) => sessionStorage.setItem('ordanaweb.token', value), refused);
      await page.getByRole('button', { name: 'Save item I3' }).click();
      await eventually(`the login form after the ${kind} token`, () => visible(page, '#login-view'));
      check(await visible(page, '#login-reason'), `the reason after the ${kind} token`);
      check(await page.evaluate(() => sessionStorage.getItem('ordanaweb.token') === null),
        `the ${kind} token forgotten`);
      await logIn(page);
      await eventually('the tasks view again', () => visible(page, '#tasks-view'));
      same(await field(page, 'Notes', 'I3').inputValue(), `Typed before the ${kind} token.`, 'the edit kept');
      await page.getByRole('button', { name: 'Save item I3' }).click();
      await eventually('the row saved', async () => (await rowStatus(page, 'I3').textContent()) === 'Saved.');
    }
    // At the start of a page too: the stored token is tried with the stored project.
    await page.evaluate((value) => sessionStorage.setItem('ordanaweb.token', value),
      token('a secret of another server, 0123456789', claims(3600)));
    await page.reload();
    await eventually('the login form after a reload with a foreign token', () => visible(page, '#login-view'));
  },

  // A server error is shown at the row, and the edits stay for another try; a date that is none
  // is shown at its field and not sent.
  async saveErrors(page) {
    await open(page);
    await logIn(page);
    await showProject(page, 'P1');

    const statusDate = field(page, 'Status date', 'I3');
    await statusDate.fill('2024-02-30');
    await page.getByRole('button', { name: 'Save item I3' }).click();
    await eventually('the date refused', async () => (await rowStatus(page, 'I3').textContent()) === 'Not saved: a date is not valid.');
    check((await statusDate.getAttribute('aria-invalid')) === 'true', 'the date field marked');
    check((await page.locator(`#${await statusDate.getAttribute('id')}-error`).textContent()).includes('YYYY-MM-DD'),
      'the hint beside the date field');
    check(await statusDate.evaluate((element) => element === document.activeElement), 'the date field focused');
    await statusDate.fill('');

    // Longer than the column takes: the database refuses it.
    const version = field(page, 'Version', 'I3');
    await version.fill('9'.repeat(60));
    await field(page, 'Notes', 'I3').fill('Kept through a failed save.');
    await page.getByRole('button', { name: 'Save item I3' }).click();
    const failed = await eventually('the server error shown',
      async () => { const text = await rowStatus(page, 'I3').textContent(); return text.startsWith('Not saved: ') && text; });
    check(failed.length > 'Not saved: '.length + 10, `the server's message shown: ${failed}`);
    same(await version.inputValue(), '9'.repeat(60), 'the refused value kept');
    same(await field(page, 'Notes', 'I3').inputValue(), 'Kept through a failed save.', 'the other edit kept');
    check(await visible(page, '#tasks-view'), 'still the tasks');

    await version.fill('1.0.2');
    await version.press('Enter');
    await eventually('the row saved', async () => (await rowStatus(page, 'I3').textContent()) === 'Saved.');
  },

  // A client of another version than the server names is told so and offered a reload, which
  // goes on once the server names this client's version.
  async versionMismatch(page) {
    await page.goto(appUrl);
    await eventually('the version notice', () => visible(page, '#version-notice'));
    same(await page.locator('#version-message').textContent(),
      'Your browser is running an old version of the app.\r\nPlease click below to reload.', 'the server\'s message');
    check(!(await visible(page, '#login-view')), 'no login form for another version');
    const reload = page.getByRole('button', { name: 'Reload' });
    check(await reload.evaluate((element) => element === document.activeElement), 'the reload button focused');

    const file = process.env.OW_SETTINGS_FILE;
    const settings = await readFile(file, 'utf8');
    const clientVersion = process.env.OW_WEB_CLIENT_VERSION;
    // Replaced whole, as the server reads the file at every call.
    await writeFile(`${file}.new`, settings.replace(/^webClientVersion=.*$/m, `webClientVersion=${clientVersion}`));
    await rename(`${file}.new`, file);
    await reload.click();
    await eventually('the login form after the reload', () => visible(page, '#login-view'));
    check(!(await visible(page, '#version-notice')), 'no notice after the reload');
  },

  // A server that names no client version cannot tell: its message, and the client goes on.
  async versionNotConfigured(page) {
    await page.goto(appUrl);
    await eventually('the version notice', () => visible(page, '#version-notice'));
    same(await page.locator('#version-message').textContent(), 'webClientVersion is not configured.', 'the message');
    check(!(await visible(page, '#reload')), 'no reload button');
    await eventually('the login form', () => visible(page, '#login-view'));
  },

  // Texts holding markup are shown as written; none of it becomes an element or runs.
  async markupAsText(page) {
    await open(page);
    await logIn(page);
    await showProject(page, 'PX');
    same(await page.locator('.task-head th').first().textContent(), 'Task <b>T (1 item)', 'the task head');
    same(await page.locator('tr.item > th').first().textContent(), '<i>1', 'the item head');
    same(await field(page, 'Issue', '<i>1').inputValue(), '<img src=x onerror="window.owInjected=1"><b>bold</b>',
      'the issue');
    same(await field(page, 'Application', '<i>1').inputValue(), '<script>window.owInjected=2</script>',
      'the application');
    same(await page.locator('#tasks-table b, #tasks-table i, #tasks-table img, #tasks-table script').count(), 0,
      'elements made of the texts');
    same(await page.evaluate(() => window.owInjected), undefined, 'script run from a text');
  },
};

await run(scenarios);
