// The Node verifier against the vectors the application's signer wrote
// (KESTROVA_SIGNING_VECTORS names the file), then what it adds: constant-time
// comparison of a tampered request, the timestamp window and replay.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createServer, request as httpRequest } from 'node:http';
import { describe, it } from 'node:test';

import {
  canonicalMessage, computeSignature, createVerifier, MemoryNonceStore, REASONS, requestError, requestPath,
} from '../kestrova-verify.js';

const file = process.env.KESTROVA_SIGNING_VECTORS;
assert.ok(file, 'KESTROVA_SIGNING_VECTORS must name the vectors file');
const { key, vectors } = JSON.parse(readFileSync(file, 'utf8'));
const accepted = vectors.filter((v) => v.signature);
const refused = vectors.filter((v) => v.error);

// A verifier whose clock reads CLOCK.
function verifierAt(clock, nonces = new MemoryNonceStore({ now: () => clock })) {
  return createVerifier({ key, nonces, now: () => clock });
}

describe('vectors of the application signer', () => {
  it('has both kinds', () => {
    assert.ok(accepted.length >= 5 && refused.length >= 10, `${accepted.length} accepted, ${refused.length} refused`);
  });

  it('rebuilds the exact message and signature of every accepted request', async () => {
    for (const v of accepted) {
      assert.equal(requestError(v), null, v.path.slice(0, 40));
      assert.equal(canonicalMessage(v), v.message);
      assert.equal(computeSignature(key, v), v.signature);
      assert.equal(computeSignature(Buffer.from(key, 'hex'), v), v.signature);
      assert.deepEqual(await verifierAt(BigInt(v.ts)).verify(v), { ok: true }, v.message.slice(0, 60));
    }
  });

  it('refuses what the application refuses, with its text', async () => {
    for (const v of refused) {
      const request = { ...v, signature: '0'.repeat(64) };
      assert.equal(requestError(request), v.error, JSON.stringify(v).slice(0, 80));
      assert.deepEqual(await verifierAt(BigInt(v.ts)).verify(request), { ok: false, reason: v.error });
      assert.throws(() => canonicalMessage(v), { message: v.error });
    }
  });
});

