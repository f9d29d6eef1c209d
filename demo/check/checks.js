// The checks of "Check this computer": the same things a test will need,
// each answered as pass or fail with what the person should do, in plain
// words. Works on any kit client (the page's, or a fake one in tests).

export const PROBE_KEY = 'kestrova-readiness-probe';

/**
 * @typedef {{ id: string, title: string, status: 'pass' | 'fail', summary: string, advice?: string, details?: string }} CheckResult
 */

const pass = (id, title, summary, advice) => ({ id, title, status: 'pass', summary, ...(advice ? { advice } : {}) });
const fail = (id, title, summary, advice, details) =>
  ({ id, title, status: 'fail', summary, advice, ...(details ? { details } : {}) });

const text = (error) => String(error && error.message || error);
const list = (names) => names.join(', ');

function didNotAnswer(id, title, error) {
  return fail(id, title, 'Kestrova could not check this.',
    'Restart Kestrova and check again. If it happens again, send this message to support.', text(error));
}

function checkDesktop(client) {
  const title = 'Kestrova desktop application';
  if (!client.isDesktop()) {
    return fail('desktop', title, 'This page is not open in the Kestrova desktop application.',
      'Install Kestrova, start it and open "Check this computer" from inside it.');
  }
  const d = client.desktop;
  // The identity's version is that of the interface pages talk to, the same
  // in every release: the version people are asked for is the package's,
  // which the next check shows.
  return pass('desktop', title, `Kestrova is running (build ${d.build}) on ${d.os}, for ${d.site}.`);
}

async function checkApplication(client) {
  const title = 'Secure requests';
  try {
    const info = await client.shell.info();
    if (!info.keyConfigured) {
      return fail('application', title, 'This copy of Kestrova cannot sign its requests.',
        'Remove this copy and install Kestrova again from the official download page.');
    }
    return pass('application', title, `Kestrova ${info.appVersion} is ready to sign its requests.`);
  } catch (error) {
    return didNotAnswer('application', title, error);
  }
}

function environmentChecks(report) {
  const results = [];
  const displays = report.displays;
  results.push(displays <= 1
    ? pass('displays', 'Screens', 'One screen is connected.')
    : fail('displays', 'Screens', `${displays} screens are connected.`,
      'Disconnect every screen but one (or set them to show the same picture) before the test.'));

  results.push(report.virtualMachine === null
    ? pass('virtual-machine', 'Real computer', 'This is a real computer, not a virtual machine.')
    : fail('virtual-machine', 'Real computer', `Kestrova is running inside ${report.virtualMachine}.`,
      'Take the test on the computer itself, not inside a virtual machine.'));

  results.push(report.remoteAccess.length === 0
    ? pass('remote-access', 'Remote access', 'No remote-access program is running.')
    : fail('remote-access', 'Remote access', `Running: ${list(report.remoteAccess)}.`,
      'Quit these programs completely (also from the panel or system tray) so that nobody can see or control ' +
      'this computer during the test.'));

  const title = 'Desktop session';
  if (report.displayServer === 'x11') {
    results.push(pass('display-server', title, 'X11 session: every check during the test is available.'));
  } else if (report.displayServer === 'wayland') {
    results.push(pass('display-server', title, 'Wayland session: the test can run here.',
      'On Wayland Kestrova sees fewer of the other programs\' windows than on X11. For the fullest protection, ' +
      'choose an "Xorg" or "X11" session on the login screen.'));
  } else {
    results.push(pass('display-server', title, 'This version of Kestrova does not report the session type.'));
  }
  return results;
}

async function checkEnvironment(client) {
  try {
    return environmentChecks(await client.secure.environment());
  } catch (error) {
    return [['displays', 'Screens'], ['virtual-machine', 'Real computer'], ['remote-access', 'Remote access'],
      ['display-server', 'Desktop session']].map(([id, title]) => didNotAnswer(id, title, error));
  }
}

async function checkApplications(client) {
  const title = 'Other applications';
  try {
    const running = await client.apps.running();
    if (running.length === 0) return pass('applications', title, 'No other applications are open.');
    const stuck = running.filter((a) => !a.closable).map((a) => a.name);
    return fail('applications', title, `Open now: ${list(running.map((a) => a.name))}.`,
      'Save your work and close them before the test; when the test starts Kestrova offers to close them.' +
      (stuck.length ? ` Kestrova cannot close ${list(stuck)}: close ${stuck.length > 1 ? 'them' : 'it'} yourself.` : ''));
  } catch (error) {
    return didNotAnswer('applications', title, error);
  }
}

