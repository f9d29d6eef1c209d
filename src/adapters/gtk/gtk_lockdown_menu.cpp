/*
 * Turns a list of submenus into a GMenu and links its items to application actions, keyboard
 * shortcuts and WebKit editing commands. One table, kItems, ties an item to its label, action and
 * shortcut, and the other steps read from it. install_menu_actions has to run before set_app_menu,
 * which enables or disables only the actions it finds. When an action is activated, its name
 * decides between quitting and an editing command on the current web view.
 */
#include "adapters/gtk/gtk_lockdown_menu.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>

namespace kestrova::gtk {

namespace {

using webview::MenuItem;

// The strings are literals, so the pointers stay valid for the whole run. An underscore in a label
// marks the mnemonic letter, and <Primary> is Ctrl on X11.
struct ItemInfo {
  MenuItem item;
  const char* label;
  const char* action;  // without the "app." prefix
  const char* accel;
};

// Separator has no row, since build_app_menu deals with it before the lookup. An editing item
// added here also needs a branch in editing_command, or activating it does nothing.
constexpr std::array<ItemInfo, 7> kItems{{
    {MenuItem::Undo, "_Undo", "undo", "<Primary>z"},
    {MenuItem::Redo, "_Redo", "redo", "<Primary><Shift>z"},
    {MenuItem::Cut, "Cu_t", "cut", "<Primary>x"},
    {MenuItem::Copy, "_Copy", "copy", "<Primary>c"},
    {MenuItem::Paste, "_Paste", "paste", "<Primary>v"},
    {MenuItem::SelectAll, "Select _All", "select-all", "<Primary>a"},
    {MenuItem::Quit, "_Quit", "quit", "<Primary>q"},
}};

const ItemInfo* info_of(MenuItem item) {
  for (const auto& info : kItems)
    if (info.item == item) return &info;
  return nullptr;
}

// Held as data on the application and shared by the handlers of all its menu actions.
struct MenuActions {
  std::function<WebKitWebView*()> edit_target;
  std::function<void()> quit;
};

constexpr const char* kActionsKey = "kestrova-menu-actions";

// Gives nullptr for "quit" and for unknown names, which on_activate takes as nothing to execute.
const char* editing_command(const char* action) {
  std::string name(action);
  if (name == "undo") return WEBKIT_EDITING_COMMAND_UNDO;
  if (name == "redo") return WEBKIT_EDITING_COMMAND_REDO;
  if (name == "cut") return WEBKIT_EDITING_COMMAND_CUT;
  if (name == "copy") return WEBKIT_EDITING_COMMAND_COPY;
  if (name == "paste") return WEBKIT_EDITING_COMMAND_PASTE;
  if (name == "select-all") return WEBKIT_EDITING_COMMAND_SELECT_ALL;
  return nullptr;
}

void on_activate(GSimpleAction* action, GVariant*, gpointer data) {
  auto* actions = static_cast<MenuActions*>(data);
  const char* name = g_action_get_name(G_ACTION(action));
  try {
    // Handled before the web view is looked up, so quitting works without one.
    if (std::string(name) == "quit") {
      if (actions->quit) actions->quit();
      return;
    }
    const char* command = editing_command(name);
    // The target is asked for at each activation, so the command goes to the view that is current
    // then; without a view nothing happens.
    WebKitWebView* view = actions->edit_target ? actions->edit_target() : nullptr;
    if (command != nullptr && view != nullptr) webkit_web_view_execute_editing_command(view, command);
  } catch (...) {
    // Nothing may escape into GLib.
  }
}

}  // namespace

void install_menu_actions(GtkApplication* app, std::function<WebKitWebView*()> edit_target,
                          std::function<void()> quit) {
  // The stored data doubles as the mark of an earlier installation: a second call changes nothing
  // and the first callbacks stay.
  if (app == nullptr || g_object_get_data(G_OBJECT(app), kActionsKey) != nullptr) return;
  auto* actions = new MenuActions{std::move(edit_target), std::move(quit)};
  // The application owns the callbacks and deletes them with its data, while the signal handlers
  // keep only a plain pointer.
  g_object_set_data_full(G_OBJECT(app), kActionsKey, actions, [](gpointer p) { delete static_cast<MenuActions*>(p); });
  for (const auto& info : kItems) {
    GSimpleAction* action = g_simple_action_new(info.action, nullptr);
    g_signal_connect(action, "activate", G_CALLBACK(on_activate), actions);
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
    // The action map holds its own reference, so the one from creation is given up.
    g_object_unref(action);
  }
}

// The reference to the bar passes to the GtkAppMenu, which drops it in its destructor. The others
// are released here once their parent has taken its own.
std::unique_ptr<GtkAppMenu> build_app_menu(const std::vector<webview::Submenu>& submenus) {
  GMenu* bar = g_menu_new();
  std::vector<MenuItem> items;
  for (const auto& submenu : submenus) {
    GMenu* body = g_menu_new();
    GMenu* section = g_menu_new();
    for (MenuItem item : submenu.items) {
      // Undo, Redo, Separator, Cut gives one section of two items and one with Cut. A leading or
      // doubled separator finds the section empty and adds nothing.
      if (item == MenuItem::Separator) {
        // A separator on GTK is the border between two sections.
        if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0) {
          g_menu_append_section(body, nullptr, G_MENU_MODEL(section));
          g_object_unref(section);
          section = g_menu_new();
        }
        continue;
      }
      const ItemInfo* info = info_of(item);
      if (info == nullptr) continue;
      // The prefix is needed because the actions are registered on the application, not on the
      // window.
      std::string detailed = std::string("app.") + info->action;
      GMenuItem* entry = g_menu_item_new(info->label, detailed.c_str());
      g_menu_item_set_attribute(entry, "accel", "s", info->accel);
      g_menu_append_item(section, entry);
      g_object_unref(entry);
      // This list is what set_app_menu later searches to decide which shortcuts and actions are
      // active.
      items.push_back(item);
    }
    // The last section has no separator after it to close it, so it is added here, unless a
    // trailing separator left it empty.
    if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0)
      g_menu_append_section(body, nullptr, G_MENU_MODEL(section));
    g_object_unref(section);
    g_menu_append_submenu(bar, submenu.title.c_str(), G_MENU_MODEL(body));
    g_object_unref(body);
  }
  return std::make_unique<GtkAppMenu>(G_MENU_MODEL(bar), std::move(items));
}

