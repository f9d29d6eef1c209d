// Types of the Kestrova desktop integration kit (kestrova.js).

/** The application's identity, published to every page of its window. */
export interface DesktopIdentity {
  /** The site's origin, e.g. "https://app.kestrova.com". */
  readonly site: string;
  /** The version of the desktop interface pages talk to, "1.0.0", the same in every release. Not the application's version: that is `appVersion` of `shell.info()`. */
  readonly version: string;
  /** The build number (0 when the build's setting could not be read). */
  readonly build: number;
  /** The platform: "linux" in this edition, "macos" in the macOS one. */
  readonly os: string;
}

/** Answer of the three lockdown commands. */
export interface LockdownStatus {
  active: boolean;
  /**
   * Whether the window covers the whole monitor it is on and nothing of
   * another program is stacked above it, as the display server shows it (in
   * a test or out of one); never what was merely asked of the desktop.
   */
  fullscreen: boolean;
  focused: boolean;
}

/** One of the user's running applications. */
export interface RunningApp {
  pid: number;
  name: string;
  /** Whether `apps.close` may close it. */
  closable: boolean;
}

/** Answer of `shell.info()`. */
export interface ShellInfo {
  /** The package version, "2.0.0". Not the identity's `version`. */
  appVersion: string;
  os: string;
  site: string;
  keyConfigured: boolean;
}

/** Answer of `secure.environment()`. */
export interface EnvironmentReport {
  appVersion: string;
  os: string;
  keyConfigured: boolean;
  /** Whether lockdown is active. */
  lockdown: boolean;
  /** Number of displays, at least 1. */
  displays: number;
  /** The virtual machine's name, or null on a real computer. */
  virtualMachine: string | null;
  /** Names of running remote-access tools, sorted; empty when none. */
  remoteAccess: string[];
  /** The kind of desktop session; absent in builds that do not report it. */
  displayServer?: 'x11' | 'wayland';
  /**
   * The kernel's rule for tracing (debugging) another process: 0 any of the
   * user's programs may attach to any other of the user's, 1 only to its own
   * descendants, 2 only the administrator, 3 nobody. The application and its
   * web processes refuse the user's debugger whatever it is; at 0 the
   * desktop's own services (the compositor, the audio server) do not.
   * null when the kernel does not say (no Yama): treat it as 0. Absent in
   * builds that do not report it.
   */
  ptraceScope?: 0 | 1 | 2 | 3 | null;
  /**
   * Whether an ordinary user may make user namespaces, in which a program
   * can mount the user's files over system files. Such a program is never
   * vouched for as a part of the desktop. null when the kernel does not
   * say. Absent in builds that do not report it.
   */
  userNamespaces?: boolean | null;
  /**
   * "test-session": the kiosk test session (started as it, under its kiosk
   * compositor, not nested); "desktop": any other session. Absent in builds
   * that do not report it.
   */
  session?: 'test-session' | 'desktop';
  /**
   * Whether the display the window is on is itself shown inside another
   * display (a nested compositor or X server): lockdown is then refused with
   * "nested-display: …". Absent in builds that do not report it.
   */
  nestedDisplay?: boolean;
  /** Names of the assistive tools running (screen readers, on-screen keyboards), sorted; absent in builds that do not report them. */
  assistiveTools?: string[];
}

export type LockdownEventKind =
  | 'exit-attempt'
  | 'focus-lost'
  | 'focus-returned'
  | 'virtual-machine'
  | 'remote-access'
  | 'overlay-window'
  | 'app-launched'
  | 'screen-share-app'
  | 'virtual-camera'
  | 'displays'
  | 'navigation-blocked'
  | 'watch-gap'

  | 'assistive-overlay';

/**
 * Payload of "lockdown://event": always all four keys. Later versions of the
 * application may send kinds not listed here: ignore a kind you do not know.
 */
export interface LockdownEvent {
  kind: LockdownEventKind;
  /**
   * "focus-returned": milliseconds without focus. "watch-gap": milliseconds
   * between two looks of the watch at the machine (normally about 2000).
   */
  awayMs: number | null;
  /** What was seen or refused: a program's name, a host, … */
  detail: string | null;
  /** The new number of displays; only "displays". */
  count: number | null;
}

