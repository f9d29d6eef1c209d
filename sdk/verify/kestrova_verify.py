"""Server-side verification of Kestrova ``secure_sign`` signatures, for Python.

The application signs five lines joined by line feeds: "KV-SB1", the
timestamp in decimal, the nonce, the method in upper case and the path, with
HMAC-SHA-256 under the key built into it, written as 64 lower-case
hexadecimal digits. A verifier rebuilds that message from the request,
compares signatures in constant time, checks that the timestamp is within a
window around the server's clock, and asks the server's nonce store whether
the nonce is new.

    from kestrova_verify import MemoryNonceStore, Verifier
    verifier = Verifier(key=key_hex, nonces=MemoryNonceStore())
    result = verifier.verify_wsgi(environ)     # a WSGI request, headers X-Kestrova-*
    result = verifier.verify(method, raw_path, ts, nonce, signature)   # any other
    if not result.ok:
        return 401, result.reason

The path is the request's path as the client sent it, percent-encoded and
without the query: WSGI's PATH_INFO (and a framework's decoded path) is not
it. verify_wsgi reads it from the server's RAW_URI or REQUEST_URI.

Standard library only; Python 3.8 or later.
"""

from __future__ import annotations

import hashlib
import hmac
import inspect
import re
import time
from dataclasses import dataclass
from typing import Awaitable, Callable, Dict, Optional, Union

try:  # Python 3.8+
    from typing import Protocol
except ImportError:  # pragma: no cover
    Protocol = object  # type: ignore

SIGNATURE_TAG = "KV-SB1"

# Why a request was refused; the first three are the application's own texts.
INVALID_METHOD = "invalid method"
INVALID_PATH = "invalid path"
INVALID_NONCE = "invalid nonce"
INVALID_TIMESTAMP = "invalid timestamp"
MALFORMED_SIGNATURE = "malformed signature"
SIGNATURE_MISMATCH = "signature mismatch"
OUTSIDE_WINDOW = "timestamp outside window"
NONCE_USED = "nonce already used"

_MAX_TS = 2**64 - 1
_MAX_TS_DIGITS = len(str(_MAX_TS))
_METHOD = re.compile(r"[A-Za-z]{1,10}")
_NONCE = re.compile(r"[0-9a-f]{8,64}")
_SIGNATURE = re.compile(r"[0-9a-f]{64}")
_DECIMAL = re.compile(r"0|[1-9][0-9]*")
_KEY_HEX = re.compile(r"[0-9a-fA-F]{128}")
# "?", "#", and the control characters U+0000-U+001F and U+007F-U+009F.
_PATH_REFUSED = re.compile("[?#\u0000-\u001f\u007f-\u009f]")

Timestamp = Union[int, str]


def parse_timestamp(ts: object) -> Optional[int]:
    """The timestamp as an unsigned 64-bit integer, or None. Accepts an int
    (not a bool) or decimal text without sign or leading zeros."""
    if isinstance(ts, bool):
        return None
    if isinstance(ts, int):
        value = ts
    elif isinstance(ts, str) and len(ts) <= _MAX_TS_DIGITS and _DECIMAL.fullmatch(ts):
        # Longer text is out of range anyway; converting it could be refused
        # by the interpreter's limit on digits, or take long.
        value = int(ts)
    else:
        return None
    return value if 0 <= value <= _MAX_TS else None


def _path_bytes(path: object) -> Optional[bytes]:
    if not isinstance(path, str):
        return None
    try:
        return path.encode("utf-8")  # fails on lone surrogates
    except UnicodeEncodeError:
        return None


def request_error(method: object, path: object, ts: object, nonce: object) -> Optional[str]:
    """The first rule the request breaks, in the application's order (method,
    path, nonce, then the timestamp), or None when it could have been signed."""
    if not isinstance(method, str) or not _METHOD.fullmatch(method):
        return INVALID_METHOD
    encoded = None if isinstance(path, _Unreadable) else _path_bytes(path)
    if encoded is None or not path.startswith("/") or len(encoded) > 2048 or _PATH_REFUSED.search(path):
        return INVALID_PATH
    if not isinstance(nonce, str) or not _NONCE.fullmatch(nonce):
        return INVALID_NONCE
    if parse_timestamp(ts) is None:
        return INVALID_TIMESTAMP
    return None


