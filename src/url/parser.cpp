#include "url/parser.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "base/text.h"
#include "url/percent_encode.h"

namespace kestrova::url {
namespace {

bool is_ascii_alpha(int c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// A Windows drive letter: an ASCII letter then ':' or '|'; a normalized one
// has ':'.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) { return is_windows_drive_letter(s) && s[1] == ':'; }

// "." and ".." path segments, also with '.' written as "%2e".
bool is_single_dot(std::string_view s) {
  return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e');
}
bool is_double_dot(std::string_view s) {
  switch (s.size()) {
    case 2: return s == "..";
    case 4: return (s[0] == '.' && is_single_dot(s.substr(1))) || (s[3] == '.' && is_single_dot(s.substr(0, 3)));
    case 6: return is_single_dot(s.substr(0, 3)) && is_single_dot(s.substr(3));
    default: return false;
  }
}

// Path bytes that end a path segment or need encoding take the slow path.
struct PathStops {
  bool stop[256];
};
constexpr PathStops make_path_stops(bool special) {
  PathStops t{};
  for (unsigned c = 0; c < 256; ++c) {
    t.stop[c] = (c < 0x20 || c > 0x7E || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' ||
                 c == '^' || c == '`' || c == '{' || c == '}' || c == '/' || (special && c == '\\'));
  }
  return t;
}
constexpr PathStops kSpecialPathStops = make_path_stops(true);
constexpr PathStops kPathStops = make_path_stops(false);

}  // namespace

const char* Parser::error_text(Failure failure) {
  // How the standard's failures map to the texts callers see:
  //  host-missing (credentials or a port with no host, or an empty host in
  //    a special URL such as "http://")               -> "empty host"
  //  domain-to-ASCII failure, or an empty result      -> "invalid international domain name"
  //  port-out-of-range, port-invalid                  -> "invalid port number"
  //  IPv4 failures of a domain that ends in a number  -> "invalid IPv4 address"
  //  IPv6-unclosed and every IPv6 failure             -> "invalid IPv6 address"
  //  forbidden host / domain code points              -> "invalid domain character"
  //  missing-scheme-non-relative-URL, no base         -> "relative URL without a base"
  //  missing-scheme-non-relative-URL, base with an opaque path
  //                                                   -> "relative URL with a cannot-be-a-base base"
  //  input (or result) longer than 2^32 - 1 bytes     -> "URLs more than 4 GB are not supported"
  // "a cannot-be-a-base URL doesn’t have a host to set" belongs to setting a
  // host on a URL with an opaque path; parsing alone never gives it, since
  // every host failure of the parser has a more precise text above.
  switch (failure) {
    case Failure::kEmptyHost: return "empty host";
    case Failure::kInvalidIdn: return "invalid international domain name";
    case Failure::kInvalidPort: return "invalid port number";
    case Failure::kInvalidIpv4: return "invalid IPv4 address";
    case Failure::kInvalidIpv6: return "invalid IPv6 address";
    case Failure::kInvalidDomainCharacter: return "invalid domain character";
    case Failure::kRelativeWithoutBase: return "relative URL without a base";
    case Failure::kRelativeWithOpaqueBase: return "relative URL with a cannot-be-a-base base";
    case Failure::kTooLong:
    case Failure::kNone: break;
  }
  return "URLs more than 4 GB are not supported";
}

Parser::State Parser::fail_host(HostError error) {
  switch (error) {
    case HostError::kInvalidIdn: return fail(Failure::kInvalidIdn);
    case HostError::kInvalidIpv4: return fail(Failure::kInvalidIpv4);
    case HostError::kInvalidIpv6: return fail(Failure::kInvalidIpv6);
    case HostError::kInvalidDomainCharacter:
    case HostError::kNone: break;
  }
  return fail(Failure::kInvalidDomainCharacter);
}

Result<Url> Parser::run() {
  if (in_.size() > std::numeric_limits<std::uint32_t>::max()) return error(error_text(Failure::kTooLong));
  // Strip leading and trailing C0 controls and spaces, then drop every tab
  // and newline (a copy only when there is one).
  std::size_t begin = 0, end = in_.size();
  while (begin < end && static_cast<unsigned char>(in_[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(in_[end - 1]) <= 0x20) --end;
  in_ = in_.substr(begin, end - begin);
  std::string cleaned;
  bool non_ascii = false;
  for (std::size_t i = 0; i < in_.size(); ++i) {
    const auto b = static_cast<unsigned char>(in_[i]);
    non_ascii |= b >= 0x80;
    if (!is_tab_or_newline(in_[i])) continue;
    // The text is read as UTF-8 before tabs and newlines go, so a tab
    // between two halves of an ill-formed sequence must not join them.
    std::string wellformed;
    if (non_ascii || std::any_of(in_.begin() + static_cast<std::ptrdiff_t>(i), in_.end(),
                                 [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; })) {
      text::append_valid_utf8(wellformed, in_);
      in_ = wellformed;
    }
    cleaned.reserve(in_.size());
    for (char ch : in_) {
      if (!is_tab_or_newline(ch)) cleaned.push_back(ch);
    }
    in_ = cleaned;
    break;
  }
  out_.reserve(in_.size() + 16 + (base_ ? base_->href_.size() : 0));

  State state = State::kSchemeStart;
  while (state != State::kDone && state != State::kFailed) {
    switch (state) {
      case State::kSchemeStart: state = scheme_start_state(); break;
      case State::kScheme: state = scheme_state(); break;
      case State::kNoScheme: state = no_scheme_state(); break;
      case State::kSpecialRelativeOrAuthority: state = special_relative_or_authority_state(); break;
      case State::kPathOrAuthority: state = path_or_authority_state(); break;
      case State::kRelative: state = relative_state(); break;
      case State::kRelativeSlash: state = relative_slash_state(); break;
      case State::kSpecialAuthoritySlashes: state = special_authority_slashes_state(); break;
      case State::kSpecialAuthorityIgnoreSlashes: state = special_authority_ignore_slashes_state(); break;
      case State::kAuthority: state = authority_state(); break;
      case State::kHost: state = host_state(); break;
      case State::kPort: state = port_state(); break;
      case State::kFile: state = file_state(); break;
      case State::kFileSlash: state = file_slash_state(); break;
      case State::kFileHost: state = file_host_state(); break;
      case State::kPathStart: state = path_start_state(); break;
      case State::kPath: state = path_state(); break;
      case State::kOpaquePath: state = opaque_path_state(); break;
      case State::kQuery: state = query_state(); break;
      case State::kFragment: state = fragment_state(); break;
      case State::kDone:
      case State::kFailed: break;
    }
  }
  if (state == State::kFailed) return error(error_text(failure_));
  finish();
  if (out_.size() > std::numeric_limits<std::uint32_t>::max()) return error(error_text(Failure::kTooLong));
  return std::move(url_);
}

// --- scheme ------------------------------------------------------------------

// The URL Standard's scheme start state:
// https://url.spec.whatwg.org/#scheme-start-state
Parser::State Parser::scheme_start_state() {
  if (is_ascii_alpha(c())) return State::kScheme;
  return State::kNoScheme;
}

// The URL Standard's scheme state:
// https://url.spec.whatwg.org/#scheme-state
Parser::State Parser::scheme_state() {
  std::size_t i = p_;
  while (i < in_.size()) {
    const int ch = at(i);
    if (!(is_ascii_alpha(ch) || is_ascii_digit(ch) || ch == '+' || ch == '-' || ch == '.')) break;
    ++i;
  }
  if (at(i) != ':') {
    // No scheme after all: start over in the no scheme state.
    p_ = 0;
    return State::kNoScheme;
  }
  const std::size_t scheme_begin = out_.size();
  out_.append(in_.data() + p_, i - p_);
  for (std::size_t k = scheme_begin; k < out_.size(); ++k) {
    if (out_[k] >= 'A' && out_[k] <= 'Z') out_[k] = static_cast<char>(out_[k] | 0x20);
  }
  set_scheme(std::string_view(out_).substr(scheme_begin));
  p_ = i + 1;
  if (type_ == SchemeType::kFile) return State::kFile;
  if (special()) {
    if (base_ != nullptr && base_->scheme() == url_.scheme()) return State::kSpecialRelativeOrAuthority;
    return State::kSpecialAuthoritySlashes;
  }
  if (c() == '/') {
    ++p_;
    return State::kPathOrAuthority;
  }
  url_.opaque_path_ = true;
  begin_path();
  return State::kOpaquePath;
}

// Records the scheme already appended to out_ and writes its ':'.
void Parser::set_scheme(std::string_view lower_scheme) {
  type_ = scheme_type(lower_scheme);
  url_.special_ = type_ != SchemeType::kNotSpecial;
  url_.scheme_end_ = static_cast<std::uint32_t>(out_.size());
  out_.push_back(':');
  const auto after = static_cast<std::uint32_t>(out_.size());
  url_.username_begin_ = url_.username_end_ = url_.password_begin_ = url_.password_end_ = after;
  url_.host_begin_ = url_.host_end_ = after;
}

void Parser::copy_scheme_from_base() {
  out_.append(base_->href_, 0, base_->scheme_end_);
  set_scheme(base_->scheme());
}

// The URL Standard's no scheme state:
// https://url.spec.whatwg.org/#no-scheme-state
Parser::State Parser::no_scheme_state() {
  if (base_ == nullptr) return fail(Failure::kRelativeWithoutBase);
  if (base_->opaque_path_ && c() != '#') return fail(Failure::kRelativeWithOpaqueBase);
  if (base_->opaque_path_) {
    copy_scheme_from_base();
    url_.opaque_path_ = true;
    copy_path_from_base();
    copy_query_from_base();
    ++p_;
    return begin_fragment();
  }
  if (base_->scheme() != "file") return State::kRelative;
  out_.append("file");
  set_scheme("file");
  return State::kFile;
}

// --- authority ---------------------------------------------------------------

// The URL Standard's special relative or authority state:
// https://url.spec.whatwg.org/#special-relative-or-authority-state
Parser::State Parser::special_relative_or_authority_state() {
  if (c() == '/' && at(p_ + 1) == '/') {
    p_ += 2;
    return State::kSpecialAuthorityIgnoreSlashes;
  }
  return State::kRelative;
}

// The URL Standard's path or authority state:
// https://url.spec.whatwg.org/#path-or-authority-state
Parser::State Parser::path_or_authority_state() {
  if (c() == '/') {
    ++p_;
    return State::kAuthority;
  }
  begin_path();
  return State::kPath;
}

// The URL Standard's relative state:
// https://url.spec.whatwg.org/#relative-state
Parser::State Parser::relative_state() {
  if (out_.empty()) copy_scheme_from_base();
  if (is_slash(c())) {
    ++p_;
    return State::kRelativeSlash;
  }
  copy_authority_from_base();
  copy_path_from_base();
  switch (c()) {
    case -1: copy_query_from_base(); return State::kDone;
    case '?': ++p_; return begin_query();
    case '#':
      copy_query_from_base();
      ++p_;
      return begin_fragment();
    default: shorten_path(); return State::kPath;
  }
}

// The URL Standard's relative slash state:
// https://url.spec.whatwg.org/#relative-slash-state
Parser::State Parser::relative_slash_state() {
  if (special() && (c() == '/' || c() == '\\')) {
    ++p_;
    return State::kSpecialAuthorityIgnoreSlashes;
  }
  if (c() == '/') {
    ++p_;
    return State::kAuthority;
  }
  copy_authority_from_base();
  begin_path();
  return State::kPath;
}

// The URL Standard's special authority slashes state:
// https://url.spec.whatwg.org/#special-authority-slashes-state
Parser::State Parser::special_authority_slashes_state() {
  if (c() == '/' && at(p_ + 1) == '/') p_ += 2;
  return State::kSpecialAuthorityIgnoreSlashes;
}

// The URL Standard's special authority ignore slashes state:
// https://url.spec.whatwg.org/#special-authority-ignore-slashes-state
Parser::State Parser::special_authority_ignore_slashes_state() {
  while (c() == '/' || c() == '\\') ++p_;
  return State::kAuthority;
}

// The URL Standard's authority state:
// https://url.spec.whatwg.org/#authority-state
Parser::State Parser::authority_state() {
  out_.append("//");
  url_.has_host_ = true;
  const auto userinfo_begin = static_cast<std::uint32_t>(out_.size());
  url_.username_begin_ = url_.username_end_ = url_.password_begin_ = url_.password_end_ = userinfo_begin;
  // The authority runs to the first '/', '?', '#' (or '\' when special);
  // everything before its last '@' is userinfo, split at the first ':'.
  std::size_t end = p_;
  std::size_t last_at = std::string_view::npos;
  for (; end < in_.size(); ++end) {
    const char ch = in_[end];
    if (ch == '/' || ch == '?' || ch == '#' || (ch == '\\' && special())) break;
    if (ch == '@') last_at = end;
  }
  if (last_at != std::string_view::npos) {
    const std::string_view userinfo = in_.substr(p_, last_at - p_);
    const std::size_t colon = userinfo.find(':');
    const std::string_view username = userinfo.substr(0, colon);
    const std::string_view password = colon == std::string_view::npos ? std::string_view() : userinfo.substr(colon + 1);
    if (!username.empty() || !password.empty()) {
      percent_encode_append(out_, username, EncodeSet::kUserinfo);
      url_.username_end_ = static_cast<std::uint32_t>(out_.size());
      if (!password.empty()) {
        out_.push_back(':');
        url_.password_begin_ = static_cast<std::uint32_t>(out_.size());
        percent_encode_append(out_, password, EncodeSet::kUserinfo);
      } else {
        url_.password_begin_ = url_.username_end_;
      }
      url_.password_end_ = static_cast<std::uint32_t>(out_.size());
      out_.push_back('@');
    }
    // Credentials with nothing after them name no host.
    if (last_at + 1 == end) return fail(Failure::kEmptyHost);
    p_ = last_at + 1;
  }
  return State::kHost;
}

// The URL Standard's host state and hostname state:
// https://url.spec.whatwg.org/#host-state
// https://url.spec.whatwg.org/#hostname-state
Parser::State Parser::host_state() {
  // The standard's host and hostname states: read to the first ':' outside
  // brackets, or the end of the authority.
  bool inside_brackets = false;
  std::size_t end = p_;
  for (; end < in_.size(); ++end) {
    const char ch = in_[end];
    if (ch == ':' && !inside_brackets) break;
    if (ch == '/' || ch == '?' || ch == '#' || (ch == '\\' && special())) break;
    if (ch == '[') inside_brackets = true;
    if (ch == ']') inside_brackets = false;
  }
  const std::string_view buffer = in_.substr(p_, end - p_);
  const bool port_follows = at(end) == ':';
  if (buffer.empty() && (port_follows || special())) return fail(Failure::kEmptyHost);
  url_.host_begin_ = static_cast<std::uint32_t>(out_.size());
  const HostError host_error = parse_host_append(out_, buffer, !special());
  if (host_error != HostError::kNone) return fail_host(host_error);
  url_.host_end_ = static_cast<std::uint32_t>(out_.size());
  p_ = end;
  if (port_follows) {
    ++p_;
    return State::kPort;
  }
  return State::kPathStart;
}

// The URL Standard's port state:
// https://url.spec.whatwg.org/#port-state
Parser::State Parser::port_state() {
  std::size_t end = p_;
  std::uint32_t port = 0;
  while (is_ascii_digit(at(end))) {
    port = port * 10 + static_cast<std::uint32_t>(at(end) - '0');
    if (port > 65535) return fail(Failure::kInvalidPort);
    ++end;
  }
  const int stop = at(end);
  if (!(stop == -1 || stop == '/' || stop == '?' || stop == '#' || (stop == '\\' && special()))) {
    return fail(Failure::kInvalidPort);
  }
  if (end > p_ && static_cast<int>(port) != default_port(type_)) {
    url_.port_ = static_cast<std::uint16_t>(port);
    out_.push_back(':');
    char digits[5];
    std::size_t len = 0;
    do {
      digits[len++] = static_cast<char>('0' + port % 10);
      port /= 10;
    } while (port != 0);
    while (len > 0) out_.push_back(digits[--len]);
  }
  p_ = end;
  return State::kPathStart;
}

// --- file --------------------------------------------------------------------

bool Parser::starts_with_windows_drive_letter(std::size_t from) const {
  if (from + 2 > in_.size() || !is_windows_drive_letter(in_.substr(from, 2))) return false;
  const int third = at(from + 2);
  return third == -1 || third == '/' || third == '\\' || third == '?' || third == '#';
}

// The URL Standard's file state:
// https://url.spec.whatwg.org/#file-state
Parser::State Parser::file_state() {
  // A file URL's host is never null: at least the empty host.
  url_.has_host_ = true;
  if (c() == '/' || c() == '\\') {
    ++p_;
    return State::kFileSlash;
  }
  out_.append("//");
  url_.username_begin_ = url_.username_end_ = url_.password_begin_ = url_.password_end_ =
      static_cast<std::uint32_t>(out_.size());
  url_.host_begin_ = url_.host_end_ = static_cast<std::uint32_t>(out_.size());
  if (base_ != nullptr && base_->scheme() == "file") {
    copy_host_from_base();
    copy_path_from_base();
    switch (c()) {
      case -1: copy_query_from_base(); return State::kDone;
      case '?': ++p_; return begin_query();
      case '#':
        copy_query_from_base();
        ++p_;
        return begin_fragment();
      default:
        if (!starts_with_windows_drive_letter(p_)) {
          shorten_path();
        } else {
          out_.resize(url_.path_begin_);
        }
        return State::kPath;
    }
  }
  begin_path();
  return State::kPath;
}

// The URL Standard's file slash state:
// https://url.spec.whatwg.org/#file-slash-state
Parser::State Parser::file_slash_state() {
  if (c() == '/' || c() == '\\') {
    ++p_;
    return State::kFileHost;
  }
  out_.append("//");
  url_.username_begin_ = url_.username_end_ = url_.password_begin_ = url_.password_end_ =
      static_cast<std::uint32_t>(out_.size());
  url_.host_begin_ = url_.host_end_ = static_cast<std::uint32_t>(out_.size());
  if (base_ != nullptr && base_->scheme() == "file") {
    copy_host_from_base();
    begin_path();
    if (!starts_with_windows_drive_letter(p_)) {
      const std::string_view base_path = base_->pathname();
      if (base_path.size() >= 3 && base_path[0] == '/' && is_normalized_windows_drive_letter(base_path.substr(1, 2)) &&
          (base_path.size() == 3 || base_path[3] == '/')) {
        out_.append(base_path.substr(0, 3));
      }
    }
    return State::kPath;
  }
  begin_path();
  return State::kPath;
}

// The URL Standard's file host state:
// https://url.spec.whatwg.org/#file-host-state
Parser::State Parser::file_host_state() {
  std::size_t end = p_;
  while (end < in_.size()) {
    const char ch = in_[end];
    if (ch == '/' || ch == '\\' || ch == '?' || ch == '#') break;
    ++end;
  }
  const std::string_view buffer = in_.substr(p_, end - p_);
  out_.append("//");
  const auto host_begin = static_cast<std::uint32_t>(out_.size());
  url_.username_begin_ = url_.username_end_ = url_.password_begin_ = url_.password_end_ = host_begin;
  url_.host_begin_ = url_.host_end_ = host_begin;
  if (is_windows_drive_letter(buffer)) {
    // "file://C:/x": the drive letter is the path's first segment, so the
    // path state reads it again.
    begin_path();
    return State::kPath;
  }
  if (!buffer.empty()) {
    const HostError host_error = parse_host_append(out_, buffer, false);
    if (host_error != HostError::kNone) return fail_host(host_error);
    if (std::string_view(out_).substr(host_begin) == "localhost") out_.resize(host_begin);
    url_.host_end_ = static_cast<std::uint32_t>(out_.size());
  }
  p_ = end;
  return State::kPathStart;
}

// --- path, query, fragment ----------------------------------------------------

void Parser::begin_path() { url_.path_begin_ = static_cast<std::uint32_t>(out_.size()); }

// The URL Standard's path start state:
// https://url.spec.whatwg.org/#path-start-state
Parser::State Parser::path_start_state() {
  begin_path();
  if (special()) {
    if (c() == '/' || c() == '\\') ++p_;
    return State::kPath;
  }
  switch (c()) {
    case '?': ++p_; return begin_query();
    case '#': ++p_; return begin_fragment();
    case -1: return State::kDone;
    case '/': ++p_; return State::kPath;
    default: return State::kPath;
  }
}

void Parser::shorten_path() {
  const std::size_t path_begin = url_.path_begin_;
  if (out_.size() <= path_begin) return;
  // A file URL keeps its drive letter: "file:///C:/.." stays at "/C:/".
  if (type_ == SchemeType::kFile && out_.size() - path_begin == 3 &&
      is_normalized_windows_drive_letter(std::string_view(out_).substr(path_begin + 1, 2))) {
    return;
  }
  const std::size_t last_slash = out_.rfind('/');
  out_.resize(last_slash < path_begin ? path_begin : last_slash);
}

// The URL Standard's path state:
// https://url.spec.whatwg.org/#path-state
Parser::State Parser::path_state() {
  const PathStops& stops = special() ? kSpecialPathStops : kPathStops;
  for (;;) {
    const std::size_t segment = out_.size();
    out_.push_back('/');
    // One segment: copy runs that need nothing, encode the rest.
    for (;;) {
      std::size_t run = p_;
      while (run < in_.size() && !stops.stop[static_cast<unsigned char>(in_[run])]) ++run;
      if (run > p_) {
        out_.append(in_.data() + p_, run - p_);
        p_ = run;
      }
      const int ch = c();
      if (ch == -1 || ch == '/' || ch == '?' || ch == '#' || (ch == '\\' && special())) break;
      // A byte to encode: take the whole run of them.
      std::size_t enc_end = p_;
      while (enc_end < in_.size()) {
        const auto b = static_cast<unsigned char>(in_[enc_end]);
        if (b == '/' || b == '?' || b == '#' || (b == '\\' && special()) || !stops.stop[b]) break;
        ++enc_end;
      }
      percent_encode_append(out_, in_.substr(p_, enc_end - p_), EncodeSet::kPath);
      p_ = enc_end;
    }
    const int ch = c();
    const bool slash = ch == '/' || (ch == '\\' && special());
    const std::string_view buffer = std::string_view(out_).substr(segment + 1);
    if (is_double_dot(buffer)) {
      out_.resize(segment);
      shorten_path();
      if (!slash) out_.push_back('/');
    } else if (is_single_dot(buffer)) {
      out_.resize(segment);
      if (!slash) out_.push_back('/');
    } else if (type_ == SchemeType::kFile && segment == url_.path_begin_ && is_windows_drive_letter(buffer)) {
      out_[segment + 2] = ':';
    }
    if (slash) {
      ++p_;
      continue;
    }
    if (ch == '?') {
      ++p_;
      return begin_query();
    }
    if (ch == '#') {
      ++p_;
      return begin_fragment();
    }
    return State::kDone;
  }
}

// The URL Standard's opaque path state (its anchor keeps the state's earlier
// name):
// https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state
Parser::State Parser::opaque_path_state() {
  std::size_t end = p_;
  while (end < in_.size() && in_[end] != '?' && in_[end] != '#') ++end;
  std::string_view path = in_.substr(p_, end - p_);
  // A space right before the query or fragment is encoded, so that the
  // path does not end in a space that would be lost on re-parsing.
  const bool encode_last_space = end < in_.size() && !path.empty() && path.back() == ' ';
  if (encode_last_space) path.remove_suffix(1);
  percent_encode_append(out_, path, EncodeSet::kC0Control);
  if (encode_last_space) out_.append("%20");
  p_ = end;
  if (c() == '?') {
    ++p_;
    return begin_query();
  }
  if (c() == '#') {
    ++p_;
    return begin_fragment();
  }
  return State::kDone;
}

Parser::State Parser::begin_query() {
  url_.path_end_ = static_cast<std::uint32_t>(out_.size());
  out_.push_back('?');
  url_.has_query_ = true;
  url_.query_begin_ = static_cast<std::uint32_t>(out_.size());
  return State::kQuery;
}

// The URL Standard's query state:
// https://url.spec.whatwg.org/#query-state
Parser::State Parser::query_state() {
  std::size_t end = in_.find('#', p_);
  if (end == std::string_view::npos) end = in_.size();
  percent_encode_append(out_, in_.substr(p_, end - p_), special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
  url_.query_end_ = static_cast<std::uint32_t>(out_.size());
  p_ = end;
  if (c() == '#') {
    ++p_;
    return begin_fragment();
  }
  return State::kDone;
}

Parser::State Parser::begin_fragment() {
  if (!url_.has_query_) url_.path_end_ = static_cast<std::uint32_t>(out_.size());
  if (url_.has_query_) url_.query_end_ = static_cast<std::uint32_t>(out_.size());
  out_.push_back('#');
  url_.has_fragment_ = true;
  url_.fragment_begin_ = static_cast<std::uint32_t>(out_.size());
  return State::kFragment;
}

// The URL Standard's fragment state:
// https://url.spec.whatwg.org/#fragment-state
Parser::State Parser::fragment_state() {
  percent_encode_append(out_, in_.substr(p_), EncodeSet::kFragment);
  p_ = in_.size();
  return State::kDone;
}

// --- copying from the base ------------------------------------------------------

void Parser::copy_authority_from_base() {
  // Username, password, host and port, as the base has them.
  if (!base_->has_host_) {
    begin_path();
    return;
  }
  const std::int64_t shift = static_cast<std::int64_t>(out_.size()) - (base_->scheme_end_ + 1);
  out_.append(base_->href_, base_->scheme_end_ + 1, base_->path_begin_ - (base_->scheme_end_ + 1));
  auto moved = [shift](std::uint32_t offset) { return static_cast<std::uint32_t>(offset + shift); };
  url_.has_host_ = true;
  url_.username_begin_ = moved(base_->username_begin_);
  url_.username_end_ = moved(base_->username_end_);
  url_.password_begin_ = moved(base_->password_begin_);
  url_.password_end_ = moved(base_->password_end_);
  url_.host_begin_ = moved(base_->host_begin_);
  url_.host_end_ = moved(base_->host_end_);
  url_.port_ = base_->port_;
  begin_path();
}

void Parser::copy_host_from_base() {
  const std::optional<std::string_view> host = base_->host();
  if (host) out_.append(*host);
  url_.host_end_ = static_cast<std::uint32_t>(out_.size());
  begin_path();
}

void Parser::copy_path_from_base() {
  begin_path();
  out_.append(base_->pathname());
}

void Parser::copy_query_from_base() {
  const std::optional<std::string_view> query = base_->query();
  if (!query) return;
  url_.path_end_ = static_cast<std::uint32_t>(out_.size());
  out_.push_back('?');
  url_.has_query_ = true;
  url_.query_begin_ = static_cast<std::uint32_t>(out_.size());
  out_.append(*query);
  url_.query_end_ = static_cast<std::uint32_t>(out_.size());
}

void Parser::finish() {
  const auto size = static_cast<std::uint32_t>(out_.size());
  if (!url_.has_query_ && !url_.has_fragment_) url_.path_end_ = size;
  if (!url_.has_query_) url_.query_begin_ = url_.query_end_ = url_.path_end_;
  if (url_.has_query_ && !url_.has_fragment_) url_.query_end_ = size;
  if (!url_.has_fragment_) url_.fragment_begin_ = size;
  // A path whose first segment is empty would read back as a host: "/."
  // keeps "web+demo:/.//x" from becoming "web+demo://x".
  if (!url_.has_host_ && !url_.opaque_path_ && url_.path_end_ - url_.path_begin_ > 1 && out_[url_.path_begin_] == '/' &&
      out_[url_.path_begin_ + 1] == '/') {
    out_.insert(url_.path_begin_, "/.");
    url_.path_begin_ += 2;
    url_.path_end_ += 2;
    url_.query_begin_ += 2;
    url_.query_end_ += 2;
    url_.fragment_begin_ += 2;
  }
}

}  // namespace kestrova::url
