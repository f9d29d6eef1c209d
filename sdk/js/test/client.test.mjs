// The kit against a fake bridge: what each function sends, what it answers,
// how refusals arrive, events, and the start of a test.
import assert from 'node:assert/strict';
import { webcrypto } from 'node:crypto';
import { describe, it } from 'node:test';

import { COMMANDS, createClient, KestrovaError } from '../kestrova.js';
import { fakePage, IDENTITY, settle } from './fake_bridge.mjs';

const STATUS = { active: true, fullscreen: true, focused: true };
const APP = (pid, name, closable = true) => ({ pid, name, closable });

describe('outside the application', () => {
  it('loads, says so, and refuses commands with a KestrovaError', async () => {
    for (const scope of [{}, { __KESTROVA_DESKTOP__: IDENTITY }, { __KESTROVA_BRIDGE__: {} }]) {
      const client = createClient(scope);
      assert.equal(client.isDesktop(), false);
      assert.equal(client.desktop, null);
      await assert.rejects(client.lockdown.enter(), (e) =>
        e instanceof KestrovaError && e.code === 'not-desktop' && e.command === 'lockdown_enter');
      const stop = client.events.onLockdownEvent(() => assert.fail('no events outside'));
      assert.equal(typeof stop, 'function');
      stop();
      client.events.onDeepLink(() => {})();
    }
  });

  it('the module itself loads in a place without the application', async () => {
    const kit = await import('../kestrova.js');
    assert.equal(kit.isDesktop(), false);
    assert.equal(kit.desktop, null);
    await assert.rejects(kit.secure.get('k'), { code: 'not-desktop' });
  });
});

