#pragma once
// The page side of the command bridge, injected at document start into the
// top frame of every page of the main window as `window.__KESTROVA_BRIDGE__`:
//   invoke(command, args) → Promise of the value (rejects with the error text)
//   listen(event, handler) → a function that stops listening
// Events reach it through a dispatch function that acts only when given the
// token the script was built with, so page scripts cannot forge events.

#include <string>
#include <string_view>

namespace kestrova::app {

// A fresh random token (hex), made once per process.
std::string make_bridge_token();

std::string page_bridge_script(std::string_view token);
// The script the web view evaluates in a page to hand it one event.
std::string event_dispatch_script(std::string_view token, std::string_view event, std::string_view payload_json);

}  // namespace kestrova::app
