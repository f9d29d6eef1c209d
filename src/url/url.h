#pragma once
// A parsed URL, following the WHATWG URL Standard (basic URL parser and URL
// serializer). Every component is stored serialised, so accessors are cheap.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kestrova::url {

class Url {
 public:
  // The whole serialised URL (the standard's "href").
  const std::string& href() const { return href_; }
  // The scheme without its ':' (lower case, as parsed).
  std::string_view scheme() const;
  std::string_view username() const;
  std::string_view password() const;
  // The serialised host (lower case; IPv6 in brackets), or nothing when the
  // URL's host is null. An empty host ("file:///x") is an empty text.
  std::optional<std::string_view> host() const;
  // The port, or nothing when there is none (default ports are never stored).
  std::optional<std::uint16_t> port() const { return port_; }
  // The serialised path: "/a/b", or the opaque path of "mailto:x".
  std::string_view pathname() const;
  // Query and fragment without their leading '?' / '#'; nothing when null.
  std::optional<std::string_view> query() const;
  std::optional<std::string_view> fragment() const;
  bool has_opaque_path() const { return opaque_path_; }
  bool is_special() const { return special_; }
  // The serialisation of the URL's origin ("null" for an opaque origin).
  std::string origin() const;

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  friend class Parser;
  // Offsets into href_: scheme ends at scheme_end_ (the ':'), etc.
  std::string href_;
  std::uint32_t scheme_end_ = 0;
  std::uint32_t username_begin_ = 0, username_end_ = 0;
  std::uint32_t password_begin_ = 0, password_end_ = 0;
  std::uint32_t host_begin_ = 0, host_end_ = 0;
  std::uint32_t path_begin_ = 0, path_end_ = 0;
  std::uint32_t query_begin_ = 0, query_end_ = 0;  // after '?'
  std::uint32_t fragment_begin_ = 0;               // after '#'
  std::optional<std::uint16_t> port_;
  bool has_host_ = false;
  bool has_query_ = false;
  bool has_fragment_ = false;
  bool opaque_path_ = false;
  bool special_ = false;
};

// Parses INPUT against an optional BASE. On failure the error text is one of:
// "empty host", "invalid international domain name", "invalid port number",
// "invalid IPv4 address", "invalid IPv6 address", "invalid domain character",
// "relative URL without a base", "relative URL with a cannot-be-a-base base",
// "a cannot-be-a-base URL doesn’t have a host to set",
// "URLs more than 4 GB are not supported".
Result<Url> parse(std::string_view input, const Url* base = nullptr);

}  // namespace kestrova::url
