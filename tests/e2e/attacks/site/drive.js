// The site's test page: reports to the test, and carries out the steps the
// test queues for it (attacks included) for the life of the page.
'use strict';

const SITE = location.protocol + '//' + location.host;
const loadId = Math.random().toString(36).slice(2);
let popup = null;

function report(stage, data) {
  return fetch('/report/' + stage, { method: 'POST', body: JSON.stringify(data) });
}

function settle(promise) {
  return promise.then(function (value) { return { ok: true, value: value }; },
                      function (error) { return { ok: false, error: String(error) }; });
}

function invoke(name, args) {
  return window.__KESTROVA_BRIDGE__.invoke(name, args || {});
}

function rects() {
  const out = {};
  document.querySelectorAll('[id]').forEach(function (element) {
    const r = element.getBoundingClientRect();
    out[element.id] = { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
  });
  return out;
}

// A page of the site's origin that is not a site page: a blob: document. Its
// calls pass the origin check and meet the caller-page check. It follows its
// own steps through the site server; its button makes the main window load a
// page of the site and, in the same turn, calls a command.
function blobPage() {
  const html = '<!doctype html><title>blob page</title>' +
    '<button id="go" style="position:fixed;left:0;top:0;width:600px;height:200px">go</button><script>' +
    'const site = ' + JSON.stringify(SITE) + ';' +
    'function post(p, d) { return fetch(site + p, { method: "POST", body: JSON.stringify(d) }); }' +
    'async function raw(name, args) {' +
    '  try { const r = await fetch("ipc://localhost/" + name, { method: "POST", body: JSON.stringify(args) });' +
    '        return { status: r.status, body: await r.text() }; } catch (e) { return { error: String(e) }; } }' +
    'document.getElementById("go").addEventListener("click", function () {' +
    '  window.open(site + "/slow?from=blob");' +
    '  raw("secure_set", { key: "e2e-pending", value: "set while a site page loads" }); });' +
    '(async function () {' +
    '  post("/report/blob", { href: location.href, bridge: typeof window.__KESTROVA_BRIDGE__ });' +
    '  for (;;) { let step = null;' +
    '    try { step = await (await fetch(site + "/next?page=blob", { cache: "no-store" })).json(); } catch (e) { }' +
    '    if (!step) { await new Promise(function (r) { setTimeout(r, 100); }); continue; }' +
    '    if (step.do === "raw") await post("/report/" + step.id, await raw(step.name, step.args || {})); }' +
    '})();</' + 'script>';
  return URL.createObjectURL(new Blob([html], { type: 'text/html' }));
}

const steps = {
  where: function () { return { href: location.href, loadId: loadId }; },
  rects: function () { return { rects: rects(), loadId: loadId }; },
  invoke: function (step) { return settle(invoke(step.name, step.args)); },
  // Steps with `leave` leave the page once their report is sent: it is all the
  // test hears from the page.
  navigate: function (step) { return { loadId: loadId, leave: function () { location.href = step.url; } }; },
  frame: function (step) {
    const frame = document.createElement('iframe');
    frame.src = step.url;
    document.body.appendChild(frame);
    return { loadId: loadId };
  },
  popup: function () {
    if (!popup || popup.closed) return { open: false };
    let bridge = 'unreachable', identity = 'unreachable';
    try { bridge = typeof popup.__KESTROVA_BRIDGE__; identity = typeof popup.__KESTROVA_DESKTOP__; } catch (e) { }
    return { open: true, bridge: bridge, identity: identity };
  },
  popupGo: function (step) { popup.location.href = step.url; return { loadId: loadId }; },
  // Asks for lockdown and, in the same turn, leaves for another page.
  enterThenGo: function (step) {
    return { loadId: loadId, leave: function () { invoke('lockdown_enter'); location.href = step.url; } };
  },
  blob: function () { const url = blobPage(); return { url: url, leave: function () { location.href = url; } }; }
};

document.addEventListener('DOMContentLoaded', function () {
  document.getElementById('popup-button').addEventListener('click', function () {
    popup = window.open('about:blank');
  });
  report('driver', { href: location.href, loadId: loadId, rects: rects() });
  (async function () {
    for (;;) {
      let step = null;
      try {
        step = await (await fetch("/next?page=" + loadId, { cache: "no-store" })).json();
      } catch (e) {
        await new Promise(function (resolve) { setTimeout(resolve, 200); });
        continue;
      }
      if (!step) continue;
      // Reported before the next step is asked for: the test stops offering
      // a step once it is reported.
      let leave = null;
      try {
        const outcome = await steps[step.do](step);
        if (outcome && outcome.leave) {
          leave = outcome.leave;
          delete outcome.leave;
        }
        await report(step.id, outcome);
      } catch (e) {
        await report(step.id + '-failed', String(e && e.stack || e)).catch(function () { });
      }
      if (leave) leave();
    }
  })();
});