std::vector<webview::Submenu> default_app_menu(const std::string& product_name) {
  return {
      {product_name, {MenuItem::Quit}},
      {"Edit",
       {MenuItem::Undo, MenuItem::Redo, MenuItem::Separator, MenuItem::Cut, MenuItem::Copy, MenuItem::Paste,
        MenuItem::SelectAll}},
  };
}

void set_app_menu(GtkApplication* app, const GtkAppMenu* menu) {
  if (app == nullptr) return;
  gtk_application_set_menubar(app, menu != nullptr ? menu->model() : nullptr);
  // Goes through the whole table and not just the menu, so that shortcuts left from an earlier
  // menu are taken away.
  for (const auto& info : kItems) {
    bool present =
        menu != nullptr && std::find(menu->items().begin(), menu->items().end(), info.item) != menu->items().end();
    std::string detailed = std::string("app.") + info.action;
    // The list ends at the first nullptr. For an absent item that is the first entry, and an empty
    // list removes the shortcut.
    const char* accels[] = {present ? info.accel : nullptr, nullptr};
    gtk_application_set_accels_for_action(app, detailed.c_str(), accels);
    // An item outside the menu does nothing, whichever way it is reached.
    GAction* action = g_action_map_lookup_action(G_ACTION_MAP(app), info.action);
    if (action != nullptr && G_IS_SIMPLE_ACTION(action)) g_simple_action_set_enabled(G_SIMPLE_ACTION(action), present);
  }
}

}  // namespace kestrova::gtk
