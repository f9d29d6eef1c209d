// The readiness checks of the demo site against a fake bridge: what each
// machine problem turns into for the person, and that the keyring probe never
// stays behind. The real application runs them in tests/e2e/readiness.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { createClient } from '../../sdk/js/kestrova.js';
import { fakePage } from '../../sdk/js/test/fake_bridge.mjs';
import { CHECK_TITLES, PROBE_KEY, runChecks } from '../../demo/check/checks.js';

const ENVIRONMENT = { appVersion: '2.0.0', os: 'linux', keyConfigured: true, lockdown: false, displays: 1,
                      virtualMachine: null, remoteAccess: [], displayServer: 'x11' };

// A machine with nothing wrong; CHANGES replace single answers.
function machine(changes = {}) {
  const store = new Map();
  const page = fakePage({
    answers: {
      shell_info: { appVersion: '2.0.0', os: 'linux', site: 'https://app.kestrova.com', keyConfigured: true },
      secure_environment: ENVIRONMENT,
      running_apps: [],
      secure_set: ({ key, value }) => { store.set(key, value); return null; },
      secure_get: ({ key }) => store.get(key) ?? null,
      secure_remove: ({ key }) => { store.delete(key); return null; },
      levels_full: null,
      levels_restore: null,
      ...changes,
    },
  });
  return { page, store, client: createClient(page.scope) };
}

const byId = (results) => Object.fromEntries(results.map((r) => [r.id, r]));
const thrower = (text) => () => { throw text; };

describe('readiness checks', () => {
  it('a machine with nothing wrong passes every check, in the order shown', async () => {
    const { store, client } = machine();
    const updates = [];
    const results = await runChecks(client, { onUpdate: (r) => updates.push(r.length) });
    assert.deepEqual(results.map((r) => r.id), CHECK_TITLES.map(([id]) => id));
    assert.deepEqual(results.filter((r) => r.status !== 'pass'), []);
    assert.equal(updates.at(-1), CHECK_TITLES.length);
    assert.equal(store.has(PROBE_KEY), false);
  });

  it('each problem fails its own check with advice, and only that check', async () => {
    const cases = [
      ['displays', { secure_environment: { ...ENVIRONMENT, displays: 2 } }, /2 screens/, /Disconnect/],
      ['virtual-machine', { secure_environment: { ...ENVIRONMENT, virtualMachine: 'VirtualBox' } }, /VirtualBox/,
        /not inside a virtual machine/],
      ['remote-access', { secure_environment: { ...ENVIRONMENT, remoteAccess: ['AnyDesk', 'TeamViewer'] } },
        /AnyDesk, TeamViewer/, /Quit these programs/],
      ['applications', { running_apps: [{ pid: 5, name: 'Slack', closable: true },
                                        { pid: 6, name: 'Root shell', closable: false }] },
        /Slack, Root shell/, /cannot close Root shell/],
      ['keyring', { secure_set: thrower("Couldn't access platform secure storage: The default keyring is locked") },
        /locked/, /Unlock/],
      ['keyring', { secure_set: thrower("Couldn't access platform secure storage: The name is not activatable") },
        /No keyring answered/, /GNOME Keyring/],
      ['keyring', { secure_get: () => 'something else' }, /did not give back/, /Restart/],
      ['sound', { levels_full: thrower('Connection refused') }, /could not set/, /sound device/],
      ['application', { shell_info: thrower('not allowed from this page') }, /could not check/, /Restart Kestrova/],
    ];
    for (const [id, changes, summary, advice] of cases) {
      const results = byId(await runChecks(machine(changes).client));
      const failed = Object.values(results).filter((r) => r.status === 'fail').map((r) => r.id);
      assert.deepEqual(failed, [id], JSON.stringify(changes));
      assert.match(results[id].summary, summary);
      assert.match(results[id].advice, advice);
    }
  });

  it('sound: no input device fails; a page that cannot tell does not fail', async () => {
    const none = byId(await runChecks(machine().client, { audioInputs: async () => 0 }));
    assert.equal(none.sound.status, 'fail');
    assert.match(none.sound.advice, /microphone/);
    for (const count of [1, null]) {
      const results = byId(await runChecks(machine().client, { audioInputs: async () => count }));
      assert.equal(results.sound.status, 'pass', String(count));
    }
  });

  it('the application\'s own text is kept for support', async () => {
    const text = "Couldn't access platform secure storage: The default keyring is locked";
    const results = byId(await runChecks(machine({ secure_set: thrower(text) }).client));
    assert.equal(results.keyring.details, text);
  });

  it('a failure after storing still removes the probe', async () => {
    const { store, client } = machine({ secure_get: thrower('Platform secure storage failure: broken') });
    const results = byId(await runChecks(client));
    assert.equal(results.keyring.status, 'fail');
    assert.equal(store.has(PROBE_KEY), false);
  });

  it('a report failure fails the four environment checks; the session type is optional', async () => {
    const failed = byId(await runChecks(machine({ secure_environment: thrower('broken') }).client));
    assert.deepEqual(['displays', 'virtual-machine', 'remote-access', 'display-server'].map((id) => failed[id].status),
                     ['fail', 'fail', 'fail', 'fail']);
    const { displayServer, ...older } = ENVIRONMENT;
    const wayland = byId(await runChecks(machine({ secure_environment: { ...ENVIRONMENT, displayServer: 'wayland' } }).client));
    const absent = byId(await runChecks(machine({ secure_environment: older }).client));
    assert.equal(displayServer, 'x11');
    assert.equal(wayland['display-server'].status, 'pass');
    assert.match(wayland['display-server'].advice, /X11/);
    assert.equal(absent['display-server'].status, 'pass');
  });

  it('outside the application only the first check runs, and it fails', async () => {
    const results = await runChecks(createClient({}));
    assert.deepEqual(results.map((r) => [r.id, r.status]), [['desktop', 'fail']]);
  });
});
