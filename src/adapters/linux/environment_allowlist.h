#pragma once
// The environment the application runs with. Whoever starts a program
// chooses its environment, and GTK, GLib, WebKit and the dynamic loader read
// dozens of variables that load code (LD_PRELOAD, GTK_MODULES,
// GIO_EXTRA_MODULES), open doors (WEBKIT_INSPECTOR_SERVER,
// WEBKIT_INSPECTOR_HTTP_SERVER, GTK_DEBUG=interactive) or restyle and
// redirect the window (GTK_THEME, GDK_BACKEND). So the application keeps
// only the few variables below, each for a reason the README gives, and
// starts again without the rest. Nothing here allocates: it runs before the
// C library has run any library's initialiser (clean_start.cpp).

#include <string_view>

namespace kestrova::linux_platform {

// The name of a NAME=VALUE environment entry (all of it when it has no "=").
constexpr std::string_view environment_entry_name(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// Whether the application keeps ENTRY (NAME=VALUE). TEST_HOOKS: a test
// build, which also keeps its KESTROVA_TEST_* settings. An entry without
// "=" is not kept.
bool environment_entry_kept(std::string_view entry, bool test_hooks);

// The variable through which one start of the application tells the next,
// after it dropped variables, what it dropped (names only), so the
// application logs it once and never starts again a second time.
inline constexpr std::string_view kCleanStartMarker = "KESTROVA_CLEAN_START";

}  // namespace kestrova::linux_platform
