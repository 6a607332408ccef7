// Usage: node verify.mjs <token>   (the secret in the environment variable OW_JWT_SECRET)
// Verifies an HS256 token and prints {"header": ..., "payload": ...} as JSON, or
// "invalid: <reason>" with exit status 1.
import { jwtVerify } from 'jose';

const [token] = process.argv.slice(2);
const secret = new TextEncoder().encode(process.env.OW_JWT_SECRET ?? '');
try {
  const { payload, protectedHeader } = await jwtVerify(token, secret, { algorithms: ['HS256'] });
  console.log(JSON.stringify({ header: protectedHeader, payload }));
} catch (error) {
  console.log(`invalid: ${error.code ?? ''} ${error.message}`);
  process.exit(1);
}
