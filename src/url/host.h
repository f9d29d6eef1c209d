#pragma once
// The host parser (domains, IPv4, IPv6 and opaque hosts) and the host
// serializers. Hosts are written serialised straight into the URL's text.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::url {

enum class HostError : std::uint8_t {
  kNone,
  kInvalidIdn,              // domain to ASCII failed (or gave an empty domain)
  kInvalidIpv4,             // the domain ends in a number but is no IPv4 address
  kInvalidIpv6,             // "[...]" that is no IPv6 address, or an unclosed '['
  kInvalidDomainCharacter,  // a forbidden host or domain code point
};

// Parses INPUT (non-empty unless IS_OPAQUE) and appends the serialised host
// to OUT. On failure OUT may hold a partial result the caller discards.
HostError parse_host_append(std::string& out, std::string_view input, bool is_opaque);

// IPv4 parser: the address, or nothing on failure.
std::optional<std::uint32_t> parse_ipv4(std::string_view input);
void serialize_ipv4(std::string& out, std::uint32_t address);
// Whether a domain is to be read as an IPv4 address.
bool ends_in_a_number(std::string_view domain);

using Ipv6Address = std::array<std::uint16_t, 8>;
std::optional<Ipv6Address> parse_ipv6(std::string_view input);
// The compressed form without brackets ("::1").
void serialize_ipv6(std::string& out, const Ipv6Address& address);

}  // namespace kestrova::url
