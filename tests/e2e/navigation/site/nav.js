// Shared by the test pages: reports to the test, the command bridge, and the
// loop that carries out the test's steps on the page shown.
'use strict';

const loadId = Math.random().toString(36).slice(2);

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

function sleep(ms) {
  return new Promise(function (resolve) { setTimeout(resolve, ms); });
}

// Lockdown events received by this page, in order.
const lockdownEvents = [];
if (window.__KESTROVA_BRIDGE__) {
  window.__KESTROVA_BRIDGE__.listen('lockdown://event', function (payload) { lockdownEvents.push(payload); });
}

// Steps every page can carry out; a page adds its own.
const steps = {
  where: function () { return { href: location.href, loadId: loadId, historyLength: history.length }; },
  back: function () { history.back(); return { href: location.href, loadId: loadId }; },
  rects: function () {
    const rects = {};
    document.querySelectorAll('[id]').forEach(function (element) {
      const r = element.getBoundingClientRect();
      rects[element.id] = { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
    });
    return { rects: rects, loadId: loadId };
  },
  events: function () { return lockdownEvents.slice(); },
  lockdown: function () { return settle(invoke('lockdown_enter')); },
  status: function () { return settle(invoke('lockdown_status')); },
  navigate: function (step) { location.href = step.url; return { loadId: loadId }; },
  frame: function (step) {
    const frame = document.createElement('iframe');
    frame.src = step.url;
    document.body.appendChild(frame);
    return { loadId: loadId };
  },
  form: function (step) {
    const form = document.createElement('form');
    form.method = 'GET';
    form.action = step.url;
    document.body.appendChild(form);
    form.submit();
    return { loadId: loadId };
  }
};

// Asks the test for the next step, carries it out and reports its result
// under the step's id; runs for the life of the page.
async function followSteps() {
  for (;;) {
    let step = null;
    try {
      step = await (await fetch('/next', { cache: 'no-store' })).json();
    } catch (e) {
      await sleep(200);
      continue;
    }
    if (!step) continue;
    try {
      report(step.id, await steps[step.do](step));
    } catch (e) {
      report(step.id + '-failed', String(e && e.stack || e));
    }
  }
}
