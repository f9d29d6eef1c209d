// Every page of the local site reports to the test server, under a stage
// named after its path ("/login" -> "login", "/tests/7" -> "tests-7"), what
// the bridge answers there, once the page has been painted.
'use strict';

(async function () {
  const stage = location.pathname.replace(/^\/+/, '').replace(/\//g, '-') || 'root';
  document.getElementById('where').textContent = 'Local test site: ' + location.pathname;
  const data = { page: location.pathname + location.search, identity: window.__KESTROVA_DESKTOP__ || null,
                 size: [window.innerWidth, window.innerHeight] };
  const bridge = window.__KESTROVA_BRIDGE__;
  try {
    data.info = await bridge.invoke('shell_info', {});
    data.status = await bridge.invoke('lockdown_status', {});
    if (stage !== 'login') data.link = await bridge.invoke('shell_take_deep_link', {});
  } catch (e) {
    data.error = String(e);
  }
  // Two animation frames: the page has been laid out and drawn once.
  await new Promise(function (resolve) { requestAnimationFrame(function () { requestAnimationFrame(resolve); }); });
  await fetch('/report/' + stage, { method: 'POST', body: JSON.stringify(data) });
})();
