#pragma once
// The display session from the display GTK opened: a native Wayland client
// where GTK picked Wayland, an X11 client otherwise. Before GTK has a display
// (or without one), and for the desktop's name, the session's description
// given at construction tells.

#include <functional>

#include "ports/display_session.h"

namespace kestrova::gtk {

class GtkDisplaySession final : public ports::DisplaySession {
 public:
  explicit GtkDisplaySession(std::function<ports::DisplaySessionInfo()> described);

  ports::DisplaySessionInfo session() const override;

 private:
  std::function<ports::DisplaySessionInfo()> described_;
};

}  // namespace kestrova::gtk
