#pragma once
// Where the main window may go: the site, its start page and two outside
// hosts; links elsewhere go to the system's default handler, or are refused
// during a test.

#include <string>

#include "url/url.h"

namespace kestrova::shell {

enum class NavigationVerdict { Allow, OpenExternally, Block };

NavigationVerdict classify_navigation(const url::Url& url, bool locked);
// https URLs on an outside host or any sub-domain of one.
bool is_outside_host(const url::Url& url);
// What a refusal reports: the host, or the scheme when there is no host.
std::string blocked_detail(const url::Url& url);

}  // namespace kestrova::shell
