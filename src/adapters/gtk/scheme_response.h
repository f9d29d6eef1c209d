#pragma once
// Finishing a custom-scheme request with a status, headers and a body.

#include <string>
#include <utility>
#include <vector>

#include <webkit2/webkit2.h>

namespace kestrova::gtk {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Main thread only.
void finish_scheme_request(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                           std::string body, const HeaderList& headers);

}  // namespace kestrova::gtk
