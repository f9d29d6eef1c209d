/*
 * Pins the catalogue's name lookups with tables of inputs and expected answers. The queries take
 * raw process names and give the same answer for differing spellings, so the tests cover the
 * normal form first and then the lookups that depend on it: protected programs, programs to
 * report, and remote-access tools. Most misses sit beside a near-identical hit, which shows where
 * matching stops. A change to the catalogue's rows or to the normalisation rules has to be matched
 * here.
 */
#include <gtest/gtest.h>

#include "catalogue/catalogue.h"

namespace kestrova::catalogue {
namespace {

// A key must already be in normal form, because it is compared with a normalised name: a key such
// as "Finder.app" could not equal the "finder" that a lookup produces. The first table is checked
// for this form only, the second also through the lookup itself.
TEST(Catalogue, EveryKeyIsNormalisedAndFindsItsOwnRow) {
  for (std::string_view name : PROTECTED_PROCESS_NAMES) EXPECT_EQ(normalize_process_name(name), name);
  for (std::string_view name : LINUX_PROTECTED_PROCESS_NAMES) {
    EXPECT_EQ(normalize_process_name(name), name);
    EXPECT_TRUE(is_protected_app(name)) << name;
  }
}

// Every row of the two tables of programs to report, written out here
// rather than read from the tables, so a changed or lost row fails.
TEST(Catalogue, ScreenSharingAndCameraRowsAsPublished) {
  struct Case {
    const char* key;
    AppCategory category;
    const char* display_name;
  };
  const Case cases[] = {
      {"zoom.us", AppCategory::ScreenShare, "Zoom"},
      {"zoom", AppCategory::ScreenShare, "Zoom"},
      {"cpthost", AppCategory::ScreenShare, "Zoom"},
      {"teams", AppCategory::ScreenShare, "Microsoft Teams"},
      {"ms-teams", AppCategory::ScreenShare, "Microsoft Teams"},
      {"msteams", AppCategory::ScreenShare, "Microsoft Teams"},
      {"microsoft teams", AppCategory::ScreenShare, "Microsoft Teams"},
      {"discord", AppCategory::ScreenShare, "Discord"},
      {"skype", AppCategory::ScreenShare, "Skype"},
      {"slack", AppCategory::ScreenShare, "Slack"},
      {"webex", AppCategory::ScreenShare, "Webex"},
      {"ciscowebexstart", AppCategory::ScreenShare, "Webex"},
      {"atmgr", AppCategory::ScreenShare, "Webex"},
      {"obs", AppCategory::ScreenShare, "OBS Studio"},
      {"obs64", AppCategory::ScreenShare, "OBS Studio"},
      {"obs32", AppCategory::ScreenShare, "OBS Studio"},
      {"streamlabs obs", AppCategory::ScreenShare, "Streamlabs"},
      {"streamlabs desktop", AppCategory::ScreenShare, "Streamlabs"},
      {"loom", AppCategory::ScreenShare, "Loom"},
      {"screenflow", AppCategory::ScreenShare, "ScreenFlow"},
      {"quicktime player", AppCategory::ScreenShare, "QuickTime Player"},
      {"snippingtool", AppCategory::ScreenShare, "Snipping Tool"},
      {"screenclippinghost", AppCategory::ScreenShare, "Snipping Tool"},
      {"gamebar", AppCategory::ScreenShare, "Xbox Game Bar"},
      {"bcastdvr", AppCategory::ScreenShare, "Xbox Game Bar recording"},
      {"camtasia", AppCategory::ScreenShare, "Camtasia"},
      {"camtasiarecorder", AppCategory::ScreenShare, "Camtasia"},
      {"bandicam", AppCategory::ScreenShare, "Bandicam"},
      {"sharex", AppCategory::ScreenShare, "ShareX"},
      {"kap", AppCategory::ScreenShare, "Kap"},
      {"cleanshot x", AppCategory::ScreenShare, "CleanShot X"},
      {"screen studio", AppCategory::ScreenShare, "Screen Studio"},
      {"snagit", AppCategory::ScreenShare, "Snagit"},
      {"snagit32", AppCategory::ScreenShare, "Snagit"},
      {"snagit64", AppCategory::ScreenShare, "Snagit"},
      {"snagiteditor", AppCategory::ScreenShare, "Snagit"},
      {"manycam", AppCategory::VirtualCamera, "ManyCam"},
      {"snap camera", AppCategory::VirtualCamera, "Snap Camera"},
      {"snapcamera", AppCategory::VirtualCamera, "Snap Camera"},
      {"xsplit.vcam", AppCategory::VirtualCamera, "XSplit VCam"},
      {"xsplitvcam", AppCategory::VirtualCamera, "XSplit VCam"},
      {"xsplit vcam", AppCategory::VirtualCamera, "XSplit VCam"},
      {"nvidia broadcast", AppCategory::VirtualCamera, "NVIDIA Broadcast"},
      {"nvidia broadcast ui", AppCategory::VirtualCamera, "NVIDIA Broadcast"},
      {"mmhmm", AppCategory::VirtualCamera, "mmhmm"},
      {"camo", AppCategory::VirtualCamera, "Camo"},
      {"camo studio", AppCategory::VirtualCamera, "Camo"},
      {"epoccam", AppCategory::VirtualCamera, "EpocCam"},
      {"epoccamviewer", AppCategory::VirtualCamera, "EpocCam"},
      {"droidcam", AppCategory::VirtualCamera, "DroidCam"},
      {"droidcamapp", AppCategory::VirtualCamera, "DroidCam"},
      {"droidcam client", AppCategory::VirtualCamera, "DroidCam"},
      {"ivcam", AppCategory::VirtualCamera, "iVCam"},
  };
  for (const auto& c : cases) {
    auto match = classify_app(c.key);
    // Stops the test on a miss, since the next lines dereference the match.
    ASSERT_TRUE(match) << c.key;
    EXPECT_EQ(match->category, c.category) << c.key;
    EXPECT_EQ(match->display_name, c.display_name) << c.key;
  }
  // The loop catches changed or lost rows; this count catches added ones. A new row in either
  // table fails here until it also gets a case above.
  EXPECT_EQ(SCREEN_SHARE_APPS.size() + VIRTUAL_CAMERA_APPS.size(), std::size(cases));
}

TEST(Catalogue, Normalisation) {
  // Names are trimmed, ASCII letters are lowered, and one ".exe" and then one ".app" is removed
  // from the end. The order shows in the two Foo rows: "Foo.app.exe" loses ".exe", then ".app",
  // and gives "foo", while "Foo.exe.app" does not end in ".exe" at first, loses only ".app" and
  // keeps "foo.exe". A name that is nothing but a suffix becomes empty, while "exe" without the
  // dot is left alone.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" OBS ", "obs"},
      {"obs64.exe", "obs64"},
      {"zoom.us.app", "zoom.us"},
      {"Foo.app.exe", "foo"},
      {"Foo.exe.app", "foo.exe"},
      {".exe", ""},
      {".app", ""},
      {"exe", "exe"},
      {"\xE3\x80\x80Slack\xC2\xA0\t\n", "slack"},  // ideographic space, no-break space
      {"\xC3\x89"
       "DIT",
       "\xC3\x89"
       "dit"},                                     // É keeps its case
      {"\xE2\x80\x8BSlack", "\xE2\x80\x8Bslack"},  // zero-width space is not white space
      {"  ", ""},
      {"", ""},
      {"\xff OBS", "\xff obs"},  // a bad byte is not white space
  };
  for (const auto& [raw, normalized] : cases) EXPECT_EQ(normalize_process_name(raw), normalized) << raw;
}

TEST(Catalogue, ProtectedNamesAndBundleIds) {
  struct Case {
    std::string name;
    std::optional<std::string> bundle_id;
    bool expected;
  };
  // Either the name or the bundle id is enough: "Photos" is protected only when it comes with the
  // Finder's id. Ids are compared without regard to case but, unlike names, keep their surrounding
  // spaces. An empty name or an empty id matches nothing, and "finder2" shows that a longer name
  // does not match a shorter key.
  const std::vector<Case> cases = {
      {"FINDER.APP", std::nullopt, true},
      {"Photos", std::string("Com.Apple.Finder"), true},
      {"Photos", std::string(" com.apple.finder"), false},  // bundle ids are not trimmed
      {"zt", std::nullopt, true},
      {" Window Server ", std::nullopt, true},
      {"explorer.exe", std::nullopt, true},
      {"Explorer.app.exe", std::nullopt, true},
      {"finder2", std::nullopt, false},
      {"", std::nullopt, false},
      {"", std::string(""), false},
      {"Xorg", std::nullopt, true},
      {"gnome-keyring-d", std::nullopt, true},  // cut to 15 bytes by the kernel
      {"Orca Screen Reader", std::string("orca"), true},
      {"Text Editor", std::string("org.gnome.TextEditor"), false},
      {"OBS", std::nullopt, false},
  };
  for (const Case& c : cases) {
    std::optional<std::string_view> id;
    // Stays unset when the case has no id, so an absent id and an empty one are tested as
    // different inputs. The view points into the case, which outlives the call.
    if (c.bundle_id) id = *c.bundle_id;
    EXPECT_EQ(is_protected_app(c.name, id), c.expected) << c.name << " / " << c.bundle_id.value_or("-");
  }
}

TEST(Catalogue, Classification) {
  struct Case {
    std::string name;
    std::optional<AppCategory> category;
    std::string_view display_name;
  };
  // An input must equal a key once normalised. "OBS Studio" misses because it is a display name
  // and not a key, although "obs" leads to it. The name that starts with a non-ASCII letter is not
  // folded to "zoom".
  const std::vector<Case> cases = {
      {" OBS ", AppCategory::ScreenShare, "OBS Studio"},
      {"obs64.exe", AppCategory::ScreenShare, "OBS Studio"},
      {"OBS Studio", std::nullopt, ""},
      {"zoom.us.app", AppCategory::ScreenShare, "Zoom"},
      {"Zoom", AppCategory::ScreenShare, "Zoom"},
      {"cpthost", AppCategory::ScreenShare, "Zoom"},
      {"Microsoft Teams", AppCategory::ScreenShare, "Microsoft Teams"},
      {"Kap", AppCategory::ScreenShare, "Kap"},
      {"ManyCam.exe", AppCategory::VirtualCamera, "ManyCam"},
      {"NVIDIA Broadcast UI", AppCategory::VirtualCamera, "NVIDIA Broadcast"},
      {"zoomer", std::nullopt, ""},  // equality only, never a substring
      {"my-slack", std::nullopt, ""},
      {"\xC3\x9Aoom", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    auto match = classify_app(c.name);
    // Compares presence before values, so a match below guarantees that the case has a category to
    // dereference. For expected misses the display name is not looked at.
    ASSERT_EQ(match.has_value(), c.category.has_value()) << c.name;
    if (match) {
      EXPECT_EQ(match->category, *c.category) << c.name;
      EXPECT_EQ(match->display_name, c.display_name) << c.name;
    }
  }
}

TEST(Catalogue, RemoteAccessMatching) {
  using Names = std::vector<std::string_view>;
  // The answer is a list with an entry for each rule that matches, and repeats are kept:
  // "winvnc-vncserver" satisfies two VNC rules and gives "VNC" twice. Some rules need the whole
  // name, so "srserver" hits and "srserver2" does not; others accept a part of it, which is why
  // "AnyDesk.app" is found even with its suffix. Order counts too, as whole vectors are compared.
  const std::vector<std::pair<std::string, Names>> cases = {
      {"TeamViewer_Service.exe", {"TeamViewer"}},
      {"srserver", {"Splashtop"}},
      {"srserver2", {}},
      {"SRServer.exe", {"Splashtop"}},
      {"Splashtop Streamer", {"Splashtop"}},
      {"vncserver-x11", {"VNC"}},
      {"msra.exe", {"Windows Remote Assistance"}},
      {"Quick Assist", {}},
      {"AnyDesk.app", {"AnyDesk"}},
      {"parsecd.app", {}},  // ".app" stays, so the exact key misses
      {" remoting_me2me_host ", {"Chrome Remote Desktop"}},
      {"winvnc-vncserver", {"VNC", "VNC"}},
      {"", {}},
      {"   ", {}},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(match_remote_access_tool(name), expected) << name;
}

}  // namespace
}  // namespace kestrova::catalogue
