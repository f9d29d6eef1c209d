#pragma once
// Where the main window may go: the site, its start page and two outside
// hosts; links elsewhere go to the system's default handler, or are refused
// during a test.

#include <optional>
#include <string>

#include "url/url.h"

namespace kestrova::shell {

enum class NavigationVerdict { Allow, OpenExternally, Block };

NavigationVerdict classify_navigation(const url::Url& url, bool locked);

// What a window knows about a navigation besides its URL.
struct NavigationContext {
  // The user started it: a click, a key press, a form they submitted.
  bool user_gesture = false;
  // The window's own page is the one that leaves: the engine has said that
  // the main frame navigates. False when that is not known (a frame of any
  // origin may have asked).
  bool main_frame = false;
  // The page the window shows, when it shows one.
  std::optional<url::Url> shown_page;
};

// Whether a link that leaves the application may be handed to the desktop:
// only when the user asked for it, or when the site's own page shown in the
// window (or the start page) asked. Frames of other origins reach the
// desktop's handlers only through a user's click.
bool may_open_externally(const NavigationContext& context);

// Where a navigation of a second window goes. Such a window shows outside
// hosts and about:, data: and blob: pages only; a page of the site (or the
// start page) goes to the main window; anything else goes where the main
// window's policy sends it (the desktop, or nowhere).
enum class SecondWindowVerdict { Allow, ToMainWindow, OpenExternally, Block };
SecondWindowVerdict classify_second_window_navigation(const url::Url& url, bool locked);
// https URLs on an outside host or any sub-domain of one.
bool is_outside_host(const url::Url& url);
// What a refusal reports: the host, or the scheme when there is no host.
std::string blocked_detail(const url::Url& url);

}  // namespace kestrova::shell
