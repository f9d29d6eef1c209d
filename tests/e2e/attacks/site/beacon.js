// Pages of the other hosts: tell their own server what they see.
'use strict';
function beacon(what, data) {
  return fetch('/beacon/' + what, { method: 'POST', body: JSON.stringify(data || {}) });
}
function pageState() {
  return { href: location.href, bridge: typeof window.__KESTROVA_BRIDGE__,
           identity: typeof window.__KESTROVA_DESKTOP__ };
}