describe('inside the application', () => {
  it('publishes the identity as the page sees it', () => {
    const client = createClient(fakePage().scope);
    assert.equal(client.isDesktop(), true);
    assert.deepEqual({ ...client.desktop }, IDENTITY);
    assert.ok(Object.isFrozen(client.desktop));
  });

  it('a malformed identity does not count as the application', () => {
    const page = fakePage({ identity: { site: 'https://app.kestrova.com', version: '1.0.0' } });
    assert.equal(createClient(page.scope).isDesktop(), false);
  });

  // Each function, the command and arguments it sends, and the answer the
  // bridge gives (as the function should answer it).
  const table = [
    [(c) => c.lockdown.enter(), 'lockdown_enter', {}, STATUS],
    [(c) => c.lockdown.exit(), 'lockdown_exit', {}, { ...STATUS, active: false }],
    [(c) => c.lockdown.status(), 'lockdown_status', {}, STATUS],
    [(c) => c.secure.get('token'), 'secure_get', { key: 'token' }, 'v'],
    [(c) => c.secure.get('absent'), 'secure_get', { key: 'absent' }, null],
    [(c) => c.secure.set('token', 'v'), 'secure_set', { key: 'token', value: 'v' }, null],
    [(c) => c.secure.remove('token'), 'secure_remove', { key: 'token' }, null],
    [(c) => c.secure.sign({ method: 'post', path: '/api/x', ts: 42, nonce: '0123456789abcdef', extra: 1 }),
      'secure_sign', { method: 'post', path: '/api/x', ts: 42, nonce: '0123456789abcdef' }, 'ab'.repeat(32)],
    [(c) => c.secure.environment(), 'secure_environment', {},
      { appVersion: '2.0.0', os: 'linux', keyConfigured: true, lockdown: false, displays: 1, virtualMachine: null,
        remoteAccess: [] }],
    [(c) => c.shell.info(), 'shell_info', {},
      { appVersion: '2.0.0', os: 'linux', site: 'https://app.kestrova.com', keyConfigured: true }],
    [(c) => c.shell.startUrl(), 'shell_start_url', {}, 'https://app.kestrova.com/login'],
    [(c) => c.shell.takeDeepLink(), 'shell_take_deep_link', {}, 'kestrova://open/tests/42'],
    [(c) => c.shell.openExternal('https://example.com/'), 'shell_open_external', { url: 'https://example.com/' }, null],
    [(c) => c.apps.running(), 'running_apps', {}, [APP(10, 'Slack')]],
    [(c) => c.apps.close([10, 11], { force: true }), 'close_apps', { pids: [10, 11], force: true }, []],
    [(c) => c.apps.close([APP(10, 'Slack')]), 'close_apps', { pids: [10], force: false }, []],
    [(c) => c.levels.full(), 'levels_full', {}, null],
    [(c) => c.levels.restore(), 'levels_restore', {}, null],
  ];

  it('each function sends its command with named arguments and answers the result', async () => {
    for (const [call, command, args, answer] of table) {
      const page = fakePage({ answers: { [command]: answer } });
      const value = await call(createClient(page.scope));
      assert.deepEqual(page.calls, [{ command, args }], command);
      assert.deepEqual(value, answer, command);
    }
    const covered = new Set(table.map(([, command]) => command));
    assert.deepEqual(COMMANDS.filter((name) => !covered.has(name)), [], 'every command has a function');
  });

  it('signRequest signs the path of a URL with a fresh timestamp and nonce', async () => {
    const page = fakePage({ answers: { secure_sign: 'cd'.repeat(32) } });
    page.scope.location = { href: 'https://app.kestrova.com/tests/1' };
    page.scope.crypto = webcrypto;
    const before = Math.floor(Date.now() / 1000);
    const signed = await createClient(page.scope).secure.signRequest('post', '/api/r%C3%A9ponse?x=1#y');
    const sent = page.calls[0].args;
    assert.deepEqual(signed, { method: 'POST', path: '/api/r%C3%A9ponse', ts: sent.ts, nonce: sent.nonce,
                               signature: 'cd'.repeat(32) });
    assert.equal(sent.method, 'post');
    assert.match(sent.nonce, /^[0-9a-f]{32}$/);
    assert.ok(sent.ts >= before && sent.ts <= before + 5);
    await createClient(page.scope).secure.signRequest('GET', 'https://app.kestrova.com/a b');
    assert.equal(page.calls[1].args.path, '/a%20b');
    assert.notEqual(page.calls[1].args.nonce, sent.nonce);
  });

  it('a refusal is a KestrovaError with the exact text, the command and a code', async () => {
    const refusals = [
      ['lockdown_enter', (c) => c.lockdown.enter(), 'apps-running: Firefox, Slack', 'apps-running'],
      ['secure_get', (c) => c.secure.get('k'), 'not allowed from this page', 'not-allowed'],
      ['secure_set', (c) => c.secure.set('k', 'v'),
        "Couldn't access platform secure storage: The default keyring is locked", 'storage-unavailable'],
      ['secure_remove', (c) => c.secure.remove('k'), 'Platform secure storage failure: no such object',
        'storage-failure'],
      ['secure_get', (c) => c.secure.get(''), 'Attribute user is invalid: cannot be empty', 'empty-key'],
      ['secure_sign', (c) => c.secure.sign({ method: 'a-b', path: '/', ts: 0, nonce: 'x' }), 'invalid method',
        'invalid-method'],
      ['secure_sign', (c) => c.secure.sign({ method: 'GET', path: 'x', ts: 0, nonce: 'x' }), 'invalid path',
        'invalid-path'],
      ['secure_sign', (c) => c.secure.sign({ method: 'GET', path: '/', ts: 0, nonce: 'x' }), 'invalid nonce',
        'invalid-nonce'],
      ['close_apps', (c) => c.apps.close([1.5]),
        'invalid argument `pids` for command `close_apps`: expected an array of 32-bit integers', 'invalid-argument'],
      ['shell_open_external', (c) => c.shell.openExternal('https://x.example/'), 'Links are closed during the test.',
        'links-closed'],
      ['shell_open_external', (c) => c.shell.openExternal('ftp://x.example/'), 'unsupported link',
        'unsupported-link'],
      ['levels_full', (c) => c.levels.full(), 'command levels_full is not allowed for this page', 'no-permission'],
      ['levels_restore', (c) => c.levels.restore(), 'something else broke', 'failed'],
    ];
    for (const [command, call, text, code] of refusals) {
      const page = fakePage({ answers: { [command]: () => { throw text; } } });
      await assert.rejects(call(createClient(page.scope)), (e) => {
        assert.ok(e instanceof KestrovaError && e instanceof Error, text);
        assert.equal(e.message, text);
        assert.equal(e.code, code, text);
        assert.equal(e.command, command);
        return true;
      });
    }
    const page = fakePage({ answers: { lockdown_enter: () => { throw 'apps-running: Firefox, Slack'; } } });
    await assert.rejects(createClient(page.scope).lockdown.enter(), { apps: ['Firefox', 'Slack'] });
  });

  it('a name the application does not know, and a failure before the application, are told apart', async () => {
    const page = fakePage();
    await assert.rejects(createClient(page.scope).invoke('lockdown_Enter'),
                         { code: 'unknown-command', message: 'command lockdown_Enter not found' });
    page.answer('running_apps', () => { throw new TypeError('Load failed'); });
    await assert.rejects(createClient(page.scope).apps.running(), { code: 'bridge', message: 'Load failed' });
  });
});