def canonical_message(method: str, path: str, ts: Timestamp, nonce: str) -> str:
    """The exact text the application signs. Raises ValueError on a request it
    would refuse."""
    refused = request_error(method, path, ts, nonce)
    if refused:
        raise ValueError(refused)
    # The method rule allows ASCII letters only, so upper() is ASCII upper case.
    return "\n".join((SIGNATURE_TAG, str(parse_timestamp(ts)), nonce, method.upper(), path))


def _key_bytes(key: Union[str, bytes, bytearray]) -> bytes:
    if isinstance(key, str) and _KEY_HEX.fullmatch(key.strip()):
        raw = bytes.fromhex(key.strip())
    elif isinstance(key, (bytes, bytearray)):
        raw = bytes(key)
    else:
        raw = b""
    if len(raw) != 64:
        raise ValueError("the signing key must be 64 bytes (128 hexadecimal digits)")
    return raw


def compute_signature(key: Union[str, bytes], method: str, path: str, ts: Timestamp, nonce: str) -> str:
    """The signature the application gives this request under KEY."""
    message = canonical_message(method, path, ts, nonce).encode("utf-8")
    return hmac.new(_key_bytes(key), message, hashlib.sha256).hexdigest()


# The headers verify_wsgi reads by default (any names may be chosen).
TS_HEADER = "X-Kestrova-Ts"
NONCE_HEADER = "X-Kestrova-Nonce"
SIGNATURE_HEADER = "X-Kestrova-Signature"

_ABSOLUTE_FORM = re.compile(r"[A-Za-z][A-Za-z0-9+.-]*://[^/?#]*")


class _Unreadable(str):
    """A raw path that is not UTF-8: refused as an invalid path."""


def wsgi_request_path(environ: Dict[str, object]) -> str:
    """The request's path as the client sent it: percent-encoded, without the
    query, from the server's RAW_URI (gunicorn, Werkzeug) or REQUEST_URI
    (uWSGI, mod_wsgi, Werkzeug). PATH_INFO cannot stand in for it: the server
    has decoded it, so "/a%2Fb" and "/a/b" look the same there.

    Raises LookupError when the server gives neither (wsgiref's does not:
    add REQUEST_URI in its handler, see the integration guide)."""
    raw = environ.get("RAW_URI") or environ.get("REQUEST_URI")
    if not isinstance(raw, str) or not raw:
        raise LookupError("the WSGI server gives no raw request path (RAW_URI or REQUEST_URI); "
                          "PATH_INFO is decoded and cannot be checked against a signature")
    if not raw.startswith("/"):
        found = _ABSOLUTE_FORM.match(raw)  # a request to a proxy names scheme and host first
        if found:
            raw = raw[found.end():] or "/"
    path = raw.split("?", 1)[0].split("#", 1)[0]
    # WSGI hands the request's bytes over as Latin-1 text; the application
    # signs UTF-8.
    try:
        return path.encode("latin-1").decode("utf-8")
    except UnicodeError:
        return _Unreadable(path)


def _wsgi_header(environ: Dict[str, object], name: str) -> object:
    return environ.get("HTTP_" + name.upper().replace("-", "_"))


class NonceStore(Protocol):
    """What the server provides against replay.

    ``remember`` records NONCE and answers True if it was not seen before,
    False if it was (it may return an awaitable for ``Verifier.averify``). It
    may forget the nonce once the clock passes EXPIRES_AT (in the verifier's
    clock units), when its timestamp is outside the window anyway. It is
    called only for requests whose signature and timestamp are good. A store
    shared by every server process is needed when there is more than one.
    """

    def remember(self, nonce: str, expires_at: int) -> Union[bool, Awaitable[bool]]: ...


class MemoryNonceStore:
    """A nonce store in this process's memory, for a single server process and
    for tests. Nonces are dropped once their time has passed.

    NOW is its clock and must be the verifier's: the expiry times it is given
    are in the verifier's clock units. A verifier with its own clock passes
    the same function to both:
    ``Verifier(key, MemoryNonceStore(now=clock), now=clock)``."""

    def __init__(self, now: Callable[[], int] = lambda: int(time.time())):
        self._now = now
        self._seen: Dict[str, int] = {}
        self._pruned_at: Optional[int] = None

    def remember(self, nonce: str, expires_at: int) -> bool:
        current = self._now()
        if current != self._pruned_at:
            self._seen = {n: until for n, until in self._seen.items() if until >= current}
            self._pruned_at = current
        if nonce in self._seen:
            return False
        self._seen[nonce] = expires_at
        return True


