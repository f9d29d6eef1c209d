// The Kestrova desktop integration kit for the website: one function per
// native command with named arguments, errors as KestrovaError, event
// subscriptions, and the usual start of a test. A plain ES module with no
// build step: `import { isDesktop, lockdown } from '/sdk/kestrova.js'`.
//
// Outside the desktop application the module still loads: isDesktop() is
// false, `desktop` is null, commands reject with a KestrovaError whose code is
// "not-desktop", and subscriptions do nothing.
//
// Types: kestrova.d.ts beside this file.

/** The event carrying every lockdown event. */
export const LOCKDOWN_EVENT = 'lockdown://event';
/** The event announcing that a `kestrova:` link is waiting. */
export const DEEP_LINK_EVENT = 'shell://deep-link';

/** The sixteen commands, in the application's order. */
export const COMMANDS = Object.freeze([
  'lockdown_enter', 'lockdown_exit', 'lockdown_status',
  'secure_get', 'secure_set', 'secure_remove', 'secure_sign', 'secure_environment',
  'shell_info', 'shell_start_url', 'shell_take_deep_link', 'shell_open_external',
  'running_apps', 'close_apps', 'levels_full', 'levels_restore',
]);

/** Every kind a lockdown event can have. */
export const LOCKDOWN_EVENT_KINDS = Object.freeze([
  'exit-attempt', 'focus-lost', 'focus-returned', 'virtual-machine', 'remote-access', 'overlay-window',
  'app-launched', 'screen-share-app', 'virtual-camera', 'displays', 'navigation-blocked', 'watch-gap', 'assistive-overlay',
]);

/** The heartbeat's defaults: a call every 2 s, a stall after 5 s without an answer. */
export const HEARTBEAT_EVERY_MS = 2000;
export const HEARTBEAT_TIMEOUT_MS = 5000;

const NOT_DESKTOP = 'not running in the Kestrova desktop application';
const APPS_RUNNING_PREFIX = 'apps-running: ';

// The application's error texts and the code each gets: a text that equals
// `exact`, or begins with `prefix` and ends with `suffix`. Texts that match
// none get "failed". The list is checked against the application's sources.
/** @type {ReadonlyArray<import('./kestrova.js').ErrorText>} */
export const ERROR_TEXTS = Object.freeze(/** @type {import('./kestrova.js').ErrorText[]} */ ([
  { code: 'not-allowed', exact: 'not allowed from this page' },
  { code: 'invalid-method', exact: 'invalid method' },
  { code: 'invalid-path', exact: 'invalid path' },
  { code: 'invalid-nonce', exact: 'invalid nonce' },
  { code: 'links-closed', exact: 'Links are closed during the test.' },
  { code: 'unsupported-link', exact: 'unsupported link' },
  { code: 'empty-key', exact: 'Attribute user is invalid: cannot be empty' },
  { code: 'not-utf8', exact: 'Data is not UTF-8 encoded' },
  { code: 'apps-running', prefix: APPS_RUNNING_PREFIX },
  { code: 'screen-not-covered', prefix: 'screen-not-covered: ' },
  { code: 'x-display', prefix: 'x-display: ' },
  { code: 'nested-display', prefix: 'nested-display: ' },
  { code: 'compositor-code', prefix: 'compositor-code: ' },
  { code: 'screenshot-access', prefix: 'screenshot-access: ' },
  { code: 'storage-unavailable', prefix: "Couldn't access platform secure storage: " },
  { code: 'storage-failure', prefix: 'Platform secure storage failure: ' },
  { code: 'invalid-argument', prefix: 'invalid argument `' },
  { code: 'no-permission', prefix: 'command ', suffix: ' is not allowed for this page' },
  { code: 'unknown-command', prefix: 'command ', suffix: ' not found' },
]).map((entry) => Object.freeze(entry)));

/**
 * The code of one of the application's error texts.
 * @param {string} text
 * @returns {import('./kestrova.js').KestrovaErrorCode}
 */
export function errorCode(text) {
  for (const entry of ERROR_TEXTS) {
    if (entry.exact !== undefined ? text === entry.exact
      : text.startsWith(entry.prefix ?? '') && text.endsWith(entry.suffix ?? '') &&
        text.length >= (entry.prefix ?? '').length + (entry.suffix ?? '').length) return entry.code;
  }
  return 'failed';
}

