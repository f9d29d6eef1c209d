// A short practice test: prepare (close applications, enter lockdown, raise
// the sound levels), one question, finish (sign the answer, leave lockdown,
// restore the sound levels), with the lockdown events shown as they arrive.
import { events, heartbeat, isDesktop, KestrovaError, levels, lockdown, prepareTest, secure } from '/sdk/kestrova.js';

const $ = (id) => document.getElementById(id);
const ANSWERS = '/api/answers';
const seen = [];

const EVENT_WORDS = {
  'exit-attempt': () => 'Someone tried to close the test window.',
  'focus-lost': () => 'The test window lost the focus.',
  'focus-returned': (e) => `The test window has the focus again (away ${e.awayMs ?? '?'} ms).`,
  'virtual-machine': (e) => `This test is running inside ${e.detail}.`,
  'remote-access': (e) => `Remote-access software is running: ${e.detail}.`,
  'overlay-window': (e) => `A window of ${e.detail} was laid over the test; it was closed.`,
  'app-launched': (e) => `${e.detail} was started during the test; it was closed.`,
  'screen-share-app': (e) => `Screen-sharing or recording software: ${e.detail}; it was closed.`,
  'virtual-camera': (e) => `A virtual camera: ${e.detail}; it was closed.`,
  'displays': (e) => `The number of screens changed to ${e.count}.`,
  'navigation-blocked': (e) => `Leaving the test was refused (${e.detail}).`,
  'watch-gap': (e) => `The application stopped watching this computer for ${e.awayMs} ms (it was paused or frozen).`,
  'assistive-overlay': (e) => `${e.detail}, an assistive tool, shows a window over the test; it was left open.`,
};
let stopHeartbeat = () => {};

function step(name) {
  let reached = false;
  for (const li of $('steps').children) {
    const current = li.dataset.step === name;
    li.className = current ? 'current' : reached ? '' : 'done';
    if (current) reached = true;
  }
}

function status(text, good) {
  $('status').textContent = text;
  $('status').className = 'notice ' + (good ? 'good' : 'bad');
  $('status').hidden = false;
}

// The confirmation is a modal alert dialog, so a screen reader announces
// it: focus moves into it (its title and the list are read as its name and
// description), Tab stays between its two buttons, Escape cancels, and
// focus goes back to where it was when it closes.
function askToClose(apps) {
  const dialog = $('confirm');
  const buttons = [$('confirm-close'), $('confirm-cancel')];
  const before = document.activeElement;
  $('confirm-apps').replaceChildren(...apps.map((a) => {
    const li = document.createElement('li');
    li.textContent = a.name + (a.closable ? '' : ' (close it yourself)');
    return li;
  }));
  dialog.hidden = false;
  dialog.focus();
  return new Promise((resolve) => {
    const keys = (event) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        done(false);
      } else if (event.key === 'Tab') {
        event.preventDefault();
        const at = buttons.indexOf(document.activeElement);
        const next = event.shiftKey ? (at <= 0 ? buttons.length - 1 : at - 1) : (at + 1) % buttons.length;
        buttons[next].focus();
      }
    };
    const done = (answer) => {
      dialog.hidden = true;
      dialog.removeEventListener('keydown', keys);
      buttons[0].onclick = buttons[1].onclick = null;
      if (before && typeof before.focus === 'function') before.focus();
      resolve(answer);
    };
    dialog.addEventListener('keydown', keys);
    buttons[0].onclick = () => done(true);
    buttons[1].onclick = () => done(false);
  });
}

function explain(error) {
  if (!(error instanceof KestrovaError)) return String(error);
  switch (error.code) {
    case 'not-desktop': return 'Open this page in the Kestrova desktop application to take the test.';
    case 'declined': return 'The test needs those applications closed. Start again when you are ready.';
    case 'apps-running': return `These applications are still running: ${error.apps.join(', ')}. Close them and start again.`;
    default: return `The test could not start: ${error.message}`;
  }
}

// What the application signed: the request line's method and path, the time
// and the nonce, which the signature covers with the key built into it.
function showSigned(signed, error) {
  if (!signed) {
    $('signed-request').textContent = `(not signed: ${error})`;
    return;
  }
  $('signed-request').textContent = `${signed.method} ${signed.path}`;
  $('signed-ts').textContent = `${signed.ts} (${new Date(signed.ts * 1000).toISOString()})`;
  $('signed-nonce').textContent = signed.nonce;
  $('signature').textContent = signed.signature;
}

