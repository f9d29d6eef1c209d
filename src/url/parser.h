#pragma once
// The basic URL parser: a state machine whose states are the URL Standard's,
// writing the serialised URL as it goes (components appear in href order,
// so each state appends to the text and records where its part begins).

#include <cstddef>
#include <string_view>

#include "base/result.h"
#include "url/host.h"
#include "url/scheme.h"
#include "url/url.h"

namespace kestrova::url {

class Parser {
 public:
  Parser(std::string_view input, const Url* base) : in_(input), base_(base) {}
  Result<Url> run();

 private:
  // The states of the URL Standard's basic URL parser
  // (https://url.spec.whatwg.org/#concept-basic-url-parser); each state's
  // function in parser.cpp names its section.
  enum class State : std::uint8_t {
    kSchemeStart,
    kScheme,
    kNoScheme,
    kSpecialRelativeOrAuthority,
    kPathOrAuthority,
    kRelative,
    kRelativeSlash,
    kSpecialAuthoritySlashes,
    kSpecialAuthorityIgnoreSlashes,
    kAuthority,
    kHost,
    kPort,
    kFile,
    kFileSlash,
    kFileHost,
    kPathStart,
    kPath,
    kOpaquePath,
    kQuery,
    kFragment,
    kDone,
    kFailed,
  };

  // Why a parse failed; error_text() names each in the texts callers see.
  enum class Failure : std::uint8_t {
    kNone,
    kEmptyHost,
    kInvalidIdn,
    kInvalidPort,
    kInvalidIpv4,
    kInvalidIpv6,
    kInvalidDomainCharacter,
    kRelativeWithoutBase,
    kRelativeWithOpaqueBase,
    kTooLong,
  };
  static const char* error_text(Failure failure);

  State scheme_start_state();
  State scheme_state();
  State no_scheme_state();
  State special_relative_or_authority_state();
  State path_or_authority_state();
  State relative_state();
  State relative_slash_state();
  State special_authority_slashes_state();
  State special_authority_ignore_slashes_state();
  State authority_state();
  State host_state();
  State port_state();
  State file_state();
  State file_slash_state();
  State file_host_state();
  State path_start_state();
  State path_state();
  State opaque_path_state();
  State query_state();
  State fragment_state();

  State fail(Failure failure) {
    failure_ = failure;
    return State::kFailed;
  }
  State fail_host(HostError error);

  // The code point at the pointer (a byte; non-ASCII bytes are only ever
  // copied or percent-encoded), or -1 at the end.
  int c() const { return p_ < in_.size() ? static_cast<unsigned char>(in_[p_]) : -1; }
  int at(std::size_t i) const { return i < in_.size() ? static_cast<unsigned char>(in_[i]) : -1; }
  bool special() const { return type_ != SchemeType::kNotSpecial; }
  bool is_slash(int ch) const { return ch == '/' || (ch == '\\' && special()); }
  bool starts_with_windows_drive_letter(std::size_t from) const;

  void set_scheme(std::string_view lower_scheme);
  void copy_scheme_from_base();
  void copy_authority_from_base();
  void copy_host_from_base();
  void copy_path_from_base();
  void copy_query_from_base();
  void begin_path();
  void shorten_path();
  State begin_query();
  State begin_fragment();
  void finish();

  std::string_view in_;
  std::size_t p_ = 0;
  const Url* base_;
  Url url_;
  std::string& out_ = url_.href_;
  SchemeType type_ = SchemeType::kNotSpecial;
  Failure failure_ = Failure::kNone;
};

}  // namespace kestrova::url
