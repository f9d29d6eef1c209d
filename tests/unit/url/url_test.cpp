// The URL parser's error texts and accessors. Full conformance with the URL
// test data is checked by url-conformance (tests/url_conformance).

#include <sys/mman.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "url/url.h"

namespace kestrova::url {
namespace {

struct ErrorCase {
  std::string input;
  std::string base;  // empty: no base
  std::string text;
};

// One or more inputs for every error text the parser can give. (The text
// "a cannot-be-a-base URL doesn’t have a host to set" belongs to setting a
// host, which parsing alone never does.)
TEST(UrlParse, FailuresGiveTheTextThatNamesThem) {
  const ErrorCase cases[] = {
      {"http://", "", "empty host"},
      {"https://user:pass@/x", "", "empty host"},
      {"http://:80/", "", "empty host"},
      {"foo://user@", "", "empty host"},
      {"https://\xE2\x80\x8D.example/", "", "invalid international domain name"},  // ZWJ, CheckJoiners
      {"http://xn--a.\xC3\x9F/", "", "invalid international domain name"},
      {"http://%C2%AD/", "", "invalid international domain name"},  // maps to nothing
      {"http://example.com:65536/", "", "invalid port number"},
      {"http://example.com:8a/", "", "invalid port number"},
      {"http://1.2.3.256/", "", "invalid IPv4 address"},
      {"http://0x100000000/", "", "invalid IPv4 address"},
      {"http://1.2.3.4.5/", "", "invalid IPv4 address"},
      {"http://[::1/", "", "invalid IPv6 address"},
      {"http://[1:2:3]/", "", "invalid IPv6 address"},
      {"foo://[::1::2]/", "", "invalid IPv6 address"},
      {"http://a^b/", "", "invalid domain character"},
      {"http://exa%25mple.com/", "", "invalid domain character"},
      {"sc://a b/", "", "invalid domain character"},
      {"/path", "", "relative URL without a base"},
      {"", "", "relative URL without a base"},
      {"x", "mailto:a@b", "relative URL with a cannot-be-a-base base"},
  };
  for (const ErrorCase& c : cases) {
    Result<Url> base = parse(c.base.empty() ? "about:blank" : c.base);
    ASSERT_TRUE(base.ok()) << c.base;
    const Result<Url> url = parse(c.input, c.base.empty() ? nullptr : &base.value());
    ASSERT_FALSE(url.ok()) << c.input << " parsed as " << url->href();
    EXPECT_EQ(url.error(), c.text) << c.input;
  }
}

TEST(UrlParse, InputOver4GbIsRefusedWithoutBeingRead) {
  const std::size_t size = std::size_t{UINT32_MAX} + 1;
  void* memory = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  const Result<Url> url = parse(std::string_view(static_cast<const char*>(memory), size));
  munmap(memory, size);
  ASSERT_FALSE(url.ok());
  EXPECT_EQ(url.error(), "URLs more than 4 GB are not supported");
}

TEST(UrlParse, AccessorsGiveSerialisedComponents) {
  const Result<Url> url = parse("  HTTP://User:Pa ss@EXAMPLE.com:8080/a/../b?q=1#f\n");
  ASSERT_TRUE(url.ok()) << url.error();
  EXPECT_EQ(url->href(), "http://User:Pa%20ss@example.com:8080/b?q=1#f");
  EXPECT_EQ(url->scheme(), "http");
  EXPECT_EQ(url->username(), "User");
  EXPECT_EQ(url->password(), "Pa%20ss");
  EXPECT_EQ(url->host(), "example.com");
  EXPECT_EQ(url->port(), 8080);
  EXPECT_EQ(url->pathname(), "/b");
  EXPECT_EQ(url->query(), "q=1");
  EXPECT_EQ(url->fragment(), "f");
  EXPECT_EQ(url->origin(), "http://example.com:8080");
  EXPECT_TRUE(url->is_special());
  EXPECT_FALSE(url->has_opaque_path());
}

TEST(UrlParse, NullAndEmptyComponentsDiffer) {
  const Result<Url> empty_query = parse("https://a.com:443/?");
  ASSERT_TRUE(empty_query.ok());
  EXPECT_EQ(empty_query->query(), "");
  EXPECT_EQ(empty_query->fragment(), std::nullopt);
  EXPECT_EQ(empty_query->port(), std::nullopt);  // the default port is dropped
  EXPECT_EQ(empty_query->href(), "https://a.com/?");

  const Result<Url> file = parse("file:///C|/x");
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(file->host(), "");
  EXPECT_EQ(file->pathname(), "/C:/x");
  EXPECT_EQ(file->origin(), "null");

  const Result<Url> mail = parse("mailto:Someone@Example.com");
  ASSERT_TRUE(mail.ok());
  EXPECT_EQ(mail->host(), std::nullopt);
  EXPECT_TRUE(mail->has_opaque_path());
  EXPECT_EQ(mail->pathname(), "Someone@Example.com");
  EXPECT_EQ(mail->origin(), "null");
}

TEST(UrlParse, HostForms) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://0x7f.1/", "127.0.0.1"},
      {"http://0300.0250.1.1/", "192.168.1.1"},
      {"http://2130706433/", "127.0.0.1"},
      {"http://4294967295/", "255.255.255.255"},
      {"http://1.2.0x10./", "1.2.0.16"},
      {"http://[0:0:1:0:0:0:0:1]/", "[0:0:1::1]"},
      {"http://[1:0:0:2::3:0]/", "[1::2:0:0:3:0]"},
      {"http://[::ffff:192.168.0.1]/", "[::ffff:c0a8:1]"},
      {"http://[::]/", "[::]"},
      {"http://B%C3%BCcher.DE/", "xn--bcher-kva.de"},
      {"http://1.2.3.x/", "1.2.3.x"},
      {"foo://Opaque.Host%41/", "Opaque.Host%41"},
  };
  for (const auto& [input, host] : cases) {
    const Result<Url> url = parse(input);
    ASSERT_TRUE(url.ok()) << input << ": " << url.error();
    EXPECT_EQ(url->host(), host) << input;
  }
}

