// Start of the client: the version check first, then the login form or, with a token of this
// tab's session, the tasks.

import * as api from './api.js';
import { ApiError } from './api.js';
import { byId, show } from './dom.js';
import * as session from './session.js';
import { TaskTable } from './tasks.js';
import { clientVersion } from './version.js';

const views = {
  starting: byId('starting'),
  login: byId('login-view'),
  tasks: byId('tasks-view'),
};

const table = new TaskTable(byId('tasks-table'), byId('tasks-caption'), {
  token: () => session.token(),
  unauthorized: (message) => loggedOut(message),
});

function showView(name) {
  for (const [key, view] of Object.entries(views))
    show(view, key === name);
  const loggedIn = name === 'tasks';
  show(byId('logout'), loggedIn);
  byId('who').textContent = loggedIn ? session.userName() : '';
}

function showLogin(reason = '') {
  const note = byId('login-reason');
  note.textContent = reason;
  show(note, reason !== '');
  byId('login-error').textContent = '';
  byId('login-password').value = '';
  showView('login');
  byId('login-user').focus();
}

// The server refused the token (expired, signed by another server, or none): back to the
// login form. The table stays as it is, unsaved edits included, for after the next login.
function loggedOut(message) {
  session.end();
  showLogin(`Your session has ended (${message}). Please log in again.`);
}

async function loadProject(projectId) {
  const error = byId('project-error');
  const summary = byId('project-summary');
  error.textContent = '';
  byId('project-id').removeAttribute('aria-invalid');
  if (table.dirty && !window.confirm('The table has unsaved changes, which loading a project discards. Load it anyway?'))
    return;
  if (projectId === '') {
    error.textContent = 'Enter a project.';
    byId('project-id').setAttribute('aria-invalid', 'true');
    byId('project-id').focus();
    return;
  }
  summary.textContent = `Loading project ${projectId}…`;
  try {
    const list = await api.getProjectTasks(session.token(), projectId);
    session.setProject(projectId);
    table.show(projectId, list);
    const items = table.rows.length;
    summary.textContent = items === 0
      ? `Project ${projectId} has no tasks.`
      : `Project ${projectId}: ${list.count} ${list.count === 1 ? 'task' : 'tasks'}, ${items} ${items === 1 ? 'item' : 'items'}.`;
  } catch (failure) {
    summary.textContent = '';
    if (failure instanceof ApiError && failure.status === 401) {
      loggedOut(failure.message);
      return;
    }
    error.textContent = failure.message;
    byId('project-id').setAttribute('aria-invalid', 'true');
  }
}

function showTasks() {
  showView('tasks');
  const projectId = session.project();
  const field = byId('project-id');
  if (field.value === '')
    field.value = projectId;
  field.focus();
  // After a login that ended a session, the table and its unsaved edits are still there.
  if (table.dirty) {
    byId('project-summary').textContent = 'Your unsaved changes are kept: save them now.';
    return;
  }
  if (projectId !== '')
    loadProject(projectId);
}

byId('login-form').addEventListener('submit', async (event) => {
  event.preventDefault();
  const user = byId('login-user');
  const password = byId('login-password');
  const error = byId('login-error');
  const button = event.submitter ?? byId('login-form').querySelector('button');
  error.textContent = '';
  if (user.value === '') {
    error.textContent = 'Enter your user name.';
    user.focus();
    return;
  }
  button.disabled = true;
  try {
    session.setToken(await api.login(user.value, password.value));
    password.value = '';
    showTasks();
  } catch (failure) {
    // Refusals are shown as the server words them.
    error.textContent = failure.message;
    password.select();
  } finally {
    button.disabled = false;
  }
});

byId('project-form').addEventListener('submit', (event) => {
  event.preventDefault();
  loadProject(byId('project-id').value.trim());
});

byId('logout').addEventListener('click', () => {
  session.end();
  table.clear();
  byId('project-summary').textContent = '';
  showLogin();
});

window.addEventListener('beforeunload', (event) => {
  if (table.dirty)
    event.preventDefault();
});

// A plain reload may take the old files from the browser's cache again: fetch each file this
// page loaded anew first, so that the reload runs the server's current client.
async function reloadClient() {
  const here = new URL('..', import.meta.url).href;
  const files = performance.getEntriesByType('resource').map((entry) => entry.name)
    .filter((name) => name.startsWith(here));
  files.push(location.href);
  await Promise.allSettled(files.map((file) => fetch(file, { cache: 'reload' })));
  location.reload();
}

byId('reload').addEventListener('click', reloadClient);

function showVersionNotice(message, canReload) {
  byId('version-message').textContent = message;
  show(byId('reload'), canReload);
  show(byId('version-notice'), true);
  if (canReload)
    byId('reload').focus();
}

async function start() {
  let verdict;
  try {
    verdict = await api.verifyVersion(clientVersion);
  } catch (failure) {
    showVersionNotice(`The client version could not be checked: ${failure.message}`, false);
  }
  if (verdict?.error) {
    // A server that names a version this client is not needs the page of that version; one
    // that names none cannot tell, so the client goes on.
    const mismatch = (verdict.webClientVersion ?? '') !== '';
    showVersionNotice(verdict.error, mismatch);
    if (mismatch) {
      show(views.starting, false);
      return;
    }
  }
  if (session.token())
    showTasks();
  else
    showLogin();
}

start();