/** What `secure.sign` signs. */
export interface SignatureRequest {
  /** 1 to 10 ASCII letters; signed upper-case. */
  method: string;
  /** Starts with "/"; no "?", "#" or control characters; at most 2048 bytes. */
  path: string;
  /** A non-negative integer in the site's own unit (seconds by convention). */
  ts: number;
  /** 8 to 64 lower-case hexadecimal digits. */
  nonce: string;
}

/** Answer of `secure.signRequest`: what to send along with the request. */
export interface SignedRequest extends SignatureRequest {
  /** 64 lower-case hexadecimal digits. */
  signature: string;
}

/**
 * How an error is sorted. The application's texts: "not-allowed" (not allowed
 * from this page), "no-permission" (the page holds no grant), "unknown-command",
 * "invalid-argument", "apps-running", "screen-not-covered" (the window could
 * not be made to cover the screen), "x-display" (on Wayland, the X display
 * is not the compositor's own), "nested-display" (the window's display is
 * shown inside another), "compositor-code" (the compositor would run
 * the user's code: GNOME Shell's extensions or Looking Glass not locked off),
 * "screenshot-access" (an entry of the user's opens KWin's screenshot
 * interface), "storage-unavailable" (no keyring, or
 * locked), "storage-failure", "empty-key", "not-utf8", "invalid-method",
 * "invalid-path", "invalid-nonce", "links-closed", "unsupported-link", and
 * "failed" for any other text. The kit's own: "not-desktop" (outside the
 * application), "bridge" (the call never reached the application),
 * "declined" (the person would not close applications in `prepareTest`).
 */
export type KestrovaErrorCode =
  | 'not-allowed'
  | 'no-permission'
  | 'unknown-command'
  | 'invalid-argument'
  | 'apps-running'
  | 'screen-not-covered'
  | 'x-display'
  | 'nested-display'
  | 'compositor-code'
  | 'screenshot-access'
  | 'storage-unavailable'
  | 'storage-failure'
  | 'empty-key'
  | 'not-utf8'
  | 'invalid-method'
  | 'invalid-path'
  | 'invalid-nonce'
  | 'links-closed'
  | 'unsupported-link'
  | 'failed'
  | 'not-desktop'
  | 'bridge'
  | 'declined';

export class KestrovaError extends Error {
  constructor(message: string, options?: { command?: string | null; code?: KestrovaErrorCode; apps?: string[] });
  readonly name: 'KestrovaError';
  /** The command that failed, or null. */
  readonly command: string | null;
  readonly code: KestrovaErrorCode;
  /** For "apps-running" and "declined": the applications' names. */
  readonly apps: string[] | undefined;
}

/** One of the application's error texts: equal to `exact`, or from `prefix` to `suffix`. */
export interface ErrorText {
  readonly code: KestrovaErrorCode;
  readonly exact?: string;
  readonly prefix?: string;
  readonly suffix?: string;
}

/** The application's error texts the kit knows, with their codes. */
export const ERROR_TEXTS: ReadonlyArray<ErrorText>;

/** The code of one of the application's error texts. */
export function errorCode(text: string): KestrovaErrorCode;

/** The page-side bridge the application injects (`window.__KESTROVA_BRIDGE__`). */
export interface PageBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: any) => void): () => void;
}

export interface PrepareStep {
  step: 'listing' | 'asking' | 'closing' | 'entering';
  attempt: number;
  apps?: RunningApp[];
}

export interface PrepareTestOptions {
  /**
   * Asks the person whether these applications may be closed: true closes
   * them, "force" closes them at once, false stops with a "declined" error.
   */
  confirmClose(apps: RunningApp[], context: { attempt: number; attempts: number }):
    boolean | 'force' | Promise<boolean | 'force'>;
  /** Close without waiting for the applications to agree. Default false. */
  force?: boolean;
  /** Rounds of list, ask, close, enter. Default 3. */
  attempts?: number;
  /** Told of each step, for a progress display. */
  onStep?(step: PrepareStep): void;
}

/** The bridge went unanswered: `waitedMs` since the unanswered call was sent. */
export interface HeartbeatStall {
  waitedMs: number;
}

/** The bridge answers again: `stalledMs` since the call that went unanswered was sent. */
export interface HeartbeatResume {
  stalledMs: number;
}

export interface HeartbeatOptions {
  /** Once per stall: a call has gone `timeout` ms without an answer. */
  onStall(stall: HeartbeatStall): void;
  /** The application answered again after a stall. */
  onResume?(resume: HeartbeatResume): void;
  /** Milliseconds from one answer to the next call. Default 2000. */
  every?: number;
  /** Milliseconds without an answer that make a stall. Default 5000. */
  timeout?: number;
}

