#pragma once
// Domain to ASCII for non-ASCII domains, through ICU's UTS #46 processing.

#include <string>
#include <string_view>

namespace kestrova::url {

// Appends the ASCII form of DOMAIN (well-formed UTF-8) to OUT. Returns false
// when UTS #46 processing reports an error the URL parser treats as failure,
// or when the result is empty.
bool domain_to_ascii_append(std::string& out, std::string_view domain);

}  // namespace kestrova::url
