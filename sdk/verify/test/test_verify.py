"""The Python verifier against the vectors the application's signer wrote
(KESTROVA_SIGNING_VECTORS names the file), then what it adds: a tampered
request, the timestamp window and replay."""

import asyncio
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import kestrova_verify as kv  # noqa: E402

with open(os.environ["KESTROVA_SIGNING_VECTORS"], encoding="utf-8") as f:
    DATA = json.load(f)
KEY = DATA["key"]
ACCEPTED = [v for v in DATA["vectors"] if "signature" in v]
REFUSED = [v for v in DATA["vectors"] if "error" in v]
BASE = next(v for v in ACCEPTED if v["path"] == "/api/x")
TS = int(BASE["ts"])


def verifier_at(clock, nonces=None):
    return kv.Verifier(KEY, nonces or kv.MemoryNonceStore(lambda: clock), now=lambda: clock)


def check(verifier, v, **change):
    r = dict(v, **change)
    return verifier.verify(r["method"], r["path"], r["ts"], r["nonce"], r.get("signature", "0" * 64))


class Vectors(unittest.TestCase):
    def test_both_kinds(self):
        self.assertGreaterEqual(len(ACCEPTED), 5)
        self.assertGreaterEqual(len(REFUSED), 10)

    def test_accepted_requests_rebuild_message_and_signature(self):
        for v in ACCEPTED:
            with self.subTest(message=v["message"][:60]):
                args = (v["method"], v["path"], v["ts"], v["nonce"])
                self.assertIsNone(kv.request_error(*args))
                self.assertEqual(kv.canonical_message(*args), v["message"])
                self.assertEqual(kv.compute_signature(KEY, *args), v["signature"])
                self.assertEqual(kv.compute_signature(bytes.fromhex(KEY), *args), v["signature"])
                self.assertEqual(check(verifier_at(int(v["ts"])), v), kv.Verification(True))

    def test_refused_requests_get_the_application_text(self):
        for v in REFUSED:
            with self.subTest(vector=json.dumps(v)[:80]):
                args = (v["method"], v["path"], v["ts"], v["nonce"])
                self.assertEqual(kv.request_error(*args), v["error"])
                self.assertEqual(check(verifier_at(int(v["ts"])), v), kv.Verification(False, v["error"]))
                with self.assertRaisesRegex(ValueError, v["error"]):
                    kv.canonical_message(*args)


class Verification(unittest.TestCase):
    def test_timestamp_as_int_and_method_in_any_case(self):
        self.assertTrue(check(verifier_at(TS), BASE, ts=TS).ok)
        other = next(v for v in ACCEPTED if v["method"] == "get")
        self.assertTrue(check(verifier_at(0), other, method="GeT").ok)

    def test_any_change_is_a_mismatch(self):
        def flip(text, i):
            return text[:i] + ("1" if text[i] == "0" else "0") + text[i + 1:]

        changes = [dict(method="PUT"), dict(path=BASE["path"] + "/"), dict(ts=str(TS + 1)),
                   dict(nonce=flip(BASE["nonce"], 15)), dict(signature=flip(BASE["signature"], 0)),
                   dict(signature=flip(BASE["signature"], 63))]
        for change in changes:
            with self.subTest(change=change):
                self.assertEqual(check(verifier_at(TS), BASE, **change),
                                 kv.Verification(False, kv.SIGNATURE_MISMATCH))
        wrong_key = kv.Verifier("ab" * 64, kv.MemoryNonceStore(), now=lambda: TS)
        self.assertEqual(check(wrong_key, BASE).reason, kv.SIGNATURE_MISMATCH)

    def test_malformed_signature_and_timestamp(self):
        sig = BASE["signature"]
        for bad in (sig.upper(), sig[1:], sig + "0", sig + "\n", "", 42, None):
            with self.subTest(signature=bad):
                self.assertEqual(check(verifier_at(TS), BASE, signature=bad).reason, kv.MALFORMED_SIGNATURE)
        for bad in ("042", "-1", "4.2", "", "42\n", "18446744073709551616", -1, 2**64, True, 4.0, None):
            with self.subTest(ts=bad):
                self.assertEqual(check(verifier_at(TS), BASE, ts=bad).reason, kv.INVALID_TIMESTAMP)
        # A line feed after a rule-abiding value is not allowed to slip through.
        self.assertEqual(check(verifier_at(TS), BASE, nonce=BASE["nonce"] + "\n").reason, kv.INVALID_NONCE)
        self.assertEqual(check(verifier_at(TS), BASE, method="GET\n").reason, kv.INVALID_METHOD)
        self.assertEqual(check(verifier_at(TS), BASE, path="/\ud800").reason, kv.INVALID_PATH)

    def test_window_either_side(self):
        for clock, ok in ((TS + 300, True), (TS - 300, True), (TS + 301, False), (TS - 301, False)):
            with self.subTest(offset=clock - TS):
                expected = kv.Verification(True) if ok else kv.Verification(False, kv.OUTSIDE_WINDOW)
                self.assertEqual(check(verifier_at(clock), BASE), expected)

    def test_nonce_once_and_not_used_up_by_refusals(self):
        remembered = []
        store = kv.MemoryNonceStore(lambda: TS)

        class Recording:
            def remember(self, nonce, until):
                remembered.append((nonce, until))
                return store.remember(nonce, until)

        v = kv.Verifier(KEY, Recording(), now=lambda: TS)
        check(v, BASE, signature="0" * 64)
        check(kv.Verifier(KEY, Recording(), now=lambda: TS + 1000), BASE)
        self.assertEqual(remembered, [])
        self.assertEqual(check(v, BASE), kv.Verification(True))
        self.assertEqual(check(v, BASE), kv.Verification(False, kv.NONCE_USED))
        self.assertEqual(remembered, [(BASE["nonce"], TS + 300)] * 2)

    def test_asynchronous_store(self):
        class AsyncStore:
            def __init__(self):
                self.inner = kv.MemoryNonceStore(lambda: TS)

            async def remember(self, nonce, until):
                return self.inner.remember(nonce, until)

        v = kv.Verifier(KEY, AsyncStore(), now=lambda: TS)
        args = (BASE["method"], BASE["path"], BASE["ts"], BASE["nonce"], BASE["signature"])
        self.assertTrue(asyncio.run(v.averify(*args)).ok)
        self.assertEqual(asyncio.run(v.averify(*args)).reason, kv.NONCE_USED)
        with self.assertRaises(TypeError):
            v.verify(*args)

    def test_memory_store_forgets_after_expiry(self):
        clock = [1000]
        store = kv.MemoryNonceStore(lambda: clock[0])
        self.assertTrue(store.remember("aaaaaaaa", 1300))
        self.assertFalse(store.remember("aaaaaaaa", 1300))
        clock[0] = 1301
        self.assertTrue(store.remember("aaaaaaaa", 1601))

    def test_configuration_errors(self):
        for bad in ("ab" * 63, "xy" * 64, b"\0" * 32, None):
            with self.subTest(key=bad), self.assertRaises(ValueError):
                kv.Verifier(bad, kv.MemoryNonceStore())
        with self.assertRaises(ValueError):
            kv.Verifier(KEY, None)


if __name__ == "__main__":
    unittest.main(verbosity=2)
