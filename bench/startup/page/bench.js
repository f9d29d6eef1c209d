'use strict';
// Reports the load, then, when asked, times page calls to the UI process:
//   ?rt=N     N calls each of lockdown_status, shell_info and secure_sign
//             through the application's bridge;
//   ?floor=N  N calls over each of the bare channels of bridge_floor (a POST
//             to its ipc scheme, a script message with a reply).
// Calls are made one after another and timed in ten samples of N/10 calls
// (the page clock is coarse, about 1 ms, so each sample's mean is reported).
async function samples(call, rounds) {
  for (let i = 0; i < 50; ++i) await call();  // warm-up
  const means = [];
  const per = Math.max(1, Math.floor(rounds / 10));
  for (let s = 0; s < 10; ++s) {
    const t0 = performance.now();
    for (let i = 0; i < per; ++i) await call();
    means.push((performance.now() - t0) / per);
  }
  return means;
}

window.addEventListener('load', function () {
  fetch('/loaded', { method: 'POST', body: String(performance.now()) }).then(async function () {
    const query = new URLSearchParams(location.search);
    const rounds = Number(query.get('rt') || 0);
    const floorRounds = Number(query.get('floor') || 0);
    let report = null;
    if (rounds && window.__KESTROVA_BRIDGE__) {
      const bridge = window.__KESTROVA_BRIDGE__;
      const sign = { method: 'POST', path: '/api/answers', ts: 1700000000000, nonce: '0123456789abcdef' };
      report = {
        bridge: await samples(() => bridge.invoke('lockdown_status', {}), rounds),
        shell_info: await samples(() => bridge.invoke('shell_info', {}), rounds),
        secure_sign: await samples(() => bridge.invoke('secure_sign', sign), rounds),
      };
    } else if (floorRounds) {
      const post = () => fetch('ipc://localhost/lockdown_status', { method: 'POST', body: '{}', cache: 'no-store' })
        .then((response) => response.text()).then(JSON.parse);
      const message = () => window.webkit.messageHandlers.floor.postMessage({});
      report = { post: await samples(post, floorRounds), message: await samples(message, floorRounds) };
    }
    if (report) await fetch('/roundtrip', { method: 'POST', body: JSON.stringify(report) });
  });
});
