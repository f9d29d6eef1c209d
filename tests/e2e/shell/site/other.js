'use strict';
(async function () {
  const received = collectEvents();
  const bridge = window.__KESTROVA_BRIDGE__;
  const result = { identity: identityReport(), bridge: bridge !== undefined };
  result.commands = bridge ? Object.fromEntries(await bridgeCallAll()) : {};
  result.calls = Object.fromEntries(await rawCallAll());
  await report('other', result);
  await afterEventsSent();
  await report('other-events', received);
})().catch(function (e) { report('other-failed', String(e && e.stack || e)); });
