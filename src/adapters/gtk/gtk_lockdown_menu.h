#pragma once
// The application menu on GTK: a GMenu set as the application's menu bar, and
// the application actions and keyboard shortcuts behind its standard items.
// Only the shortcuts of the items in the menu in force are active, so a menu
// without Quit has no Ctrl+Q. Main thread only.

#include <functional>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "ports/webview/lockdown_controls.h"

namespace kestrova::gtk {

class GtkAppMenu final : public webview::Menu {
 public:
  GtkAppMenu(GMenuModel* model, std::vector<webview::MenuItem> items) : model_(model), items_(std::move(items)) {}
  ~GtkAppMenu() override { g_object_unref(model_); }
  GtkAppMenu(const GtkAppMenu&) = delete;
  GtkAppMenu& operator=(const GtkAppMenu&) = delete;

  GMenuModel* model() const { return model_; }
  const std::vector<webview::MenuItem>& items() const { return items_; }

 private:
  GMenuModel* model_;
  std::vector<webview::MenuItem> items_;
};

// Adds the actions of the standard items to APP (once per application).
// EDIT_TARGET names the web view the editing items act on; QUIT is how the
// Quit item asks the application to end.
void install_menu_actions(GtkApplication* app, std::function<WebKitWebView*()> edit_target, std::function<void()> quit);

std::unique_ptr<GtkAppMenu> build_app_menu(const std::vector<webview::Submenu>& submenus);

// The menu outside a test: the product name with Quit, and Edit.
std::vector<webview::Submenu> default_app_menu(const std::string& product_name);

// Sets MENU as the application's menu and its shortcuts; nullptr removes both.
void set_app_menu(GtkApplication* app, const GtkAppMenu* menu);

}  // namespace kestrova::gtk
