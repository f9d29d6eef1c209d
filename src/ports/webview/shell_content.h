#pragma once
// What the web view shows, given to it by the program when it starts: the
// application's names, the first page, the scheme of the embedded assets and
// the scripts every page of the main window gets. The assets themselves and
// the grants that decide which callers reach the commands come from the
// program's listener (ports/webview/listener.h).

#include <string>
#include <vector>

namespace kestrova::webview {

struct Asset {
  std::string mime_type;
  std::string body;
  std::string content_security_policy;
};

struct ShellContent {
  std::string application_id;  // the single-instance name on the session bus
  std::string product_name;    // window title and application menu
  std::string main_window;     // the label of the one window with the bridge
  std::string start_url;       // the first page of that window
  std::string asset_scheme;    // the scheme the embedded assets are served on
  // Injected at document start into the top frame of every page of the main
  // window, in order. (The engine may run them in the windows pages open as
  // well; each script decides for itself which pages it acts on.)
  std::vector<std::string> page_scripts;
};

}  // namespace kestrova::webview