function keyringProblem(error) {
  const title = 'Keyring';
  const details = text(error);
  if (error && error.code === 'storage-unavailable' && /locked/i.test(details)) {
    return fail('keyring', title, 'Your keyring is locked, so Kestrova cannot keep your sign-in safe.',
      'Unlock it: open "Passwords and Keys", choose the "Login" keyring and select Unlock (or log out and back ' +
      'in), then check again.', details);
  }
  if (error && error.code === 'storage-unavailable') {
    return fail('keyring', title, 'No keyring answered, so Kestrova cannot keep your sign-in safe.',
      'Kestrova keeps secrets in the system keyring. Make sure GNOME Keyring (or KWallet with its Secret Service) ' +
      'is installed and running, log out and back in, then check again.', details);
  }
  return fail('keyring', title, 'The keyring reported a problem.',
    'Restart the computer and check again. If it stays, send this message to support.', details);
}

async function checkKeyring(client, probe) {
  const title = 'Keyring';
  let stored = false;
  try {
    await client.secure.set(PROBE_KEY, probe);
    stored = true;
    const read = await client.secure.get(PROBE_KEY);
    await client.secure.remove(PROBE_KEY);
    stored = false;
    const after = await client.secure.get(PROBE_KEY);
    if (read !== probe || after !== null) {
      return fail('keyring', title, 'The keyring did not give back what Kestrova stored in it.',
        'Restart the computer and check again. If it stays, send this message to support.',
        `read ${JSON.stringify(read)}, after removing ${JSON.stringify(after)}`);
    }
    return pass('keyring', title, 'Kestrova can store, read and remove a secret in your keyring.');
  } catch (error) {
    if (stored) await client.secure.remove(PROBE_KEY).catch(() => {});
    return keyringProblem(error);
  }
}

/**
 * The number of sound inputs the web engine sees, or null when the page
 * cannot tell. The engine lists inputs without asking the person; with no
 * sound server or device the list is empty.
 */
async function countAudioInputs() {
  const media = globalThis.navigator && globalThis.navigator.mediaDevices;
  if (!media || typeof media.enumerateDevices !== 'function') return null;
  try {
    return (await media.enumerateDevices()).filter((d) => d.kind === 'audioinput').length;
  } catch {
    return null;
  }
}

async function checkSound(client, audioInputs) {
  const title = 'Sound';
  try {
    await client.levels.full();
  } catch (error) {
    return fail('sound', title, 'Kestrova could not set your sound levels.',
      'Check that a sound device is connected and that the sound settings open, then check again.', text(error));
  }
  try {
    await client.levels.restore();
  } catch (error) {
    return fail('sound', title, 'Kestrova raised your sound levels but could not put them back.',
      'Set your speaker and microphone levels back in the sound settings, then check again.', text(error));
  }
  // The level commands succeed without a sound server too (they then change
  // nothing), so whether there is a device at all is asked of the engine.
  if ((await audioInputs()) === 0) {
    return fail('sound', title, 'No microphone or other sound device was found.',
      'Connect a headset or microphone, make sure the sound settings show it, then check again.');
  }
  return pass('sound', title, 'Kestrova can raise your microphone and speaker levels for the test and restore them.');
}

/** A value of this run, so an old probe left behind is never mistaken for it. */
function probeValue() {
  return 'probe-' + Date.now().toString(36) + '-' + Math.random().toString(36).slice(2);
}

/**
 * Runs every check in turn; ON_UPDATE gets the results so far after each one.
 * @param {import('../sdk/kestrova.js').KestrovaClient} client
 * @param {{ onUpdate?: (results: CheckResult[]) => void, probe?: string,
 *           audioInputs?: () => Promise<number | null> }} [options]
 * @returns {Promise<CheckResult[]>}
 */
export async function runChecks(client, { onUpdate = () => {}, probe = probeValue(),
                                          audioInputs = countAudioInputs } = {}) {
  const results = [];
  const add = (...items) => {
    results.push(...items);
    onUpdate(results.slice());
  };
  add(checkDesktop(client));
  if (!client.isDesktop()) return results;
  add(await checkApplication(client));
  add(...(await checkEnvironment(client)));
  add(await checkApplications(client));
  add(await checkKeyring(client, probe));
  add(await checkSound(client, audioInputs));
  return results;
}

/** The titles of the checks, in order, for showing them before they run. */
export const CHECK_TITLES = [
  ['desktop', 'Kestrova desktop application'], ['application', 'Secure requests'], ['displays', 'Screens'],
  ['virtual-machine', 'Real computer'], ['remote-access', 'Remote access'], ['display-server', 'Desktop session'],
  ['applications', 'Other applications'], ['keyring', 'Keyring'], ['sound', 'Sound'],
];
