'use strict';
(async function () {
  const kind = new URLSearchParams(location.search).get('kind');
  let parentBridge = 'unreachable';
  try { parentBridge = typeof window.top.__KESTROVA_BRIDGE__; } catch (e) { }
  const result = {
    kind: kind,
    origin: String(self.origin),
    ownBridge: typeof window.__KESTROVA_BRIDGE__,
    ownIdentity: typeof window.__KESTROVA_DESKTOP__,
    parentBridge: parentBridge,
    calls: Object.fromEntries(await rawCallAll())
  };
  // The sandboxed frame has an opaque origin and cannot reach the server
  // with a same-origin report; it reports to the other port, which allows
  // any origin.
  fetch('http://127.0.0.1:@OTHER_PORT@/report/frame-' + kind, { method: 'POST', body: JSON.stringify(result) });
})();