describe('verification', () => {
  const base = accepted.find((v) => v.path === '/api/x');
  const ts = Number(base.ts);

  it('accepts the timestamp as a number and the method in any case', async () => {
    const v = verifierAt(ts);
    assert.deepEqual(await v.verify({ ...base, ts, nonce: base.nonce }), { ok: true });
    const other = accepted.find((a) => a.method === 'get');
    assert.deepEqual(await verifierAt(0).verify({ ...other, method: 'GeT' }), { ok: true });
  });

  it('any change to what was signed is a mismatch', async () => {
    const flip = (hex, i) => hex.slice(0, i) + (hex[i] === '0' ? '1' : '0') + hex.slice(i + 1);
    const changes = [
      { method: 'PUT' }, { path: base.path + '/' }, { ts: String(ts + 1) }, { nonce: flip(base.nonce, 15) },
      { signature: flip(base.signature, 0) }, { signature: flip(base.signature, 63) },
    ];
    for (const change of changes) {
      const result = await verifierAt(ts).verify({ ...base, ...change });
      assert.deepEqual(result, { ok: false, reason: REASONS.signatureMismatch }, JSON.stringify(change));
    }
    const wrongKey = createVerifier({ key: 'ab'.repeat(64), nonces: new MemoryNonceStore(), now: () => ts });
    assert.deepEqual(await wrongKey.verify(base), { ok: false, reason: REASONS.signatureMismatch });
  });

  it('a signature not written as 64 lower-case hex digits, or a timestamp not a decimal, is refused', async () => {
    for (const signature of [base.signature.toUpperCase(), base.signature.slice(1), base.signature + '0', '', 42])
      assert.deepEqual(await verifierAt(ts).verify({ ...base, signature }),
                       { ok: false, reason: REASONS.malformedSignature });
    for (const bad of ['042', '-1', '4.2', '', '42\n', ' 42', '18446744073709551616', '9'.repeat(5000),
      '1' + '0'.repeat(4300), '\u0664\u0662', 4.2, -1, 2 ** 53, null, ['42'], { n: 1 }])
      assert.deepEqual(await verifierAt(ts).verify({ ...base, ts: bad }),
                       { ok: false, reason: REASONS.invalidTimestamp }, String(bad));
  });

  it('malformed fields are refused with a reason, never thrown', async () => {
    const cases = [
      [{ method: null }, REASONS.invalidMethod], [{ method: ['GET'] }, REASONS.invalidMethod],
      [{ method: 'G\u00c9T' }, REASONS.invalidMethod], [{ path: null }, REASONS.invalidPath],
      [{ path: Buffer.from('/api/x') }, REASONS.invalidPath], [{ path: '/' + 'a'.repeat(2048) }, REASONS.invalidPath],
      [{ path: '/a?b' }, REASONS.invalidPath], [{ nonce: null }, REASONS.invalidNonce],
      [{ nonce: 12345678 }, REASONS.invalidNonce], [{ signature: Buffer.alloc(64) }, REASONS.malformedSignature],
      [{ signature: '\u0660'.repeat(64) }, REASONS.malformedSignature],
    ];
    for (const [change, reason] of cases)
      assert.deepEqual(await verifierAt(ts).verify({ ...base, ...change }), { ok: false, reason }, JSON.stringify(change));
    for (const request of [null, undefined, 'GET /', 42])
      assert.deepEqual(await verifierAt(ts).verify(request), { ok: false, reason: REASONS.invalidMethod });
  });

  it('the timestamp must be within the window either side of the clock', async () => {
    for (const [clock, ok] of [[ts + 300, true], [ts - 300, true], [ts + 301, false], [ts - 301, false]]) {
      const result = await verifierAt(clock).verify(base);
      assert.deepEqual(result, ok ? { ok: true } : { ok: false, reason: REASONS.outsideWindow }, String(clock - ts));
    }
    const tight = createVerifier({ key, nonces: new MemoryNonceStore(), window: 0, now: () => ts });
    assert.deepEqual(await tight.verify(base), { ok: true });
  });

  it('a nonce is accepted once; refused and stale requests do not use it up', async () => {
    const remembered = [];
    const store = new MemoryNonceStore({ now: () => ts });
    const nonces = { remember: async (nonce, until) => { remembered.push([nonce, until]); return store.remember(nonce, until); } };
    const v = createVerifier({ key, nonces, now: () => ts });
    await v.verify({ ...base, signature: '0'.repeat(64) });
    await createVerifier({ key, nonces, now: () => ts + 1000 }).verify(base);
    assert.deepEqual(remembered, []);
    assert.deepEqual(await v.verify(base), { ok: true });
    assert.deepEqual(await v.verify(base), { ok: false, reason: REASONS.nonceUsed });
    assert.deepEqual(remembered, [[base.nonce, ts + 300], [base.nonce, ts + 300]]);
  });

  it('the memory store forgets a nonce once its time has passed', () => {
    let clock = 1000;
    const store = new MemoryNonceStore({ now: () => clock });
    assert.equal(store.remember('aaaaaaaa', 1300), true);
    assert.equal(store.remember('aaaaaaaa', 1300), false);
    clock = 1301;
    assert.equal(store.remember('bbbbbbbb', 1601), true);
    assert.equal(store.seen.has('aaaaaaaa'), false);
  });

  it('refuses to start without a 64-byte key or a nonce store', () => {
    for (const bad of ['ab'.repeat(63), 'xy'.repeat(64), Buffer.alloc(32), undefined])
      assert.throws(() => createVerifier({ key: bad, nonces: new MemoryNonceStore() }), TypeError);
    assert.throws(() => createVerifier({ key }), TypeError);
  });
});