describe('events', () => {
  const event = (kind, extra = {}) => ({ kind, awayMs: null, detail: null, count: null, ...extra });

  it('lockdown events reach the handler until it unsubscribes, filtered by kind when asked', () => {
    const page = fakePage();
    const client = createClient(page.scope);
    const all = [];
    const returns = [];
    const stopAll = client.events.onLockdownEvent((e) => all.push(e));
    const stopSome = client.events.onLockdownEvent((e) => returns.push(e), { kinds: ['focus-returned'] });
    page.send('lockdown://event', event('focus-lost'));
    page.send('lockdown://event', event('focus-returned', { awayMs: 1532 }));
    stopAll();
    stopAll();
    page.send('lockdown://event', event('displays', { count: 2 }));
    assert.deepEqual(all.map((e) => e.kind), ['focus-lost', 'focus-returned']);
    assert.deepEqual(returns, [event('focus-returned', { awayMs: 1532 })]);
    stopSome();
    assert.equal(page.listenerCount('lockdown://event'), 0);
  });

  it('deep links: the waiting one at once, then one per announcement, none after unsubscribing', async () => {
    const waiting = ['kestrova://open/tests/1', null, 'kestrova://open/tests/2', 'kestrova://open/tests/3'];
    const page = fakePage({ answers: { shell_take_deep_link: () => waiting.shift() } });
    const links = [];
    const stop = createClient(page.scope).events.onDeepLink((link) => links.push(link));
    await settle();
    page.send('shell://deep-link', null); // taken by another page: null, nothing handed on
    page.send('shell://deep-link', null);
    await settle();
    stop();
    page.send('shell://deep-link', null);
    await settle();
    assert.deepEqual(links, ['kestrova://open/tests/1', 'kestrova://open/tests/2']);
    assert.equal(page.listenerCount('shell://deep-link'), 0);
  });

  it('a failed take reaches onError', async () => {
    const page = fakePage({ answers: { shell_take_deep_link: () => { throw 'not allowed from this page'; } } });
    const errors = [];
    createClient(page.scope).events.onDeepLink(() => assert.fail('no link'), { onError: (e) => errors.push(e) });
    await settle();
    assert.deepEqual(errors.map((e) => [e.code, e.command]), [['not-allowed', 'shell_take_deep_link']]);
  });
});

describe('prepareTest', () => {
  // running_apps answers the lists in turn; close_apps answers what the test
  // says is left; lockdown_enter answers or refuses in turn.
  function machine({ lists, left = [], enters = [STATUS] }) {
    const page = fakePage({
      answers: {
        running_apps: () => lists.shift() ?? [],
        close_apps: () => left.shift() ?? [],
        lockdown_enter: () => {
          const next = enters.shift();
          if (typeof next === 'string') throw next;
          return next;
        },
      },
    });
    return { page, client: createClient(page.scope), commands: () => page.calls.map((c) => c.command) };
  }

  it('with nothing running it enters lockdown without asking', async () => {
    const { client, commands } = machine({ lists: [[]] });
    const status = await client.prepareTest({ confirmClose: () => assert.fail('nothing to ask') });
    assert.deepEqual(status, STATUS);
    assert.deepEqual(commands(), ['running_apps', 'lockdown_enter']);
  });

  it('asks, closes the closable ones, then enters; steps are reported', async () => {
    const { page, client, commands } = machine({ lists: [[APP(10, 'Slack'), APP(11, 'Root tool', false)]] });
    const asked = [];
    const steps = [];
    await client.prepareTest({
      confirmClose: async (list, context) => { asked.push([list.map((a) => a.name), context]); return true; },
      onStep: (s) => steps.push(s.step),
    });
    assert.deepEqual(asked, [[['Slack', 'Root tool'], { attempt: 1, attempts: 3 }]]);
    assert.deepEqual(commands(), ['running_apps', 'close_apps', 'lockdown_enter']);
    assert.deepEqual(page.calls[1].args, { pids: [10], force: false });
    assert.deepEqual(steps, ['listing', 'asking', 'closing', 'entering']);
  });

  it('"force" from the page closes at once', async () => {
    const { page, client } = machine({ lists: [[APP(10, 'Slack')]] });
    await client.prepareTest({ confirmClose: () => 'force' });
    assert.deepEqual(page.calls[1].args, { pids: [10], force: true });
  });

  it('a person who declines stops it before anything is closed', async () => {
    const { client, commands } = machine({ lists: [[APP(10, 'Slack'), APP(12, 'Zoom')]] });
    await assert.rejects(client.prepareTest({ confirmClose: () => false }), (e) =>
      e instanceof KestrovaError && e.code === 'declined' && e.apps.join() === 'Slack,Zoom');
    assert.deepEqual(commands(), ['running_apps']);
  });

  it('an application that will not close is asked about again, then named in the refusal', async () => {
    const stubborn = APP(10, 'Editor');
    const { client, commands } = machine({ lists: [[stubborn], [stubborn]], left: [[stubborn], [stubborn]] });
    await assert.rejects(client.prepareTest({ confirmClose: () => true, attempts: 2 }), (e) =>
      e.code === 'apps-running' && e.command === 'close_apps' && e.apps.join() === 'Editor');
    assert.deepEqual(commands(), ['running_apps', 'close_apps', 'running_apps', 'close_apps']);
  });

  it('an application started between closing and entering: listed again, then it succeeds', async () => {
    const { client, commands } = machine({
      lists: [[APP(10, 'Slack')], [APP(13, 'Discord')]],
      enters: ['apps-running: Discord', STATUS],
    });
    const asked = [];
    await client.prepareTest({ confirmClose: (list) => { asked.push(list[0].name); return true; } });
    assert.deepEqual(asked, ['Slack', 'Discord']);
    assert.deepEqual(commands(),
      ['running_apps', 'close_apps', 'lockdown_enter', 'running_apps', 'close_apps', 'lockdown_enter']);
  });

  it('the last refusal of lockdown_enter is passed on with its exact text; other refusals at once', async () => {
    const racing = machine({ lists: [], enters: ['apps-running: Discord', 'apps-running: Discord'] });
    await assert.rejects(racing.client.prepareTest({ confirmClose: () => true, attempts: 2 }),
                         { message: 'apps-running: Discord', command: 'lockdown_enter', apps: ['Discord'] });
    const page = machine({ lists: [], enters: ['not allowed from this page'] });
    await assert.rejects(page.client.prepareTest({ confirmClose: () => true }), { code: 'not-allowed' });
    assert.deepEqual(page.commands(), ['running_apps', 'lockdown_enter']);
  });

  it('needs confirmClose', async () => {
    const { client } = machine({ lists: [] });
    await assert.rejects(client.prepareTest({}), TypeError);
  });
});

