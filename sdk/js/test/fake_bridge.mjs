// A stand-in for the page globals the application injects: a bridge whose
// answers the test sets per command, which records every call, and which can
// send events the way the application does.

export const IDENTITY = Object.freeze({ site: 'https://app.kestrova.com', version: '1.0.0', build: 7, os: 'linux' });

export function fakePage({ answers = {}, identity = IDENTITY } = {}) {
  const calls = [];
  const listeners = new Map();
  const handlers = { ...answers };

  const bridge = Object.freeze({
    invoke(command, args) {
      calls.push({ command, args: JSON.parse(JSON.stringify(args ?? {})) });
      const answer = handlers[command];
      if (answer === undefined) return Promise.reject(`command ${command} not found`);
      // A function answers per call; a rejection is thrown as the bridge does: a string.
      try {
        return Promise.resolve(typeof answer === 'function' ? answer(args, calls) : answer);
      } catch (text) {
        return Promise.reject(text);
      }
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      const entry = { handler };
      listeners.get(event).add(entry);
      return () => listeners.get(event).delete(entry);
    },
  });

  return {
    scope: { __KESTROVA_BRIDGE__: bridge, __KESTROVA_DESKTOP__: identity },
    calls,
    answer(command, value) {
      handlers[command] = value;
    },
    send(event, payload) {
      for (const { handler } of [...(listeners.get(event) ?? [])]) handler(JSON.parse(JSON.stringify(payload)));
    },
    listenerCount(event) {
      return listeners.get(event)?.size ?? 0;
    },
  };
}

// Lets pending promise callbacks run.
export function settle() {
  return new Promise((resolve) => setTimeout(resolve, 0));
}
