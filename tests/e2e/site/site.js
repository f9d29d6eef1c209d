'use strict';
(async function () {
  const received = collectEvents();
  const bridge = window.__KESTROVA_BRIDGE__;
  const result = { identity: identityReport(), bridge: bridge !== undefined, bridgeFrozen: Object.isFrozen(bridge) };
  result.commands = Object.fromEntries(await bridgeCallAll());
  result.edge = {
    wrongCase: await settle(bridge.invoke('Lockdown_status', {})),
    trailingSpace: await settle(bridge.invoke('lockdown_status ', {})),
    setWithoutValue: await settle(bridge.invoke('secure_set', { key: 'k' })),
    tsNegative: await settle(bridge.invoke('secure_sign', { method: 'GET', path: '/', ts: -1, nonce: 'n' })),
    tsFraction: await settle(bridge.invoke('secure_sign', { method: 'GET', path: '/', ts: 1.5, nonce: 'n' })),
    closeWithoutForce: await settle(bridge.invoke('close_apps', { pids: [] })),
    notJsonArgs: await settle(fetch('ipc://localhost/lockdown_status', { method: 'POST', body: '{' })
      .then(function (r) { return r.text().then(function (t) { return { status: r.status, body: t }; }); }))
  };
  // A page script cannot forge events without the bridge's token.
  try { window.__KESTROVA_BRIDGE_DISPATCH__('guess', 'lockdown://event', '{"kind":"forged"}'); } catch (e) { }
  await report('site', result);
  await afterEventsSent();
  await report('site-events', received);
  location.href = 'http://127.0.0.1:47812/other.html';
})().catch(function (e) { report('site-failed', String(e && e.stack || e)); });