@dataclass(frozen=True)
class Verification:
    ok: bool
    reason: Optional[str] = None


class Verifier:
    """Checks signed requests.

    WINDOW: how far the timestamp may be from NOW(), in NOW()'s units
    (default 300, with NOW() in whole seconds since the epoch).
    """

    def __init__(self, key: Union[str, bytes], nonces: NonceStore, window: int = 300,
                 now: Callable[[], int] = lambda: int(time.time())):
        self._key = _key_bytes(key)
        if nonces is None or not callable(getattr(nonces, "remember", None)):
            raise ValueError("a nonce store is needed")
        if isinstance(window, bool) or not isinstance(window, int) or window < 0:
            raise ValueError("window must be a non-negative integer")
        self._nonces = nonces
        self._window = window
        self._now = now

    def _check(self, method: object, path: object, ts: object, nonce: object,
               signature: object) -> Union[Verification, int]:
        """A refusal, or the timestamp of a request whose signature and time are good."""
        refused = request_error(method, path, ts, nonce)
        if refused:
            return Verification(False, refused)
        if not isinstance(signature, str) or not _SIGNATURE.fullmatch(signature):
            return Verification(False, MALFORMED_SIGNATURE)
        message = canonical_message(method, path, ts, nonce).encode("utf-8")  # type: ignore[arg-type]
        expected = hmac.new(self._key, message, hashlib.sha256).hexdigest()
        if not hmac.compare_digest(expected, signature):
            return Verification(False, SIGNATURE_MISMATCH)
        value = parse_timestamp(ts)
        assert value is not None
        if abs(value - int(self._now())) > self._window:
            return Verification(False, OUTSIDE_WINDOW)
        return value

    def verify(self, method: object, path: object, ts: object, nonce: object, signature: object) -> Verification:
        checked = self._check(method, path, ts, nonce, signature)
        if isinstance(checked, Verification):
            return checked
        fresh = self._nonces.remember(nonce, checked + self._window)  # type: ignore[arg-type]
        if inspect.isawaitable(fresh):
            if inspect.iscoroutine(fresh):
                fresh.close()
            raise TypeError("the nonce store is asynchronous: use averify")
        return Verification(True) if fresh else Verification(False, NONCE_USED)

    def _wsgi_fields(self, environ: Dict[str, object], ts_header: str, nonce_header: str,
                     signature_header: str) -> tuple:
        return (environ.get("REQUEST_METHOD"), wsgi_request_path(environ), _wsgi_header(environ, ts_header),
                _wsgi_header(environ, nonce_header), _wsgi_header(environ, signature_header))

    def verify_wsgi(self, environ: Dict[str, object], ts_header: str = TS_HEADER, nonce_header: str = NONCE_HEADER,
                    signature_header: str = SIGNATURE_HEADER) -> Verification:
        """Checks a request as a WSGI server hands it over (Flask:
        ``request.environ``; Django: ``request.META``): its method, its raw
        path (see wsgi_request_path) and the three headers."""
        return self.verify(*self._wsgi_fields(environ, ts_header, nonce_header, signature_header))

    async def averify_wsgi(self, environ: Dict[str, object], ts_header: str = TS_HEADER,
                           nonce_header: str = NONCE_HEADER,
                           signature_header: str = SIGNATURE_HEADER) -> Verification:
        """verify_wsgi for an asynchronous nonce store."""
        return await self.averify(*self._wsgi_fields(environ, ts_header, nonce_header, signature_header))

    async def averify(self, method: object, path: object, ts: object, nonce: object,
                      signature: object) -> Verification:
        checked = self._check(method, path, ts, nonce, signature)
        if isinstance(checked, Verification):
            return checked
        fresh = self._nonces.remember(nonce, checked + self._window)  # type: ignore[arg-type]
        if inspect.isawaitable(fresh):
            fresh = await fresh
        return Verification(True) if fresh else Verification(False, NONCE_USED)