TEST(UrlParse, RelativeReferencesResolveAgainstTheBase) {
  const Result<Url> base = parse("https://user@example.org:8080/a/b/c?q#f");
  ASSERT_TRUE(base.ok());
  const std::pair<std::string, std::string> cases[] = {
      {"d", "https://user@example.org:8080/a/b/d"},    {"../d?x", "https://user@example.org:8080/a/d?x"},
      {"?y", "https://user@example.org:8080/a/b/c?y"}, {"#g", "https://user@example.org:8080/a/b/c?q#g"},
      {"", "https://user@example.org:8080/a/b/c?q"},   {"//other.net", "https://other.net/"},
      {"\\x", "https://user@example.org:8080/x"},
  };
  for (const auto& [input, href] : cases) {
    const Result<Url> url = parse(input, &base.value());
    ASSERT_TRUE(url.ok()) << input << ": " << url.error();
    EXPECT_EQ(url->href(), href) << input;
  }
}

TEST(UrlParse, IllFormedUtf8IsReadAsReplacementCharacters) {
  const Result<Url> url = parse("http://a/\xFF\xC3?\xED\xA0\x80#\xF0\x9F");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->href(), "http://a/%EF%BF%BD%EF%BF%BD?%EF%BF%BD%EF%BF%BD%EF%BF%BD#%EF%BF%BD");
  EXPECT_FALSE(parse("http://\xFF.com/").ok());
  // Decoding comes first: a removed tab does not join two halves of a
  // sequence, and a percent escape does not complete a raw byte.
  EXPECT_EQ(parse("http://a/\xC3\t\xA9")->pathname(), "/%EF%BF%BD%EF%BF%BD");
  EXPECT_EQ(parse("http://a/%C3\xA9")->pathname(), "/%C3%EF%BF%BD");
  EXPECT_EQ(parse("http://%C3\xA9.com/").error(), "invalid international domain name");
  EXPECT_EQ(parse("http://%C3%A9.com/")->host(), "xn--9ca.com");
}

TEST(UrlParse, OriginOfBlobUrls) {
  EXPECT_EQ(parse("blob:https://a.com:443/x")->origin(), "https://a.com");
  EXPECT_EQ(parse("blob:ftp://a.com/x")->origin(), "null");
  EXPECT_EQ(parse("blob:not a url")->origin(), "null");
  EXPECT_EQ(parse("wss://h:444/")->origin(), "wss://h:444");
}

TEST(UrlParse, SerialisationIsAFixedPoint) {
  // Inputs whose first serialisation needed care to parse back the same.
  const std::string cases[] = {
      "web+demo:/..//not-a-host/",
      "non-special:opaque  ?hi",
      "foo:/.//x",
      "file://localhost//a",
  };
  for (const std::string& input : cases) {
    const Result<Url> url = parse(input);
    ASSERT_TRUE(url.ok()) << input;
    const Result<Url> again = parse(url->href());
    ASSERT_TRUE(again.ok()) << url->href();
    EXPECT_EQ(again->href(), url->href()) << input;
    EXPECT_EQ(again->pathname(), url->pathname()) << input;
  }
}

}  // namespace
}  // namespace kestrova::url
