// Fuzz target for the URL parser: every input is parsed alone and against a
// fixed base; whatever parses must serialise to a fixed point, i.e.
// parse(href) succeeds with the same href and the same components.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "url/url.h"

namespace {

using kestrova::url::Url;

[[noreturn]] void fail(const char* what, std::string_view first, std::string_view second) {
  std::fprintf(stderr, "%s\n  first:  %.*s\n  second: %.*s\n", what, static_cast<int>(first.size()), first.data(),
               static_cast<int>(second.size()), second.data());
  std::abort();
}

void check_fixed_point(const kestrova::Result<Url>& parsed) {
  if (!parsed.ok()) return;
  const Url& url = *parsed;
  const kestrova::Result<Url> again = kestrova::url::parse(url.href());
  if (!again.ok()) fail("href does not parse again", url.href(), again.error());
  if (again->href() != url.href()) fail("href is not a fixed point", url.href(), again->href());
  if (again->pathname() != url.pathname()) fail("pathname changed", url.pathname(), again->pathname());
  if (again->host() != url.host()) fail("host changed", url.href(), again->href());
  if (again->port() != url.port()) fail("port changed", url.href(), again->href());
  if (again->query() != url.query()) fail("query changed", url.href(), again->href());
  if (again->fragment() != url.fragment()) fail("fragment changed", url.href(), again->href());
  if (again->username() != url.username() || again->password() != url.password()) {
    fail("credentials changed", url.href(), again->href());
  }
  (void)url.origin();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Url base = *kestrova::url::parse("https://user:pass@example.org:8080/a/b/c?q=1#frag");
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_fixed_point(kestrova::url::parse(input));
  check_fixed_point(kestrova::url::parse(input, &base));
  return 0;
}
