// The start page: ask the application where to go, check that the website
// answers, then replace this page with it. Retries by itself while offline.
(function () {
  'use strict';

  var RETRY_MS = 8000;
  var TIMEOUT_MS = 10000;

  var retryTimer = null;

  function invoke(command, args) {
    var bridge = window.__KESTROVA_BRIDGE__;
    if (!bridge || typeof bridge.invoke !== 'function') {
      return Promise.reject(new Error('Not running in the desktop app.'));
    }
    return bridge.invoke(command, args || {});
  }

  function show(id) {
    document.getElementById('loading').hidden = id !== 'loading';
    document.getElementById('offline').hidden = id !== 'offline';
  }

  function probe(url) {
    var controller = typeof AbortController === 'function' ? new AbortController() : null;
    var timer = setTimeout(function () {
      if (controller) controller.abort();
    }, TIMEOUT_MS);
    var options = { mode: 'no-cors', cache: 'no-store' };
    if (controller) options.signal = controller.signal;
    return fetch(url, options).then(
      function () {
        clearTimeout(timer);
      },
      function (err) {
        clearTimeout(timer);
        throw err;
      }
    );
  }

  function attempt() {
    if (retryTimer !== null) {
      clearTimeout(retryTimer);
      retryTimer = null;
    }
    show('loading');
    var target;
    invoke('shell_start_url')
      .then(function (url) {
        target = url;
        return probe(new URL('/robots.txt', url).href);
      })
      .then(function () {
        window.location.replace(target);
      })
      .catch(function (err) {
        show('offline');
        document.getElementById('detail').textContent =
          navigator.onLine === false ? 'Your computer is offline.' : '';
        if (err instanceof Error && String(err.message).indexOf('desktop app') !== -1) return;
        retryTimer = setTimeout(attempt, RETRY_MS);
      });
  }

  document.getElementById('retry').addEventListener('click', attempt);
  window.addEventListener('online', attempt);
  attempt();
})();
