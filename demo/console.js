// The console: every command with a preset, the identity and the two
// version numbers, answers and events as they come, and links opened outside
// with a visible message when that fails.
import { desktop, events, invoke, isDesktop, KestrovaError, shell } from '/sdk/kestrova.js';
import { COMMAND_GUIDE } from '/commands.js';

const $ = (id) => document.getElementById(id);

function log(text, kind) {
  const item = document.createElement('li');
  item.textContent = new Date().toLocaleTimeString() + '  ' + text;
  if (kind) item.className = kind;
  $('log').insertBefore(item, $('log').firstChild);
}

function describeError(error) {
  if (error instanceof KestrovaError) return `${error.message}  [${error.code}]`;
  return String(error && error.message || error);
}

async function run(command, args) {
  try {
    const value = await invoke(command, args);
    log(`${command} → ${JSON.stringify(value)}`);
  } catch (error) {
    log(`${command} ✗ ${describeError(error)}`, 'error');
  }
}

function showCommands() {
  const body = $('commands');
  for (const entry of COMMAND_GUIDE) {
    const row = body.insertRow();
    row.insertCell().innerHTML = '<code></code><br><span class="muted"></span>';
    row.cells[0].querySelector('code').textContent = entry.name;
    row.cells[0].querySelector('span').textContent = entry.call;
    row.insertCell().textContent = entry.text;
    const example = JSON.stringify(entry.args);
    row.insertCell().innerHTML = '<code></code>';
    row.cells[2].firstChild.textContent = Object.keys(entry.args).length ? example : 'none';
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = 'Preset';
    button.title = `Call ${entry.name} with ${example}`;
    button.addEventListener('click', () => {
      $('command').value = entry.name;
      $('args').value = example;
      run(entry.name, entry.args);
    });
    row.insertCell().appendChild(button);

    const option = document.createElement('option');
    option.value = option.textContent = entry.name;
    $('command').appendChild(option);
  }
}

function showIdentity() {
  if (!isDesktop()) {
    $('identity').textContent = 'Not inside the Kestrova desktop application: the commands will not answer.';
    return;
  }
  $('identity').textContent = `Inside Kestrova for ${desktop.site}, on ${desktop.os}.`;
  $('desktop-version').textContent = `${desktop.version} (build ${desktop.build})`;
  shell.info().then(
    (info) => { $('package-version').textContent = info.appVersion; },
    (error) => { $('package-version').textContent = 'shell_info failed: ' + describeError(error); });
}

function notice(text, good) {
  const box = $('link-notice');
  box.textContent = text;
  box.className = 'notice ' + (good ? 'good' : 'bad');
  box.hidden = false;
  requestAnimationFrame(() => box.scrollIntoView({ block: 'nearest' }));
}

// Links marked data-outside go through shell_open_external, which says when
// the system could not open them; a plain link to another host is opened by
// the application's navigation rules and gives the page no answer.
function wireLinks() {
  for (const link of document.querySelectorAll('a[data-outside]')) {
    link.addEventListener('click', async (event) => {
      if (!isDesktop()) return;
      event.preventDefault();
      try {
        await shell.openExternal(link.href);
        notice(`Opened ${link.href} outside the application.`, true);
      } catch (error) {
        const reason = error instanceof KestrovaError && error.code === 'links-closed'
          ? 'links are closed during the test.'
          : error.message;
        notice(`This link could not be opened outside the application: ${link.href} — ${reason}`, false);
      }
    });
  }
}

$('console').addEventListener('submit', (event) => {
  event.preventDefault();
  let args;
  try {
    args = JSON.parse($('args').value || '{}');
  } catch (error) {
    log('the arguments are not JSON: ' + error.message, 'error');
    return;
  }
  run($('command').value, args);
});

showCommands();
showIdentity();
wireLinks();
events.onLockdownEvent((payload) => log('event lockdown://event ' + JSON.stringify(payload), 'event'));
events.onDeepLink((link) => log('kestrova: link ' + link, 'event'),
                  { onError: (error) => log('shell_take_deep_link ✗ ' + describeError(error), 'error') });