// Posts the answer with the signature; the server's verdict as text.
async function send(choice, signed) {
  const headers = { 'Content-Type': 'application/json' };
  if (signed) {
    headers['X-Kestrova-Ts'] = String(signed.ts);
    headers['X-Kestrova-Nonce'] = signed.nonce;
    headers['X-Kestrova-Signature'] = signed.signature;
  }
  try {
    const response = await fetch(ANSWERS, { method: 'POST', headers, body: JSON.stringify({ answer: choice }) });
    const reply = await response.json().catch(() => null);
    if (reply && typeof reply.verdict === 'string') return reply.ok ? `✓ ${reply.verdict}` : `✗ ${reply.verdict}`;
    return `The server did not check the answer (HTTP ${response.status}): serve the demo with demo/server.py.`;
  } catch (error) {
    return `The answer could not be sent: ${error.message}`;
  }
}

const PROGRESS = {
  listing: 'Looking for open applications…',
  asking: 'Some applications are open.',
  closing: 'Closing applications…',
  entering: 'Starting test mode…',
};

async function start() {
  $('start').disabled = true;
  try {
    const state = await prepareTest({ confirmClose: askToClose, onStep: (s) => status(PROGRESS[s.step], true) });
    step('lockdown');
    // The page's timers go on when the application is stopped: only an
    // unanswered call shows it, so the page asks every 2 s.
    stopHeartbeat = heartbeat({
      onStall: ({ waitedMs }) => note(`The application has not answered for ${waitedMs} ms.`),
      onResume: ({ stalledMs }) => note(`The application answers again, after ${stalledMs} ms.`),
    });
    status(`Test mode is on (full screen: ${state.fullscreen ? 'yes' : 'no'}, focused: ${state.focused ? 'yes' : 'no'}).`, true);
    await levels.full().catch((error) => status('Test mode is on; the sound levels could not be raised: ' + error.message, false));
    $('prepare').hidden = true;
    $('question').hidden = false;
    step('question');
  } catch (error) {
    status(explain(error), false);
    $('start').disabled = false;
  }
}

async function finish(event) {
  event.preventDefault();
  const choice = new FormData($('answer')).get('n');
  if (!choice) {
    status('Choose an answer first.', false);
    return;
  }
  $('answer').querySelector('button').disabled = true;
  // The answer goes to the server signed by the application; the demo
  // server checks the signature and says what it found.
  let signed = null;
  let signingError = null;
  try {
    signed = await secure.signRequest('POST', ANSWERS);
  } catch (error) {
    signingError = error.message;
  }
  stopHeartbeat();
  try {
    await lockdown.exit();
  } catch (error) {
    status('Could not leave test mode: ' + error.message, false);
  }
  await levels.restore().catch(() => {});
  $('question').hidden = true;
  $('finish').hidden = false;
  showSigned(signed, signingError);
  $('verdict').textContent = 'Sending the answer…';
  $('verdict').textContent = await send(choice, signed);
  const awayMs = seen.filter((e) => e.kind === 'focus-returned').reduce((sum, e) => sum + (e.awayMs ?? 0), 0);
  $('result').textContent = (choice === '29' ? 'Correct: 29 is prime. ' : `${choice} is not prime (29 is). `) +
    `The application reported ${seen.length} event${seen.length === 1 ? '' : 's'}; time away from the test: ${awayMs} ms.`;
  step('finish');
  status('Test mode is off. You can close or use other applications again.', true);
}

function note(text) {
  if ($('events').querySelector('.muted')) $('events').replaceChildren();
  const li = document.createElement('li');
  li.className = 'event';
  li.textContent = `${new Date().toLocaleTimeString()}  ${text}`;
  $('events').insertBefore(li, $('events').firstChild);
}

// A kind this page does not know (a later application's) is shown by name.
events.onLockdownEvent((event) => {
  seen.push(event);
  note((EVENT_WORDS[event.kind] ?? (() => event.kind))(event));
});

step('prepare');
if (!isDesktop()) status('Open this page in the Kestrova desktop application to take the practice test.', false);
$('start').addEventListener('click', start);
$('answer').addEventListener('submit', finish);
