// The Node verifier against the vectors the application's signer wrote
// (KESTROVA_SIGNING_VECTORS names the file), then what it adds: constant-time
// comparison of a tampered request, the timestamp window and replay.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, it } from 'node:test';

import {
  canonicalMessage, computeSignature, createVerifier, MemoryNonceStore, REASONS, requestError,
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
    for (const bad of ['042', '-1', '4.2', '', '42\n', ' 42', '18446744073709551616', 4.2, -1, 2 ** 53, null])
      assert.deepEqual(await verifierAt(ts).verify({ ...base, ts: bad }),
                       { ok: false, reason: REASONS.invalidTimestamp }, String(bad));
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