/**
 * A refused command or a refusal of the kit itself. `message` is the
 * application's text, unchanged; `code` sorts it; `command` names the command
 * (null for the kit's own refusals that follow no command).
 */
export class KestrovaError extends Error {
  /**
   * @param {string} message
   * @param {{ command?: string | null, code?: import('./kestrova.js').KestrovaErrorCode, apps?: string[] }} [options]
   */
  constructor(message, options = {}) {
    super(message);
    this.name = 'KestrovaError';
    /** @type {string | null} */
    this.command = options.command ?? null;
    /** @type {import('./kestrova.js').KestrovaErrorCode} */
    this.code = options.code ?? errorCode(message);
    /** @type {string[] | undefined} */
    this.apps = options.apps;
    if (this.apps === undefined && this.code === 'apps-running' && message.startsWith(APPS_RUNNING_PREFIX)) {
      this.apps = message.slice(APPS_RUNNING_PREFIX.length).split(', ').filter((name) => name !== '');
    }
  }
}

/**
 * @param {unknown} value
 * @returns {value is import('./kestrova.js').PageBridge}
 */
function isBridge(value) {
  return typeof value === 'object' && value !== null &&
    typeof (/** @type {any} */ (value).invoke) === 'function' &&
    typeof (/** @type {any} */ (value).listen) === 'function';
}

/**
 * @param {unknown} value
 * @returns {import('./kestrova.js').DesktopIdentity | null}
 */
function readIdentity(value) {
  if (typeof value !== 'object' || value === null) return null;
  const v = /** @type {any} */ (value);
  if (typeof v.site !== 'string' || typeof v.version !== 'string' || typeof v.build !== 'number' ||
      typeof v.os !== 'string') return null;
  return Object.freeze({ site: v.site, version: v.version, build: v.build, os: v.os });
}

/** @returns {void} */
function nothing() {}

/**
 * A client bound to one page's globals: `window` in a page (the default), or
 * any object holding `__KESTROVA_BRIDGE__` and `__KESTROVA_DESKTOP__`.
 * @param {object} [scope]
 * @returns {import('./kestrova.js').KestrovaClient}
 */
