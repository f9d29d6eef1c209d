// A console for the application's commands and events, for trying the
// desktop application by hand.
(function () {
  'use strict';

  var COMMANDS = [
    'lockdown_enter', 'lockdown_exit', 'lockdown_status', 'secure_get', 'secure_set', 'secure_remove',
    'secure_sign', 'secure_environment', 'shell_info', 'shell_start_url', 'shell_take_deep_link',
    'shell_open_external', 'running_apps', 'close_apps', 'levels_full', 'levels_restore'
  ];

  var bridge = window.__KESTROVA_BRIDGE__;
  var desktop = window.__KESTROVA_DESKTOP__;

  function log(text, kind) {
    var item = document.createElement('li');
    item.textContent = new Date().toLocaleTimeString() + '  ' + text;
    if (kind) item.className = kind;
    var list = document.getElementById('log');
    list.insertBefore(item, list.firstChild);
  }

  function invoke(command, args) {
    if (!bridge) {
      log(command + ': not running in the desktop application', 'error');
      return;
    }
    bridge.invoke(command, args).then(
      function (value) { log(command + ' → ' + JSON.stringify(value)); },
      function (err) { log(command + ' ✗ ' + (typeof err === 'string' ? err : String(err)), 'error'); }
    );
  }

  var select = document.getElementById('command');
  COMMANDS.forEach(function (name) {
    var option = document.createElement('option');
    option.value = option.textContent = name;
    select.appendChild(option);
  });

  document.getElementById('console').addEventListener('submit', function (event) {
    event.preventDefault();
    var args;
    try {
      args = JSON.parse(document.getElementById('args').value || '{}');
    } catch (err) {
      log('arguments are not JSON: ' + err.message, 'error');
      return;
    }
    invoke(select.value, args);
  });

  Array.prototype.forEach.call(document.querySelectorAll('.presets button'), function (button) {
    button.addEventListener('click', function () {
      select.value = button.dataset.command;
      document.getElementById('args').value = button.dataset.args;
      invoke(button.dataset.command, JSON.parse(button.dataset.args));
    });
  });

  if (desktop) {
    document.getElementById('identity').textContent =
      'Inside Kestrova ' + desktop.version + ' (build ' + desktop.build + ', ' + desktop.os + ') for ' + desktop.site;
  } else {
    document.getElementById('identity').textContent = 'Not inside the desktop application.';
  }

  if (bridge) {
    bridge.listen('lockdown://event', function (payload) { log('event lockdown://event ' + JSON.stringify(payload), 'event'); });
    bridge.listen('shell://deep-link', function () {
      log('event shell://deep-link', 'event');
      invoke('shell_take_deep_link', {});
    });
    bridge.invoke('shell_info', {}).then(function (info) {
      document.getElementById('info').textContent = 'shell_info: ' + JSON.stringify(info);
    }, function (err) {
      document.getElementById('info').textContent = 'shell_info failed: ' + err;
    });
    invoke('shell_take_deep_link', {});
  }
})();
