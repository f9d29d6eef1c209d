#pragma once
// Opens URIs with the desktop's default handler (GIO).

#include "ports/webview/opener.h"

namespace kestrova::gtk {

class GtkOpener final : public webview::Opener {
 public:
  Status open_uri(std::string_view uri) override;
};

}  // namespace kestrova::gtk
