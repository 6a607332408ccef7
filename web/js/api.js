// Calls of the auth and task services, which sit beside this client below one base URL
// ("…/app/js/api.js" is two folders below it).

const baseUrl = new URL('../../', import.meta.url);

export class ApiError extends Error {
  constructor(status, message) {
    super(message);
    this.name = 'ApiError';
    this.status = status;  // 0 when no answer came
  }
}

// The service's own error body is {"error": {"code", "message"}}; the token check answers
// plain text.
function errorMessage(response, text) {
  try {
    const message = JSON.parse(text)?.error?.message;
    if (typeof message === 'string' && message !== '')
      return message;
  } catch {
    // not JSON: the text itself
  }
  return text.trim() || `${response.status} ${response.statusText}`.trim();
}

async function call(path, { method = 'GET', token, body } = {}) {
  const headers = { Accept: 'application/json' };
  if (token)
    headers.Authorization = `Bearer ${token}`;
  if (body !== undefined)
    headers['Content-Type'] = 'application/json';
  let response;
  let text;
  try {
    response = await fetch(new URL(path, baseUrl), {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
      cache: 'no-store',
      credentials: 'omit',
    });
    text = await response.text();
  } catch (error) {
    throw new ApiError(0, `The server cannot be reached (${error.message}).`);
  }
  if (!response.ok)
    throw new ApiError(response.status, errorMessage(response, text));
  try {
    return JSON.parse(text);
  } catch {
    throw new ApiError(response.status, 'The server sent an answer that is not JSON.');
  }
}

export async function login(user, password) {
  const answer = await call('auth/AuthService/Login', { method: 'POST', body: { user, password } });
  return answer.value;
}

export function verifyVersion(clientVersion) {
  return call('auth/AuthService/VerifyVersion', { method: 'POST', body: { ClientVersion: clientVersion } });
}

export function getProjectTasks(token, projectId) {
  return call(`api/ApiService/GetProjectTasks?projectId=${encodeURIComponent(projectId)}`, { token });
}

export async function saveTaskRow(token, row) {
  const answer = await call('api/ApiService/SaveTaskRow', { method: 'POST', token, body: row });
  return answer.value === true;
}
