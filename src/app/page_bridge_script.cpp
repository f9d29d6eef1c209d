/*
 * Supplies the page half of the command bridge as script text. On the page, invoke posts its
 * arguments as JSON to an ipc address ending in the command name and settles its promise from the
 * response, while listen files handlers under the event name. An event script calls the dispatch
 * global with the token, the name and the payload as JSON text, which dispatch parses before
 * running the handlers. The bridge script and the event scripts must share one token, since
 * dispatch ignores a call with any other.
 */
#include "app/page_bridge_script.h"

#include <random>

#include "app/desktop_identity.h"

namespace kestrova::app {

namespace {

// Page scripts run after this one, so everything it relies on (fetch, JSON,
// Promise, Map, Set) is captured before they can replace it. Strict mode keeps
// callers' arguments out of reach of handlers.
constexpr std::string_view kBridgeTemplate = R"JS((function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__KESTROVA_BRIDGE__')) return;
  const token = @TOKEN@;
  const fetchFn = window.fetch.bind(window);
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const PromiseCtor = Promise;
  const encode = encodeURIComponent;
  const listeners = new Map();
  const mapGet = Map.prototype.get, mapSet = Map.prototype.set;
  const setAdd = Set.prototype.add, setDelete = Set.prototype.delete;
  const toArray = Array.from;
  const later = setTimeout;

  function invoke(command, args) {
    return new PromiseCtor(function (resolve, reject) {
      let body;
      try {
        body = stringify(args === undefined ? {} : args);
      } catch (e) {
        reject(String(e && e.message || e));
        return;
      }
      fetchFn('ipc://localhost/' + encode(String(command)), { method: 'POST', body: body, cache: 'no-store' })
        .then(function (response) {
          return response.text().then(function (text) {
            let value;
            try { value = parse(text); } catch (e) { value = text; }
            if (response.ok) resolve(value); else reject(value);
          });
        }, function (e) {
          reject(String(e && e.message || e));
        });
    });
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') throw new TypeError('listen needs a handler function');
    const name = String(event);
    let entries = mapGet.call(listeners, name);
    if (!entries) {
      entries = new Set();
      mapSet.call(listeners, name, entries);
    }
    const entry = { handler: handler };
    setAdd.call(entries, entry);
    return function unlisten() { setDelete.call(entries, entry); };
  }

  function dispatch(given, event, payloadText) {
    if (given !== token) return;
    const entries = mapGet.call(listeners, event);
    if (!entries) return;
    let payload;
    try { payload = parse(payloadText); } catch (e) { return; }
    for (const entry of toArray(entries)) {
      try { entry.handler(payload); } catch (e) { later(function () { throw e; }); }
    }
  }

  Object.defineProperty(window, '__KESTROVA_BRIDGE__', {
    value: Object.freeze({ invoke: invoke, listen: listen }),
    writable: false, configurable: false, enumerable: false
  });
  Object.defineProperty(window, '__KESTROVA_BRIDGE_DISPATCH__', {
    value: Object.freeze(dispatch), writable: false, configurable: false, enumerable: false
  });
})();
)JS";

}  // namespace

// Draws eight words from the random device and writes eight hex digits for each, which makes 64
// characters.
std::string make_bridge_token() {
  std::random_device device;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 8; ++i) {
    auto word = device();
    // The lowest four bits go first, so 0x12345678 is written as 87654321. The order does not
    // matter, as the token is only compared for equality.
    for (int j = 0; j < 8; ++j) token += kHex[(word >> (j * 4)) & 0xf];
  }
  return token;
}

std::string page_bridge_script(std::string_view token) {
  std::string script(kBridgeTemplate);
  const std::string_view marker = "@TOKEN@";
  // The literal brings its own quotes, which is why the template has none round the marker.
  // Without a marker in the template, find would return npos and replace would throw
  // std::out_of_range.
  script.replace(script.find(marker), marker.size(), js_string_literal(token));
  return script;
}

// The payload is quoted a second time, so {"n":2} travels as the string "{\"n\":2}" and is data
// rather than code on the page. The dispatch global is passed in as d and its type tested first,
// so nothing is called on a page where the bridge was not set up.
std::string event_dispatch_script(std::string_view token, std::string_view event, std::string_view payload_json) {
  std::string script = "(function (d) { if (typeof d === 'function') d(";
  script += js_string_literal(token);
  script += ", ";
  script += js_string_literal(event);
  script += ", ";
  script += js_string_literal(payload_json);
  script += "); })(window.__KESTROVA_BRIDGE_DISPATCH__); void 0;";
  return script;
}

}  // namespace kestrova::app
