// The readiness page: shows each check as it finishes, a summary at the top,
// and, when the page was opened with ?report=/some/path, sends the results to
// that path of this site (so the site's support can see them).
import { createClient } from '/sdk/kestrova.js';
import { CHECK_TITLES, runChecks } from '/check/checks.js';

const client = createClient(window);
const $ = (id) => document.getElementById(id);

function render(results, finished) {
  const byId = new Map(results.map((r) => [r.id, r]));
  const shown = client.isDesktop() ? CHECK_TITLES : CHECK_TITLES.slice(0, 1);
  const items = shown.map(([id, title]) => {
    const r = byId.get(id) ?? { id, title, status: 'running', summary: finished ? 'Not checked.' : 'Checking…' };
    const li = document.createElement('li');
    li.className = r.status;
    li.dataset.check = id;
    li.innerHTML = '<span class="mark"></span><div><span class="title"></span> — <span class="text"></span></div>';
    li.querySelector('.mark').textContent = { pass: '✓', fail: '✗', running: '…' }[r.status];
    li.querySelector('.mark').setAttribute('aria-label', r.status);
    li.querySelector('.title').textContent = r.title;
    li.querySelector('.text').textContent = r.summary;
    if (r.advice) {
      const advice = document.createElement('p');
      advice.className = 'advice';
      advice.textContent = (r.status === 'fail' ? 'What to do: ' : 'Note: ') + r.advice;
      li.appendChild(advice);
    }
    if (r.details) {
      const details = document.createElement('p');
      details.className = 'advice muted';
      details.textContent = 'Message: ' + r.details;
      li.appendChild(details);
    }
    return li;
  });
  $('checks').replaceChildren(...items);

  if (!finished) return;
  const failed = results.filter((r) => r.status === 'fail');
  $('summary').className = 'summary ' + (failed.length ? 'fail' : 'pass');
  $('summary').textContent = failed.length === 0
    ? 'This computer is ready for the test.'
    : `${failed.length} ${failed.length === 1 ? 'thing needs' : 'things need'} your attention before the test.`;
}

async function report(results) {
  const param = new URLSearchParams(location.search).get('report');
  if (!param) return;
  // Only a path of this same site, never another address.
  const target = new URL(param, location.href);
  if (target.origin !== location.origin) return;
  const ready = results.every((r) => r.status === 'pass');
  await fetch(target, { method: 'POST', headers: { 'Content-Type': 'application/json' },
                        body: JSON.stringify({ ready, checks: results }) }).catch(() => {});
}

async function check() {
  $('again').disabled = true;
  $('summary').className = 'summary running';
  $('summary').textContent = 'Checking this computer…';
  render([], false);
  const results = await runChecks(client, { onUpdate: (so) => render(so, false) });
  render(results, true);
  $('again').disabled = false;
  await report(results);
}

$('again').addEventListener('click', check);
check();