describe('heartbeat', () => {
  const STATUS_CALL = 'lockdown_status';
  const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const statusCalls = (page) => page.calls.filter((c) => c.command === STATUS_CALL).length;

  it('outside the application it does nothing; it needs onStall and positive times', () => {
    const stop = createClient({}).heartbeat({ onStall: () => assert.fail('no stall outside') });
    assert.equal(typeof stop, 'function');
    stop();
    const client = createClient(fakePage().scope);
    assert.throws(() => client.heartbeat({}), TypeError);
    assert.throws(() => client.heartbeat({ onStall() {}, every: 0 }), TypeError);
    assert.throws(() => client.heartbeat({ onStall() {}, timeout: -1 }), TypeError);
  });

  it('an application that answers, even with a refusal, is no stall; stopping ends the calls', async () => {
    for (const answer of [STATUS, () => { throw 'not allowed from this page'; }]) {
      const page = fakePage({ answers: { [STATUS_CALL]: answer } });
      const stalls = [];
      const stop = createClient(page.scope).heartbeat({ onStall: (s) => stalls.push(s), every: 5, timeout: 40 });
      // Timers run late on a busy machine: waited for by count, not by time.
      for (let i = 0; i < 300 && statusCalls(page) < 3; i++) await wait(10);
      stop();
      const calls = statusCalls(page);
      assert.ok(calls >= 3, `calls ${calls}`);
      await wait(30);
      assert.equal(statusCalls(page), calls, 'no call after stop');
      assert.deepEqual(stalls, []);
    }
  });

  it('a call left unanswered is told once, with no calls piling up, and the answer after it ends the stall', async () => {
    // The first call answers at once; the second hangs (a stopped application).
    let release = null;
    let first = true;
    const page = fakePage();
    page.answer(STATUS_CALL, () => {
      if (first) { first = false; return STATUS; }
      return new Promise((r) => { release = () => r(STATUS); });
    });
    const told = [];
    const stop = createClient(page.scope).heartbeat({
      onStall: (s) => told.push(['stall', s.waitedMs]), onResume: (r) => told.push(['resume', r.stalledMs]),
      every: 5, timeout: 30,
    });
    await wait(150);
    assert.equal(statusCalls(page), 2, 'one call at a time');
    assert.equal(told.length, 1);
    assert.equal(told[0][0], 'stall');
    assert.ok(told[0][1] >= 30, `waited ${told[0][1]}`);
    release();
    await wait(60);
    stop();
    assert.equal(told[1][0], 'resume');
    assert.ok(told[1][1] >= 100, `stalled ${told[1][1]}`);
    assert.ok(statusCalls(page) > 2, 'the calls go on once answered');
  });
});
