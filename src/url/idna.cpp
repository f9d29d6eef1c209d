#include "url/idna.h"

#include <unicode/uidna.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"

namespace kestrova::url {
namespace {

// UTS #46 options for domain to ASCII with beStrict false:
// CheckHyphens=false, CheckBidi=true, CheckJoiners=true,
// UseSTD3ASCIIRules=false, Transitional_Processing=false,
// VerifyDnsLength=false. ICU always reports hyphen and length problems, so
// those are masked out below instead of being switched off.
constexpr std::uint32_t kOptions =
    UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ;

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

// ICU 72 carries the UTS #46 mapping table of Unicode 15.0. Later tables
// map or ignore some characters the 15.0 table disallowed (or, for U+1E9E,
// mapped to "ss"); browsers follow the later tables. These are applied
// before ICU sees the domain. Target 0 means "ignored" (removed).
struct Remap {
  char32_t from_first;
  char32_t from_last;
  char32_t to;  // 0: ignored
  bool offset;  // to is added to the code point (a shifted range)
};
constexpr Remap kNewerMappings[] = {
    {0x04C0, 0x04C0, 0x04CF, false},    {0x10A0, 0x10C5, 0x1C60, true},    {0x115F, 0x1160, 0, false},
    {0x17B4, 0x17B5, 0, false},         {0x180E, 0x180E, 0, false},        {0x1E9E, 0x1E9E, 0x00DF, false},
    {0x2061, 0x2063, 0, false},         {0x206A, 0x206F, 0, false},        {0x2132, 0x2132, 0x214E, false},
    {0x2183, 0x2183, 0x2184, false},    {0x3164, 0x3164, 0, false},        {0xFFA0, 0xFFA0, 0, false},
    {0x1D173, 0x1D17A, 0, false},       {0x2F868, 0x2F868, 0x36FC, false}, {0x2F874, 0x2F874, 0x5F53, false},
    {0x2F91F, 0x2F91F, 0x243AB, false}, {0x2F95F, 0x2F95F, 0x7AEE, false}, {0x2F9BF, 0x2F9BF, 0x45D7, false},
};

const Remap* find_remap(char32_t cp) {
  for (const Remap& r : kNewerMappings) {
    if (cp >= r.from_first && cp <= r.from_last) return &r;
  }
  return nullptr;
}

void append_utf8(std::string& out, char32_t cp) {
  std::uint8_t bytes[U8_MAX_LENGTH];
  std::int32_t length = 0;
  U8_APPEND_UNSAFE(bytes, length, static_cast<UChar32>(cp));
  out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

// Applies kNewerMappings to DOMAIN (well-formed UTF-8). Returns false, and
// leaves OUT alone, when no character needs it.
bool apply_newer_mappings(std::string_view domain, std::string& out) {
  bool changed = false;
  for (std::size_t i = 0; i < domain.size();) {
    const text::Utf8Sequence sequence = text::next_utf8_sequence(domain.substr(i));
    const std::size_t len = sequence.length;
    const char32_t cp = sequence.code_point.value_or(0);
    const Remap* remap = len == 1 ? nullptr : find_remap(cp);
    if (remap != nullptr && !changed) {
      out.assign(domain.substr(0, i));
      changed = true;
    }
    if (remap != nullptr) {
      if (remap->to != 0) append_utf8(out, remap->offset ? cp + remap->to : remap->to);
    } else if (changed) {
      out.append(domain.substr(i, len));
    }
    i += len;
  }
  return changed;
}

}  // namespace

bool domain_to_ascii_append(std::string& out, std::string_view domain) {
  const UIDNA* idna = uts46();
  if (idna == nullptr || domain.size() > static_cast<std::size_t>(INT32_MAX / 4)) return false;
  std::string remapped;
  if (apply_newer_mappings(domain, remapped)) domain = remapped;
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
