'use strict';
// Reports the load, then (when asked) the round trip of lockdown_status.
window.addEventListener('load', function () {
  fetch('/loaded', { method: 'POST', body: String(performance.now()) }).then(function () {
    const rounds = Number(new URLSearchParams(location.search).get('rt') || 0);
    const bridge = window.__KESTROVA_BRIDGE__;
    if (!rounds || !bridge) return;
    (async function () {
      // The page clock is coarse (about 1 ms), so calls are timed in batches
      // of ten as well as one by one.
      const single = [], batched = [];
      for (let i = 0; i < 50; ++i) await bridge.invoke('lockdown_status', {});  // warm-up
      const start = performance.now();
      for (let i = 0; i < rounds; i += 10) {
        const b0 = performance.now();
        for (let j = 0; j < 10; ++j) {
          const t0 = performance.now();
          await bridge.invoke('lockdown_status', {});
          single.push(performance.now() - t0);
        }
        batched.push((performance.now() - b0) / 10);
      }
      const total = performance.now() - start;
      await fetch('/roundtrip', { method: 'POST', body: JSON.stringify({ single: single, batched: batched, total: total }) });
    })();
  });
});
