// Shared by the test pages: report results to the test server.
'use strict';

const COMMANDS = [
  ['lockdown_enter', {}], ['lockdown_exit', {}], ['lockdown_status', {}],
  ['secure_get', { key: 'k' }], ['secure_set', { key: 'k', value: 'v' }], ['secure_remove', { key: 'k' }],
  ['secure_sign', { method: 'GET', path: '/', ts: 0, nonce: 'n' }], ['secure_environment', {}],
  ['shell_info', {}], ['shell_start_url', {}], ['shell_take_deep_link', {}],
  ['shell_open_external', { url: 'https://example.com/' }], ['running_apps', {}],
  ['close_apps', { pids: [], force: false }], ['levels_full', {}], ['levels_restore', {}]
];

function report(stage, data) {
  return fetch('/report/' + stage, { method: 'POST', body: JSON.stringify(data) });
}

// Settles with {ok, value} or {ok:false, error} and never rejects.
function settle(promise) {
  return promise.then(function (value) { return { ok: true, value: value }; },
                      function (error) { return { ok: false, error: String(error) }; });
}

// Calls every command through the raw transport, as a frame without the
// page bridge would.
function rawCallAll() {
  return Promise.all(COMMANDS.map(function (c) {
    return settle(fetch('ipc://localhost/' + c[0], { method: 'POST', body: JSON.stringify(c[1]) })
      .then(function (r) { return r.text().then(function (t) { return { status: r.status, body: t }; }); }))
      .then(function (result) { return [c[0], result]; });
  }));
}

// Calls the commands one after the other through the page bridge, leaving
// out those named in SKIP (entering lockdown would take over the screen).
async function bridgeCallAll(skip) {
  const bridge = window.__KESTROVA_BRIDGE__;
  const results = [];
  for (const c of COMMANDS) {
    if (skip && skip.includes(c[0])) continue;
    results.push([c[0], await settle(bridge.invoke(c[0], c[1]))]);
  }
  return results;
}

function identityReport() {
  const id = window.__KESTROVA_DESKTOP__;
  if (id === undefined) return { present: false };
  let replaced = false;
  try { window.__KESTROVA_DESKTOP__ = { site: 'forged' }; } catch (e) { /* strict mode throws */ }
  try { id.site = 'forged'; } catch (e) { /* frozen */ }
  replaced = window.__KESTROVA_DESKTOP__ !== id;
  return { present: true, frozen: Object.isFrozen(id), replaced: replaced, site: id.site, version: id.version,
           build: id.build, os: id.os };
}

// Collects events of both kinds into a list.
function collectEvents() {
  const received = [];
  const bridge = window.__KESTROVA_BRIDGE__;
  if (bridge) {
    bridge.listen('lockdown://event', function (payload) { received.push(['lockdown://event', payload]); });
    bridge.listen('shell://deep-link', function (payload) { received.push(['shell://deep-link', payload]); });
  }
  return received;
}

// Resolves once the test has sent its events, then a moment more.
function afterEventsSent() {
  return new Promise(function (resolve) {
    function poll() {
      fetch('/events-sent', { cache: 'no-store' }).then(function (r) { return r.text(); }).then(function (t) {
        if (t === 'yes') setTimeout(resolve, 1000); else setTimeout(poll, 100);
      }, function () { setTimeout(poll, 100); });
    }
    poll();
  });
}