export function createClient(scope = globalThis) {
  const globals = /** @type {any} */ (scope ?? {});
  const bridge = isBridge(globals.__KESTROVA_BRIDGE__) ? globals.__KESTROVA_BRIDGE__ : null;
  const desktop = bridge ? readIdentity(globals.__KESTROVA_DESKTOP__) : null;

  /**
   * Calls one command by name; the answer, or a KestrovaError.
   * @param {string} command
   * @param {Record<string, unknown>} [args]
   * @returns {Promise<any>}
   */
  async function invoke(command, args = {}) {
    if (!bridge || !desktop) throw new KestrovaError(NOT_DESKTOP, { command, code: 'not-desktop' });
    try {
      return await bridge.invoke(command, args);
    } catch (reason) {
      // The bridge rejects with the application's text; anything else is a
      // failure of the page side before the call reached the application.
      if (typeof reason === 'string') throw new KestrovaError(reason, { command });
      const text = reason instanceof Error ? reason.message : String(reason);
      throw new KestrovaError(text, { command, code: 'bridge' });
    }
  }

  /**
   * @param {string} event
   * @param {(payload: any) => void} handler
   * @returns {() => void}
   */
  function listen(event, handler) {
    if (typeof handler !== 'function') throw new TypeError('a handler function is needed');
    if (!bridge || !desktop) return nothing;
    const stop = bridge.listen(event, handler);
    let stopped = false;
    return () => {
      if (stopped) return;
      stopped = true;
      stop();
    };
  }

  /** @returns {Promise<null>} */
  const none = async () => null;

  const lockdown = Object.freeze({
    /** Locks the machine down for a test; refused with "apps-running: …" while applications run. */
    enter: () => invoke('lockdown_enter'),
    /** Ends lockdown. */
    exit: () => invoke('lockdown_exit'),
    /** Whether lockdown is active, the window full screen and focused. */
    status: () => invoke('lockdown_status'),
  });

  const secure = Object.freeze({
    /** @param {string} key */
    get: (key) => invoke('secure_get', { key }),
    /** @param {string} key @param {string} value */
    set: (key, value) => invoke('secure_set', { key, value }).then(none),
    /** @param {string} key */
    remove: (key) => invoke('secure_remove', { key }).then(none),
    /** @param {import('./kestrova.js').SignatureRequest} request */
    sign: ({ method, path, ts, nonce }) => invoke('secure_sign', { method, path, ts, nonce }),
    /**
     * Signs a request to URL with a fresh timestamp (seconds) and nonce.
     * @param {string} method
     * @param {string | URL} url
     * @param {{ ts?: number, nonce?: string }} [options]
     */
    signRequest: async (method, url, options = {}) => {
      const path = new URL(String(url), globals.location?.href ?? 'http://localhost/').pathname;
      const ts = options.ts ?? Math.floor(Date.now() / 1000);
      const nonce = options.nonce ?? randomNonce(globals);
      const signature = await invoke('secure_sign', { method, path, ts, nonce });
      return { method: method.toUpperCase(), path, ts, nonce, signature };
    },
    /** The machine report: displays, virtual machine, remote access, lockdown. */
    environment: () => invoke('secure_environment'),
  });

  const shell = Object.freeze({
    /** The application's package version, platform, site and key state. */
    info: () => invoke('shell_info'),
    /** The URL the start page opens. */
    startUrl: () => invoke('shell_start_url'),
    /** The waiting `kestrova:` link, or null. */
    takeDeepLink: () => invoke('shell_take_deep_link'),
    /** @param {string} url */
    openExternal: (url) => invoke('shell_open_external', { url }).then(none),
  });

  const apps = Object.freeze({
    /** The user's running applications. */
    running: () => invoke('running_apps'),
    /**
     * Closes the given applications and answers the list left afterwards.
     * @param {Array<number | import('./kestrova.js').RunningApp>} pids
     * @param {{ force?: boolean }} [options]
     */
    close: (pids, options = {}) =>
      invoke('close_apps', {
        pids: Array.from(pids, (p) => (typeof p === 'object' && p !== null ? p.pid : p)),
        force: options.force ?? false,
      }),
  });

  const levels = Object.freeze({
    /** Raises input and output to full, keeping the levels found for restore(). */
    full: () => invoke('levels_full').then(none),
    /** Puts back the levels full() found. */
    restore: () => invoke('levels_restore').then(none),
  });

  const events = Object.freeze({
    /**
     * Every lockdown event, or those of the given kinds.
     * @param {(event: import('./kestrova.js').LockdownEvent) => void} handler
     * @param {{ kinds?: readonly string[] }} [options]
     */
    onLockdownEvent: (handler, options = {}) => {
      const kinds = options.kinds ? new Set(options.kinds) : null;
      return listen(LOCKDOWN_EVENT, (/** @type {import('./kestrova.js').LockdownEvent} */ event) => {
        if (!kinds || kinds.has(event.kind)) handler(event);
      });
    },
    /**
     * Each `kestrova:` link opened while this page is shown, including one
     * already waiting. Taking the first link is what tells the application
     * that this page wants links as events.
     * @param {(link: string) => void} handler
     * @param {{ onError?: (error: KestrovaError) => void }} [options]
     */
    onDeepLink: (handler, options = {}) => {
      if (typeof handler !== 'function') throw new TypeError('a handler function is needed');
      if (!bridge || !desktop) return nothing;
      let active = true;
      const take = () => {
        shell.takeDeepLink().then(
          (link) => { if (active && typeof link === 'string') handler(link); },
          (error) => { if (active && options.onError) options.onError(error); });
      };
      const stop = listen(DEEP_LINK_EVENT, take);
      take();
      return () => {
        active = false;
        stop();
      };
    },
  });

  const setTimer = typeof globals.setTimeout === 'function' ? globals.setTimeout.bind(globals) : setTimeout;
  const clearTimer = typeof globals.clearTimeout === 'function' ? globals.clearTimeout.bind(globals) : clearTimeout;
  const clock = () => (typeof globals.performance?.now === 'function' ? globals.performance.now() : Date.now());

  /**
   * Asks the application for its lockdown status every `every` ms, one call
   * at a time, and tells the page when a call has gone `timeout` ms without
   * an answer (onStall, once per stall) and when the application answers
   * again (onResume, with how long it did not). The page's own timers run in
   * another process than the application: they keep going while the
   * application is stopped, so only a call that is not answered shows it.
   * @param {import('./kestrova.js').HeartbeatOptions} options
   * @returns {() => void}
   */
  function heartbeat(options) {
    const { onStall, onResume = nothing, every = HEARTBEAT_EVERY_MS, timeout = HEARTBEAT_TIMEOUT_MS } = options ?? {};
    if (typeof onStall !== 'function') throw new TypeError('heartbeat needs onStall');
    if (!(every > 0) || !(timeout > 0)) throw new TypeError('heartbeat needs positive every and timeout');
    if (!bridge || !desktop) return nothing;
    let running = true;
    /** @type {any} */
    let timer = null;
    const beat = () => {
      if (!running) return;
      const sent = clock();
      let stalled = false;
      const watchdog = setTimer(() => {
        if (!running) return;
        stalled = true;
        // A timer may fire a hair before the page's clock says it is due.
        onStall({ waitedMs: Math.max(timeout, Math.round(clock() - sent)) });
      }, timeout);
      // A refusal is an answer too: the application is there.
      const answered = () => {
        clearTimer(watchdog);
        if (!running) return;
        if (stalled) onResume({ stalledMs: Math.round(clock() - sent) });
        timer = setTimer(beat, every);
      };
      invoke('lockdown_status').then(answered, answered);
    };
    beat();
    return () => {
      running = false;
      if (timer !== null) clearTimer(timer);
    };
  }

  /**
   * The usual start of a test: list the running applications, let the page
   * ask the person, close them, enter lockdown. Tries again when an
   * application is left or starts in between.
   * @param {import('./kestrova.js').PrepareTestOptions} options
   * @returns {Promise<import('./kestrova.js').LockdownStatus>}
   */
  async function prepareTest(options) {
    const { confirmClose, force = false, attempts = 3, onStep = nothing } = options ?? {};
    if (typeof confirmClose !== 'function') throw new TypeError('prepareTest needs confirmClose');
    /** @type {KestrovaError | null} */
    let refusal = null;
    for (let attempt = 1; attempt <= attempts; attempt++) {
      onStep({ step: 'listing', attempt });
      /** @type {import('./kestrova.js').RunningApp[]} */
      const running = await apps.running();
      if (running.length > 0) {
        onStep({ step: 'asking', attempt, apps: running });
        const answer = await confirmClose(running, { attempt, attempts });
        if (!answer) {
          const names = running.map((a) => a.name);
          throw new KestrovaError('the test cannot start while these applications are open: ' + names.join(', '),
                                  { code: 'declined', apps: names });
        }
        onStep({ step: 'closing', attempt, apps: running });
        const targets = running.filter((a) => a.closable).map((a) => a.pid);
        /** @type {import('./kestrova.js').RunningApp[]} */
        const left = await apps.close(targets, { force: force || answer === 'force' });
        if (left.length > 0) {
          const names = left.map((a) => a.name);
          refusal = new KestrovaError('these applications are still running: ' + names.join(', '),
                                      { command: 'close_apps', code: 'apps-running', apps: names });
          continue;
        }
      }
      onStep({ step: 'entering', attempt });
      try {
        return await lockdown.enter();
      } catch (error) {
        if (!(error instanceof KestrovaError) || error.code !== 'apps-running') throw error;
        refusal = error;
      }
    }
    throw refusal ?? new KestrovaError('lockdown was not entered', { code: 'apps-running', apps: [] });
  }

  return Object.freeze({
    // Reads no `this`: it works detached (the module's own isDesktop).
    /** @returns {this is { readonly desktop: import('./kestrova.js').DesktopIdentity }} */
    isDesktop() {
      return desktop !== null;
    },
    desktop,
    invoke,
    lockdown,
    secure,
    shell,
    apps,
    levels,
    events,
    heartbeat,
    prepareTest,
  });
}

/**
 * 32 lower-case hexadecimal digits from the page's random source.
 * @param {any} globals
 */
function randomNonce(globals) {
  const bytes = new Uint8Array(16);
  const crypto = globals.crypto ?? globalThis.crypto;
  if (!crypto || typeof crypto.getRandomValues !== 'function') throw new TypeError('no random source for a nonce');
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

const page = createClient(globalThis);

/** True inside the desktop application. */
export const isDesktop = page.isDesktop;
/** The application's identity: site, version (of the desktop interface, "1.0.0"), build, os; null outside the application. */
export const desktop = page.desktop;
export const invoke = page.invoke;
export const lockdown = page.lockdown;
export const secure = page.secure;
export const shell = page.shell;
export const apps = page.apps;
export const levels = page.levels;
export const events = page.events;
export const heartbeat = page.heartbeat;
export const prepareTest = page.prepareTest;
