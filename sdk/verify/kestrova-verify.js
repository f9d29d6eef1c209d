// Server-side verification of Kestrova `secure_sign` signatures, for Node.
//
// The application signs five lines joined by line feeds: "KV-SB1", the
// timestamp in decimal, the nonce, the method in upper case and the path,
// with HMAC-SHA-256 under the key built into it, written as 64 lower-case
// hexadecimal digits. A verifier rebuilds that message from the request,
// compares signatures in constant time, checks that the timestamp is within
// a window around the server's clock, and asks the server's nonce store
// whether the nonce is new.
//
//   import { createVerifier, MemoryNonceStore } from './kestrova-verify.js';
//   const verifier = createVerifier({ key: keyHex, nonces: new MemoryNonceStore() });
//   const result = await verifier.verifyRequest(req);   // node:http request, headers X-Kestrova-*
//   const result = await verifier.verify({ method, path, ts, nonce, signature });   // any other
//   if (!result.ok) reply(401, result.reason);
//
// The path is the request's path as the client sent it, percent-encoded and
// without the query; verifyRequest takes it from the request line.

import { createHmac, timingSafeEqual } from 'node:crypto';

export const SIGNATURE_TAG = 'KV-SB1';

/** Why a request was refused; the first three are the application's own texts. */
export const REASONS = Object.freeze({
  invalidMethod: 'invalid method',
  invalidPath: 'invalid path',
  invalidNonce: 'invalid nonce',
  invalidTimestamp: 'invalid timestamp',
  malformedSignature: 'malformed signature',
  signatureMismatch: 'signature mismatch',
  outsideWindow: 'timestamp outside window',
  nonceUsed: 'nonce already used',
});

