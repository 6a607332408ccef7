// The login token lives in session storage only: it ends with the tab, and it never travels
// by itself, as a cookie would, or shows in a URL or a browser's history.

const tokenKey = 'ordanaweb.token';
const projectKey = 'ordanaweb.project';

export function token() {
  return sessionStorage.getItem(tokenKey);
}

export function setToken(value) {
  sessionStorage.setItem(tokenKey, value);
}

export function project() {
  return sessionStorage.getItem(projectKey) ?? '';
}

export function setProject(value) {
  sessionStorage.setItem(projectKey, value);
}

export function end() {
  sessionStorage.removeItem(tokenKey);
}

// The name to greet, from the token's claims; the server checks the token, this only reads it.
export function userName() {
  try {
    const claims = token()?.split('.')[1];
    if (!claims)
      return '';
    const json = atob(claims.replace(/-/g, '+').replace(/_/g, '/'));
    const bytes = Uint8Array.from(json, (c) => c.charCodeAt(0));
    const parsed = JSON.parse(new TextDecoder().decode(bytes));
    return String(parsed.user_fullname || parsed.user_name || '');
  } catch {
    return '';
  }
}
