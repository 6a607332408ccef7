// The version of this client. The server's "webClientVersion" setting names the version that
// browsers must run; scripts/run and the package's install step read it from here.
export const clientVersion = '1.0.0';
