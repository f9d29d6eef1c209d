#pragma once
// The look of the application's windows, above the user's reach. GTK reads
// the user's own style sheet (~/.config/gtk-3.0/gtk.css) and theme at the
// user's priority and applies them to every window of every GTK program,
// ours included: a `window { opacity: 0.4 }` would make the test window
// translucent, a background image would paint notes under it. A style sheet
// of ours at a priority above the user's fixes what changes whether the
// window and the page can be seen: opacity, background, borders and spacing.

namespace kestrova::gtk {

// Installs that style sheet for every window on the default screen. Call
// once, after GTK has opened its display.
void fix_window_style();

}  // namespace kestrova::gtk
