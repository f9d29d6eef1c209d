'use strict';
(async function () {
  const received = collectEvents();
  const bridge = window.__KESTROVA_BRIDGE__;
  const result = { identity: identityReport(), bridge: bridge !== undefined, bridgeFrozen: Object.isFrozen(bridge) };
  result.commands = Object.fromEntries(await bridgeCallAll(['lockdown_enter', 'lockdown_exit']));
  result.edge = {
    wrongCase: await settle(bridge.invoke('Lockdown_status', {})),
    trailingSpace: await settle(bridge.invoke('lockdown_status ', {})),
    setWithoutValue: await settle(bridge.invoke('secure_set', { key: 'k' })),
    tsNegative: await settle(bridge.invoke('secure_sign', { method: 'GET', path: '/', ts: -1, nonce: 'n' })),
    tsFraction: await settle(bridge.invoke('secure_sign', { method: 'GET', path: '/', ts: 1.5, nonce: 'n' })),
    closeWithoutForce: await settle(bridge.invoke('close_apps', { pids: [] })),
    storedSecret: await settle(bridge.invoke('secure_set', { key: 'e2e', value: 'v \u00e9' })
      .then(function () { return bridge.invoke('secure_get', { key: 'e2e' }); })),
    signature: await settle(bridge.invoke('secure_sign', { method: 'post', path: '/api/x', ts: 42, nonce: '0123456789abcdef' })),
    notJsonArgs: await settle(fetch('ipc://localhost/lockdown_status', { method: 'POST', body: '{' })
      .then(function (r) { return r.text().then(function (t) { return { status: r.status, body: t }; }); }))
  };
  // A page script cannot forge events without the bridge's token.
  try { window.__KESTROVA_BRIDGE_DISPATCH__('guess', 'lockdown://event', '{"kind":"forged"}'); } catch (e) { }
  await report('site', result);
  await afterEventsSent();
  await report('site-events', received);
  // Of the pages that are not the site, the navigation policy lets the window
  // show the outside hosts (https); the test build counts localhost as one.
  location.href = 'https://localhost:@OUTSIDE_PORT@/other.html';
})().catch(function (e) { report('site-failed', String(e && e.stack || e)); });
