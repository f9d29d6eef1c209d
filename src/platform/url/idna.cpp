#include "platform/url/idna.h"

#include <unicode/uidna.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace kestrova::url {
namespace {

// UTS #46 options for domain to ASCII with beStrict false:
// CheckHyphens=false, CheckBidi=true, CheckJoiners=true,
// UseSTD3ASCIIRules=false, Transitional_Processing=false,
// VerifyDnsLength=false. ICU always reports hyphen and length problems, so
// those are masked out below instead of being switched off.
constexpr std::uint32_t kOptions = UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE |
                                   UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ;

constexpr std::uint32_t kIgnoredErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                         UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                         UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

struct IdnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// The UTS #46 instance is immutable once opened, so one is shared by all
// threads.
const UIDNA* uts46() {
  static const std::unique_ptr<UIDNA, IdnaCloser> instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(kOptions, &status);
    if (U_FAILURE(status)) idna = nullptr;
    return std::unique_ptr<UIDNA, IdnaCloser>(idna);
  }();
  return instance.get();
}

}  // namespace

bool domain_to_ascii_append(std::string& out, std::string_view domain) {
  const UIDNA* idna = uts46();
  if (idna == nullptr || domain.size() > static_cast<std::size_t>(INT32_MAX / 4)) return false;
  char stack_buffer[256];
  std::vector<char> heap_buffer;
  char* dest = stack_buffer;
  std::int32_t capacity = sizeof stack_buffer;
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const std::int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<std::int32_t>(domain.size()),
                                                       dest, capacity, &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      heap_buffer.resize(static_cast<std::size_t>(length) + 1);
      dest = heap_buffer.data();
      capacity = static_cast<std::int32_t>(heap_buffer.size());
      continue;
    }
    if (U_FAILURE(status)) return false;
    if ((info.errors & ~kIgnoredErrors) != 0) return false;
    if (length <= 0) return false;
    out.append(dest, static_cast<std::size_t>(length));
    return true;
  }
  return false;
}

}  // namespace kestrova::url