describe('requests as node:http hands them over', () => {
  const ts = 1700000000;
  const nonce = '0123456789abcdef';

  // A real server whose handler verifies with verifyRequest; RESULTS get the answers.
  async function withServer(verifier, body) {
    const server = createServer(async (req, res) => {
      const result = await verifier.verifyRequest(req);
      res.writeHead(result.ok ? 200 : 401, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(result));
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    try {
      return await body((path, headers, method = 'POST') => new Promise((resolve, reject) => {
        const req = httpRequest({ host: '127.0.0.1', port: server.address().port, path, method, headers }, (res) => {
          let text = '';
          res.on('data', (chunk) => { text += chunk; });
          res.on('end', () => resolve({ status: res.statusCode, ...JSON.parse(text) }));
        });
        req.on('error', reject);
        req.end();
      }));
    } finally {
      server.close();
    }
  }

  function headersFor(path, n = nonce, method = 'POST') {
    return { 'X-Kestrova-Ts': String(ts), 'X-Kestrova-Nonce': n,
             'X-Kestrova-Signature': computeSignature(key, { method, path, ts, nonce: n }) };
  }

  it('checks the raw path, percent-encoded as the browser sent it, without the query', async () => {
    await withServer(verifierAt(ts), async (send) => {
      const paths = ['/api/answers', '/api/caf%C3%A9', '/api/a%20b', '/api/a%2Fb', '/api/%E6%97%A5'];
      for (const [i, path] of paths.entries()) {
        const n = nonce.slice(0, 15) + i;
        assert.deepEqual(await send(path + '?a=1&b=%2F', headersFor(path, n)), { status: 200, ok: true }, path);
      }
      // Signed decoded, sent encoded: the server sees another path.
      assert.deepEqual(await send('/api/caf%C3%A9', headersFor('/api/caf\u00e9', 'abcdef0123456789')),
                       { status: 401, ok: false, reason: REASONS.signatureMismatch });
    });
  });

  it('missing and malformed headers, oversize time, replay', async () => {
    await withServer(verifierAt(ts), async (send) => {
      const good = headersFor('/api/answers');
      const without = (name) => Object.fromEntries(Object.entries(good).filter(([k]) => k !== name));
      assert.equal((await send('/api/answers', without('X-Kestrova-Ts'))).reason, REASONS.invalidTimestamp);
      assert.equal((await send('/api/answers', without('X-Kestrova-Nonce'))).reason, REASONS.invalidNonce);
      assert.equal((await send('/api/answers', without('X-Kestrova-Signature'))).reason, REASONS.malformedSignature);
      assert.equal((await send('/api/answers', { ...good, 'X-Kestrova-Ts': '9'.repeat(5000) })).reason,
                   REASONS.invalidTimestamp);
      assert.deepEqual(await send('/api/answers', good), { status: 200, ok: true });
      assert.deepEqual(await send('/api/answers', good), { status: 401, ok: false, reason: REASONS.nonceUsed });
    });
  });

  it('reads the request line of Express-like and proxied requests, and headers of ones own', async () => {
    assert.equal(requestPath({ originalUrl: '/app/api/x?y', url: '/api/x?y' }), '/app/api/x');
    assert.equal(requestPath({ url: 'http://127.0.0.1:8000/api/a%20b?x=1' }), '/api/a%20b');
    assert.equal(requestPath({ url: Buffer.from('/caf\u00e9').toString('latin1') }), '/caf\u00e9');
    assert.equal(requestPath({ url: '/caf\u00e9' }), null); // the Latin-1 byte E9 alone is not UTF-8
    assert.equal(requestPath({}), null);
    const headers = headersFor('/api/x');
    const req = { method: 'POST', url: '/api/x', headers: {
      'x-kestrova-ts': headers['X-Kestrova-Ts'], 'x-kestrova-nonce': headers['X-Kestrova-Nonce'],
      sig: headers['X-Kestrova-Signature'] } };
    assert.deepEqual(await verifierAt(ts).verifyRequest(req, { signature: 'Sig' }), { ok: true });
    assert.deepEqual(await verifierAt(ts).verifyRequest({ ...req, url: '/caf\u00e9' }, { signature: 'Sig' }),
                     { ok: false, reason: REASONS.invalidPath });
    assert.deepEqual(await verifierAt(ts).verifyRequest(undefined), { ok: false, reason: REASONS.invalidMethod });
  });
});