const MAX_TS = 18446744073709551615n;
const METHOD = /^[A-Za-z]{1,10}$/;
const NONCE = /^[0-9a-f]{8,64}$/;
const SIGNATURE = /^[0-9a-f]{64}$/;
const DECIMAL = /^(0|[1-9][0-9]*)$/;
// "?", "#", and the control characters U+0000-U+001F and U+007F-U+009F.
const PATH_REFUSED = /[?#\u0000-\u001f\u007f-\u009f]/;
const LONE_SURROGATE = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/;

/**
 * The timestamp as an unsigned 64-bit integer, or null. Accepts a
 * non-negative safe integer, a bigint, or decimal text without leading zeros.
 * @param {unknown} ts
 * @returns {bigint | null}
 */
export function parseTimestamp(ts) {
  let value;
  if (typeof ts === 'bigint') value = ts;
  else if (typeof ts === 'number' && Number.isSafeInteger(ts)) value = BigInt(ts);
  else if (typeof ts === 'string' && ts.length <= 20 && DECIMAL.test(ts)) value = BigInt(ts);
  else return null;
  return value >= 0n && value <= MAX_TS ? value : null;
}

/** @param {unknown} path */
function isValidPath(path) {
  return typeof path === 'string' && path.startsWith('/') && !LONE_SURROGATE.test(path) &&
    !PATH_REFUSED.test(path) && Buffer.byteLength(path, 'utf8') <= 2048;
}

/**
 * The first rule the request breaks, in the application's order (method,
 * path, nonce, then the timestamp), or null when it could have been signed.
 * @param {{ method: unknown, path: unknown, ts: unknown, nonce: unknown }} request
 * @returns {string | null}
 */
export function requestError(request) {
  const { method, path, ts, nonce } = request !== null && typeof request === 'object' ? request : {};
  if (typeof method !== 'string' || !METHOD.test(method)) return REASONS.invalidMethod;
  if (!isValidPath(path)) return REASONS.invalidPath;
  if (typeof nonce !== 'string' || !NONCE.test(nonce)) return REASONS.invalidNonce;
  if (parseTimestamp(ts) === null) return REASONS.invalidTimestamp;
  return null;
}

/** The headers verifyRequest reads by default (any names may be chosen). */
export const HEADERS = Object.freeze({ ts: 'x-kestrova-ts', nonce: 'x-kestrova-nonce', signature: 'x-kestrova-signature' });

const ABSOLUTE_FORM = /^[A-Za-z][A-Za-z0-9+.-]*:\/\/[^/?#]*/;
const UTF8 = new TextDecoder('utf-8', { fatal: true });

/**
 * The request's path as the client sent it: percent-encoded, without the
 * query. Reads the request line (`url` of a node:http request; Express's
 * `originalUrl`, which stays whole inside a mounted router), never a decoded
 * path. Null when the request has none or it is not UTF-8.
 * @param {{ url?: unknown, originalUrl?: unknown }} req
 * @returns {string | null}
 */
export function requestPath(req) {
  let raw = typeof req?.originalUrl === 'string' ? req.originalUrl : req?.url;
  if (typeof raw !== 'string' || raw === '') return null;
  if (!raw.startsWith('/')) {
    const found = ABSOLUTE_FORM.exec(raw); // a request to a proxy names scheme and host first
    if (found) raw = raw.slice(found[0].length) || '/';
  }
  const path = raw.split('?', 1)[0].split('#', 1)[0];
  // A lenient parser hands raw bytes over as Latin-1 text; the application signs UTF-8.
  if (!/[^\u0000-\u007f]/.test(path)) return path;
  if (/[^\u0000-\u00ff]/.test(path)) return path;
  try {
    return UTF8.decode(Buffer.from(path, 'latin1'));
  } catch {
    return null;
  }
}

/** @param {unknown} value */
function headerText(value) {
  return Array.isArray(value) ? value.join(', ') : value;
}

/**
 * The exact text the application signs. Throws on a request it would refuse.
 * @param {{ method: string, path: string, ts: number | bigint | string, nonce: string }} request
 */
export function canonicalMessage(request) {
  const refused = requestError(request);
  if (refused) throw new TypeError(refused);
  const ts = /** @type {bigint} */ (parseTimestamp(request.ts));
  return [SIGNATURE_TAG, ts.toString(10), request.nonce, request.method.toUpperCase(), request.path].join('\n');
}

/**
 * The signing key as 64 bytes: a Buffer or Uint8Array of 64 bytes, or the
 * same as 128 hexadecimal digits.
 * @param {string | Uint8Array} key
 */
function keyBytes(key) {
  let bytes;
  if (typeof key === 'string' && /^[0-9a-fA-F]{128}$/.test(key.trim())) bytes = Buffer.from(key.trim(), 'hex');
  else if (key instanceof Uint8Array) bytes = Buffer.from(key);
  if (!bytes || bytes.length !== 64) throw new TypeError('the signing key must be 64 bytes (128 hexadecimal digits)');
  return bytes;
}

/**
 * The signature the application gives this request under KEY.
 * @param {string | Uint8Array} key
 * @param {{ method: string, path: string, ts: number | bigint | string, nonce: string }} request
 */
export function computeSignature(key, request) {
  return createHmac('sha256', keyBytes(key)).update(canonicalMessage(request), 'utf8').digest('hex');
}

/**
 * @typedef {object} NonceStore
 * @property {(nonce: string, expiresAt: number) => boolean | Promise<boolean>} remember
 *   Records NONCE and answers true if it was not seen before, false if it was.
 *   It may be forgotten once the clock passes EXPIRES_AT (in the verifier's
 *   clock units), when its timestamp is outside the window anyway. Called
 *   only for requests whose signature and timestamp are good. A store shared
 *   by every server process is needed when there is more than one.
 */

/**
 * @param {{ key: string | Uint8Array, nonces: NonceStore, window?: number, now?: () => number | bigint }} options
 *   window: how far the timestamp may be from now(), in now()'s units
 *   (default 300, with now() in whole seconds since the epoch).
 */
export function createVerifier({ key, nonces, window = 300, now = () => Math.floor(Date.now() / 1000) }) {
  const secret = keyBytes(key);
  if (!nonces || typeof nonces.remember !== 'function') throw new TypeError('a nonce store is needed');
  if (!Number.isSafeInteger(window) || window < 0) throw new TypeError('window must be a non-negative integer');

  /**
   * @param {{ method: unknown, path: unknown, ts: unknown, nonce: unknown, signature: unknown }} request
   * @returns {Promise<{ ok: true } | { ok: false, reason: string }>}
   */
  async function verify(request) {
    const refused = requestError(request);
    if (refused) return { ok: false, reason: refused };
    if (typeof request.signature !== 'string' || !SIGNATURE.test(request.signature))
      return { ok: false, reason: REASONS.malformedSignature };
    const message = canonicalMessage(/** @type {any} */ (request));
    const expected = createHmac('sha256', secret).update(message, 'utf8').digest();
    if (!timingSafeEqual(expected, Buffer.from(request.signature, 'hex')))
      return { ok: false, reason: REASONS.signatureMismatch };
    const ts = /** @type {bigint} */ (parseTimestamp(request.ts));
    const time = now();
    const clock = typeof time === 'bigint' ? time : BigInt(Math.floor(time));
    const distance = ts > clock ? ts - clock : clock - ts;
    if (distance > BigInt(window)) return { ok: false, reason: REASONS.outsideWindow };
    if (!(await nonces.remember(/** @type {string} */ (request.nonce), Number(ts) + window)))
      return { ok: false, reason: REASONS.nonceUsed };
    return { ok: true };
  }

  return Object.freeze({
    verify,
    /**
     * Checks a request as node:http (or Express) hands it over: its method,
     * its raw path (see requestPath) and three headers, by default
     * X-Kestrova-Ts, X-Kestrova-Nonce and X-Kestrova-Signature.
     * @param {{ method?: unknown, url?: unknown, originalUrl?: unknown, headers?: Record<string, unknown> }} req
     * @param {{ ts?: string, nonce?: string, signature?: string }} [headerNames]
     * @returns {Promise<{ ok: true } | { ok: false, reason: string }>}
     */
    verifyRequest(req, headerNames = {}) {
      const names = { ...HEADERS, ...headerNames };
      const headers = req?.headers ?? {};
      return verify({
        method: req?.method, path: requestPath(req), ts: headerText(headers[names.ts.toLowerCase()]),
        nonce: headerText(headers[names.nonce.toLowerCase()]),
        signature: headerText(headers[names.signature.toLowerCase()]),
      });
    },
  });
}

/**
 * A nonce store in this process's memory, for a single server process and
 * for tests. Nonces are dropped once their time has passed.
 *
 * Its clock must be the verifier's: the expiry times it is given are in the
 * verifier's clock units. A verifier with its own `now` passes the same
 * function to both: `createVerifier({ key, now, nonces: new MemoryNonceStore({ now }) })`.
 */
export class MemoryNonceStore {
  /** @param {{ now?: () => number }} [options] the same clock as the verifier's */
  constructor({ now = () => Math.floor(Date.now() / 1000) } = {}) {
    this.now = now;
    /** @type {Map<string, number>} */
    this.seen = new Map();
    this.prunedAt = -Infinity;
  }

  /** @param {string} nonce @param {number} expiresAt */
  remember(nonce, expiresAt) {
    const current = this.now();
    if (current !== this.prunedAt) {
      for (const [old, until] of this.seen) if (until < current) this.seen.delete(old);
      this.prunedAt = current;
    }
    if (this.seen.has(nonce)) return false;
    this.seen.set(nonce, expiresAt);
    return true;
  }
}
