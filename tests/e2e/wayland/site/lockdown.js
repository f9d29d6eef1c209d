// Forwards every lockdown event and every key the page receives to the test
// server, and runs the actions the test queues for this page (commands
// through the bridge), posting each result back.
'use strict';
(async function () {
  const bridge = window.__KESTROVA_BRIDGE__;

  function post(path, data) {
    return fetch(path, { method: 'POST', body: JSON.stringify(data), cache: 'no-store' });
  }

  function settle(promise) {
    return promise.then(function (value) { return { ok: true, value: value }; },
                        function (error) { return { ok: false, error: String(error) }; });
  }

  bridge.listen('lockdown://event', function (payload) { post('/event', payload); });
  // A key the compositor kept for itself (a window-manager shortcut) never
  // gets here.
  document.addEventListener('keydown', function (e) {
    post('/report/key-' + e.key, { key: e.key, alt: e.altKey, meta: e.metaKey });
  });

  const actions = {
    invoke: function (a) { return settle(bridge.invoke(a.name, a.args || {})); },
    // What the page sees of its window and screen, in the compositor's
    // logical pixels.
    viewport: function () {
      return { width: window.innerWidth, height: window.innerHeight,
               screenWidth: window.screen.width, screenHeight: window.screen.height };
    }
  };

  const page = await (await post('/ready', { href: location.href })).json();
  for (;;) {
    let command = null;
    try {
      const response = await fetch('/next?page=' + page, { cache: 'no-store' });
      if (response.status === 200) command = await response.json();
    } catch (e) {
      await new Promise(function (resolve) { setTimeout(resolve, 200); });
    }
    if (command === null) continue;
    let result;
    try {
      result = await actions[command.action](command);
    } catch (e) {
      result = { ok: false, error: 'page: ' + String(e) };
    }
    await post('/result/' + command.id, result);
  }
})().catch(function (e) { fetch('/report/page-failed', { method: 'POST', body: String(e && e.stack || e) }); });
