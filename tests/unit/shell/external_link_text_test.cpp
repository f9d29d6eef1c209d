#include <gtest/gtest.h>

#include "shell/external_links.h"
#include "url/url.h"

namespace kestrova::shell {
namespace {

// What the desktop is handed for a link: mail programs that attach the local
// files named by attach= or attachment= never see those parameters, nor a
// fragment they might read as parameters.
TEST(ExternalLinkText, MailtoLosesItsAttachmentsOnly) {
  const struct {
    const char* url;
    const char* text;
  } cases[] = {
      {"mailto:someone@example.com?subject=hi&attach=/etc/hostname", "mailto:someone@example.com?subject=hi"},
      {"mailto:someone@example.com?attachment=file:///etc/passwd&body=x", "mailto:someone@example.com?body=x"},
      {"mailto:a@b?ATTACH=/x&Attachment=/y&%61ttach=/z&attach%6Dent=/w", "mailto:a@b"},
      {"mailto:a@b?attach", "mailto:a@b"},
      {"mailto:a@b?attached=1&attach_me=2&xattach=3", "mailto:a@b?attached=1&attach_me=2&xattach=3"},
      {"mailto:a@b?body=see%26attach%3D/etc/passwd", "mailto:a@b?body=see%26attach%3D/etc/passwd"},
      {"mailto:a@b?subject=x&attach=/y#frag", "mailto:a@b?subject=x"},
      // What follows "#" is read as more parameters by some mail programs.
      {"mailto:a@b#?attach=/etc/passwd", "mailto:a@b"},
      {"mailto:a@b?subject=x#&attachment=/etc/passwd", "mailto:a@b?subject=x"},
      {"mailto:a@b", "mailto:a@b"},
      {"mailto:a@b?", "mailto:a@b?"},
      // Only mail links carry attachments.
      {"https://example.com/?attach=/etc/hostname", "https://example.com/?attach=/etc/hostname"},
      {"tel:+441234?attach=x", "tel:+441234?attach=x"},
  };
  for (const auto& c : cases) {
    auto url = url::parse(c.url);
    ASSERT_TRUE(url.ok()) << c.url;
    EXPECT_EQ(external_link_text(*url), c.text) << c.url;
  }
}

}  // namespace
}  // namespace kestrova::shell
