// A page of the website using the kit, for the TypeScript compiler only: it
// must compile, and each line marked @ts-expect-error must not.
import {
  apps, createClient, desktop, events, heartbeat, isDesktop, KestrovaError, levels, lockdown, prepareTest, secure, shell,
  type EnvironmentReport, type LockdownEvent, type LockdownStatus, type RunningApp,
} from '../kestrova.js';
import * as kestrova from '../kestrova.js';

async function page(): Promise<void> {
  if (!isDesktop() || desktop === null) return;
  const site: string = desktop.site;
  const build: number = desktop.build;
  // @ts-expect-error the identity is read-only
  desktop.version = '2';

  const status: LockdownStatus = await lockdown.enter();
  const active: boolean = status.active && (await lockdown.status()).focused;
  await lockdown.exit();

  const stored: string | null = await secure.get('token');
  await secure.set('token', 'value');
  await secure.remove('token');
  // @ts-expect-error set takes a key and a value
  await secure.set('token');
  const signature: string = await secure.sign({ method: 'POST', path: '/api/answers', ts: 42, nonce: '0123456789abcdef' });
  // @ts-expect-error nonce is required
  await secure.sign({ method: 'POST', path: '/api/answers', ts: 42 });
  const signed = await secure.signRequest('post', new URL('https://app.kestrova.com/api/answers'));
  const headers: Record<string, string> = { 'X-Signature': signed.signature, 'X-Ts': String(signed.ts) };

  const report: EnvironmentReport = await secure.environment();
  const vm: string | null = report.virtualMachine;
  const server: 'x11' | 'wayland' | undefined = report.displayServer;
  const scope: 0 | 1 | 2 | 3 | null | undefined = report.ptraceScope;
  const namespaces: boolean | null | undefined = report.userNamespaces;
  const tools: string[] = report.remoteAccess;
  const kiosk: boolean = report.session === 'test-session' && report.nestedDisplay === false;

  const info = await shell.info();
  const version: string = info.appVersion;
  const start: string = await shell.startUrl();
  const link: string | null = await shell.takeDeepLink();
  await shell.openExternal('https://example.com/');

  const running: RunningApp[] = await apps.running();
  const left: RunningApp[] = await apps.close(running.map((a) => a.pid), { force: true });
  await apps.close(running);
  // @ts-expect-error force is a boolean
  await apps.close([1], { force: 'yes' });

  await levels.full();
  await levels.restore();

  const stop: () => void = events.onLockdownEvent((event: LockdownEvent) => {
    const away: number | null = event.awayMs;
    void away;
  }, { kinds: ['focus-returned'] });
  // @ts-expect-error not an event kind
  events.onLockdownEvent(() => {}, { kinds: ['focus-gone'] });
  stop();
  events.onDeepLink((l: string) => void l)();
  events.onLockdownEvent((event) => void event.awayMs, { kinds: ['watch-gap'] })();

  const stopBeats: () => void = heartbeat({
    onStall: ({ waitedMs }) => void waitedMs, onResume: ({ stalledMs }) => void stalledMs, timeout: 4000,
  });
  // @ts-expect-error onStall is required
  heartbeat({ every: 1000 });
  stopBeats();

  try {
    await prepareTest({ confirmClose: async (list) => list.length < 3 ? true : 'force', onStep: (s) => void s.step });
  } catch (e) {
    if (e instanceof KestrovaError && e.code === 'apps-running') {
      const names: string[] = e.apps ?? [];
      void names;
    }
  }
  // @ts-expect-error confirmClose is required
  await prepareTest({});

  const other = createClient({});
  const outside: boolean = other.isDesktop();
  void [kiosk, site, build, active, stored, signature, headers, vm, server, tools, version, start, link, left, outside];
}

void page;

// isDesktop() narrows the client it is called on; the module's own desktop
// constant is narrowed by testing it.
function narrowing(): void {
  if (kestrova.isDesktop()) {
    const site: string = kestrova.desktop.site;
    void site;
  }
  const client = createClient({});
  if (client.isDesktop()) {
    const build: number = client.desktop.build;
    void build;
  }
  if (desktop) {
    const os: string = desktop.os;
    void os;
  }
  // @ts-expect-error null outside the application
  const unchecked: string = desktop.site;
  void unchecked;
}

void narrowing;