export interface LockdownCommands {
  /**
   * Locks the machine down; fails with "apps-running: …" while applications
   * run, and with "screen-not-covered: …" when the window could not be made
   * to cover its screen (a window manager that refuses full screen).
   */
  enter(): Promise<LockdownStatus>;
  exit(): Promise<LockdownStatus>;
  status(): Promise<LockdownStatus>;
}

export interface SecureCommands {
  /** The stored text, or null when nothing is stored under `key`. */
  get(key: string): Promise<string | null>;
  set(key: string, value: string): Promise<null>;
  remove(key: string): Promise<null>;
  /** The 64-digit HMAC-SHA-256 signature of the request's essentials. */
  sign(request: SignatureRequest): Promise<string>;
  /** Signs METHOD and the path of URL with a fresh timestamp (seconds) and nonce. */
  signRequest(method: string, url: string | URL, options?: { ts?: number; nonce?: string }): Promise<SignedRequest>;
  environment(): Promise<EnvironmentReport>;
}

export interface ShellCommands {
  info(): Promise<ShellInfo>;
  startUrl(): Promise<string>;
  takeDeepLink(): Promise<string | null>;
  /** Opens an http(s), mailto or tel link in the system's handler; refused during a test. */
  openExternal(url: string): Promise<null>;
}

export interface AppsCommands {
  running(): Promise<RunningApp[]>;
  /** Closes the applications and answers the list left afterwards: one still listed was not closed. */
  close(pids: ReadonlyArray<number | RunningApp>, options?: { force?: boolean }): Promise<RunningApp[]>;
}

export interface LevelsCommands {
  full(): Promise<null>;
  restore(): Promise<null>;
}

export interface EventSubscriptions {
  /** Every lockdown event, or those of the given kinds; answers the function that stops listening. */
  onLockdownEvent(handler: (event: LockdownEvent) => void, options?: { kinds?: readonly LockdownEventKind[] }): () => void;
  /** Each `kestrova:` link opened while this page is shown, including one already waiting. */
  onDeepLink(handler: (link: string) => void, options?: { onError?: (error: KestrovaError) => void }): () => void;
}

export interface KestrovaClient {
  /**
   * True inside the desktop application. A type predicate on the client it
   * is called on: `if (kestrova.isDesktop()) kestrova.desktop.site` compiles
   * under strict (with `import * as kestrova`, or a client of `createClient`).
   * Bare `isDesktop()` cannot narrow the separate `desktop` constant: test
   * `desktop` itself there (`if (desktop) desktop.site`).
   */
  isDesktop(): this is { readonly desktop: DesktopIdentity };
  readonly desktop: DesktopIdentity | null;
  /** Calls one command by name (the named functions are usually better). */
  invoke(command: string, args?: Record<string, unknown>): Promise<any>;
  readonly lockdown: LockdownCommands;
  readonly secure: SecureCommands;
  readonly shell: ShellCommands;
  readonly apps: AppsCommands;
  readonly levels: LevelsCommands;
  readonly events: EventSubscriptions;
  /**
   * Calls `lockdown_status` every `every` ms, one call at a time, and tells
   * the page when the application stops answering; answers the function that
   * stops it. Outside the application it does nothing.
   */
  heartbeat(options: HeartbeatOptions): () => void;
  prepareTest(options: PrepareTestOptions): Promise<LockdownStatus>;
}

/** A client bound to another set of globals (a fake bridge in tests, say). */
export function createClient(scope?: object): KestrovaClient;

export const LOCKDOWN_EVENT: 'lockdown://event';
export const DEEP_LINK_EVENT: 'shell://deep-link';
export const COMMANDS: readonly string[];
export const LOCKDOWN_EVENT_KINDS: readonly LockdownEventKind[];

export const isDesktop: KestrovaClient['isDesktop'];
export const desktop: DesktopIdentity | null;
export const invoke: KestrovaClient['invoke'];
export const lockdown: LockdownCommands;
export const secure: SecureCommands;
export const shell: ShellCommands;
export const apps: AppsCommands;
export const levels: LevelsCommands;
export const events: EventSubscriptions;
export const heartbeat: KestrovaClient['heartbeat'];
export const prepareTest: KestrovaClient['prepareTest'];
export const HEARTBEAT_EVERY_MS: 2000;
export const HEARTBEAT_TIMEOUT_MS: 5000;
