#include "url/url.h"

#include "url/parser.h"
#include "url/scheme.h"

namespace kestrova::url {

std::string_view Url::scheme() const { return std::string_view(href_).substr(0, scheme_end_); }

std::string_view Url::username() const {
  return std::string_view(href_).substr(username_begin_, username_end_ - username_begin_);
}

std::string_view Url::password() const {
  return std::string_view(href_).substr(password_begin_, password_end_ - password_begin_);
}

std::optional<std::string_view> Url::host() const {
  if (!has_host_) return std::nullopt;
  return std::string_view(href_).substr(host_begin_, host_end_ - host_begin_);
}

std::string_view Url::pathname() const { return std::string_view(href_).substr(path_begin_, path_end_ - path_begin_); }

std::optional<std::string_view> Url::query() const {
  if (!has_query_) return std::nullopt;
  return std::string_view(href_).substr(query_begin_, query_end_ - query_begin_);
}

std::optional<std::string_view> Url::fragment() const {
  if (!has_fragment_) return std::nullopt;
  return std::string_view(href_).substr(fragment_begin_);
}

std::string Url::origin() const {
  switch (scheme_type(scheme())) {
    case SchemeType::kHttp:
    case SchemeType::kHttps:
    case SchemeType::kWs:
    case SchemeType::kWss:
    case SchemeType::kFtp: {
      // scheme "://" host [":" port], which is the href up to the path
      // without the credentials.
      std::string origin;
      origin.reserve(scheme_end_ + 3 + (path_begin_ - host_begin_));
      origin.append(href_, 0, scheme_end_ + 3);
      origin.append(href_, host_begin_, path_begin_ - host_begin_);
      return origin;
    }
    case SchemeType::kNotSpecial:
      if (scheme() == "blob") {
        // A blob URL has the origin of the URL inside it, when that is an
        // http(s) URL.
        const Result<Url> inner = parse(pathname());
        if (inner.ok() && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
      }
      return "null";
    case SchemeType::kFile: break;
  }
  return "null";
}

Result<Url> parse(std::string_view input, const Url* base) { return Parser(input, base).run(); }

}  // namespace kestrova::url
