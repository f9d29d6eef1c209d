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
        for bad in ("042", "-1", "4.2", "", "42\n", "18446744073709551616", "9" * 5000, "1" + "0" * 4300, "\u0664\u0662",
                    -1, 2**64, True, 4.0, None, ["42"]):
            with self.subTest(ts=bad):
                self.assertEqual(check(verifier_at(TS), BASE, ts=bad).reason, kv.INVALID_TIMESTAMP)
        # A line feed after a rule-abiding value is not allowed to slip through.
        self.assertEqual(check(verifier_at(TS), BASE, nonce=BASE["nonce"] + "\n").reason, kv.INVALID_NONCE)
        self.assertEqual(check(verifier_at(TS), BASE, method="GET\n").reason, kv.INVALID_METHOD)
        self.assertEqual(check(verifier_at(TS), BASE, path="/\ud800").reason, kv.INVALID_PATH)

    def test_malformed_fields_are_refused_never_raised(self):
        cases = [
            (dict(method=None), kv.INVALID_METHOD), (dict(method=b"GET"), kv.INVALID_METHOD),
            (dict(method="G\u00c9T"), kv.INVALID_METHOD), (dict(path=None), kv.INVALID_PATH),
            (dict(path=b"/api/x"), kv.INVALID_PATH), (dict(path="/" + "a" * 2048), kv.INVALID_PATH),
            (dict(path="/a?b"), kv.INVALID_PATH), (dict(nonce=None), kv.INVALID_NONCE),
            (dict(nonce=12345678), kv.INVALID_NONCE), (dict(ts={"n": 1}), kv.INVALID_TIMESTAMP),
            (dict(signature=b"0" * 64), kv.MALFORMED_SIGNATURE), (dict(signature="\u0660" * 64), kv.MALFORMED_SIGNATURE),
        ]
        for change, reason in cases:
            with self.subTest(change=repr(change)[:60]):
                self.assertEqual(check(verifier_at(TS), BASE, **change), kv.Verification(False, reason))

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


def environ(path, ts, nonce, signature, method="POST", raw_key="REQUEST_URI", query="?a=1&b=%2F"):
    """A WSGI environ as servers build it: PATH_INFO decoded (Latin-1 text of
    the bytes), the raw target in RAW_URI or REQUEST_URI."""
    from urllib.parse import unquote_to_bytes
    env = {"REQUEST_METHOD": method, "PATH_INFO": unquote_to_bytes(path).decode("latin-1"),
           "QUERY_STRING": query[1:], "HTTP_X_KESTROVA_TS": ts, "HTTP_X_KESTROVA_NONCE": nonce,
           "HTTP_X_KESTROVA_SIGNATURE": signature}
    if raw_key:
        env[raw_key] = path + query
    return {k: v for k, v in env.items() if v is not None}


class WsgiRequests(unittest.TestCase):
    NONCE = "0123456789abcdef"

    def signed(self, path, nonce=NONCE, method="POST", **kw):
        signature = kv.compute_signature(KEY, method, path, str(TS), nonce)
        return environ(path, str(TS), nonce, signature, method=method, **kw)

    def test_the_raw_path_is_checked_as_the_browser_sent_it(self):
        for path in ("/api/answers", "/api/caf%C3%A9", "/api/a%20b", "/api/a%2Fb", "/api/%E6%97%A5"):
            for raw_key in ("RAW_URI", "REQUEST_URI"):
                with self.subTest(path=path, raw_key=raw_key):
                    self.assertEqual(verifier_at(TS).verify_wsgi(self.signed(path, raw_key=raw_key)),
                                     kv.Verification(True))
        # The decoded path is what a framework would have handed over: it
        # does not match what was signed.
        decoded = self.signed("/api/a%2Fb")
        self.assertEqual(verifier_at(TS).verify(decoded["REQUEST_METHOD"], decoded["PATH_INFO"], str(TS), self.NONCE,
                                                decoded["HTTP_X_KESTROVA_SIGNATURE"]).reason, kv.SIGNATURE_MISMATCH)
        # A request to a proxy names scheme and host; the path is still its own.
        env = self.signed("/api/a%20b")
        env["REQUEST_URI"] = "http://127.0.0.1:8000/api/a%20b?x=1"
        self.assertTrue(verifier_at(TS).verify_wsgi(env).ok)

    def test_a_raw_non_ascii_path_is_read_as_utf8(self):
        signature = kv.compute_signature(KEY, "GET", "/api/caf\u00e9", str(TS), self.NONCE)
        env = environ("/api/caf\u00e9".encode().decode("latin-1"), str(TS), self.NONCE, signature, method="GET")
        self.assertEqual(verifier_at(TS).verify_wsgi(env), kv.Verification(True))
        env["REQUEST_URI"] = "/api/caf\u00e9"  # the Latin-1 byte E9 alone: not UTF-8
        self.assertEqual(verifier_at(TS).verify_wsgi(env).reason, kv.INVALID_PATH)

    def test_missing_and_malformed_headers_and_replay(self):
        v = verifier_at(TS)
        good = self.signed("/api/answers")
        for header, reason in (("HTTP_X_KESTROVA_TS", kv.INVALID_TIMESTAMP), ("HTTP_X_KESTROVA_NONCE", kv.INVALID_NONCE),
                               ("HTTP_X_KESTROVA_SIGNATURE", kv.MALFORMED_SIGNATURE), ("REQUEST_METHOD", kv.INVALID_METHOD)):
            with self.subTest(missing=header):
                self.assertEqual(v.verify_wsgi({k: x for k, x in good.items() if k != header}).reason, reason)
        self.assertEqual(v.verify_wsgi(dict(good, HTTP_X_KESTROVA_TS="9" * 5000)).reason, kv.INVALID_TIMESTAMP)
        self.assertEqual(v.verify_wsgi(good), kv.Verification(True))
        self.assertEqual(v.verify_wsgi(good), kv.Verification(False, kv.NONCE_USED))

    def test_header_names_of_ones_own(self):
        env = self.signed("/api/answers")
        env["HTTP_SIG"] = env.pop("HTTP_X_KESTROVA_SIGNATURE")
        self.assertTrue(verifier_at(TS).verify_wsgi(env, signature_header="Sig").ok)
        env = self.signed("/api/answers", nonce="abcdefabcdef")
        self.assertTrue(asyncio.run(verifier_at(TS).averify_wsgi(env)).ok)

    def test_a_server_without_the_raw_path_is_a_setup_error(self):
        with self.assertRaisesRegex(LookupError, "RAW_URI or REQUEST_URI"):
            verifier_at(TS).verify_wsgi(self.signed("/api/answers", raw_key=None))


if __name__ == "__main__":
    unittest.main(verbosity=2)
