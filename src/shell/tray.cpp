// The tray icon "main-tray": an Ayatana indicator with the items "显示 Corvana" and "退出 Corvana".
//
// An indicator has no left click of its own, so the first item does what the left click would:
// show, un-minimise and focus the window. It takes an icon by name or file, not pixels: an
// installed program finds "corvana" in the icon theme, a portable run writes the page's 128 px
// icon once into its runtime folder and names that file.
//
// Whether a tray host shows the indicator decides what a close request does (main_window.cpp). It
// is asked of the session bus (a StatusNotifierWatcher with a registered host) at start and again
// whenever the indicator's connection changes; until an answer says so, there is no host.
#include <libayatana-appindicator/app-indicator.h>

#include <string>
#include <string_view>

#include "platform/small_file.hpp"
#include "shell/main_loop.hpp"
#include "shell/shell_state.hpp"

namespace corvana::shell {

namespace {

constexpr const char* kIconName = "corvana";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

void on_host_answer(GObject* source, GAsyncResult* result, gpointer data) {
  auto& shell = *static_cast<ShellState*>(data);
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  bool present = false;
  if (reply) {
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    present = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
  }
  shell.tray_host_present = present;
}

void on_session_bus(GObject*, GAsyncResult* result, gpointer data) {
  GDBusConnection* bus = g_bus_get_finish(result, nullptr);
  if (!bus) {
    static_cast<ShellState*>(data)->tray_host_present = false;
    return;
  }
  g_dbus_connection_call(bus, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr,
                         on_host_answer, data);
  g_object_unref(bus);
}

void check_tray_host(ShellState& shell) {
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_session_bus, &shell);
}

void on_connection_changed(AppIndicator*, gboolean, gpointer data) {
  check_tray_host(*static_cast<ShellState*>(data));
}

// The icon name or file the indicator shows.
common::Result<std::string> tray_icon(ShellState& shell) {
  if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), kIconName)) return std::string(kIconName);
  const FrontendAsset* asset = shell.context.assets.find("/favicon.png");
  if (!asset) return common::fail("应用图标缺失：/favicon.png");
  CORVANA_TRY_ASSIGN(const std::string png, decode(*asset));
  const auto file = shell.runtime_dir / "corvana.png";
  if (platform::read_small_file(file, png.size() + 1) != png) {
    CORVANA_TRY(common::context(platform::write_small_file(file, png),
                                "写入托盘图标失败：" + file.string()));
  }
  return file.string();
}

// Every chosen item of the tray menu, by its id.
void on_tray_menu_event(GtkMenuItem* item, gpointer data) {
  const std::string_view id = gtk_widget_get_name(GTK_WIDGET(item));
  if (id == "quit") quit_now(0);
  // What a left click on a tray icon does: show, un-minimise and focus the window.
  if (id == "show") show_main_window(*static_cast<ShellState*>(data), {});
}

GtkWidget* menu_item(const char* id, const char* label, ShellState& shell) {
  GtkWidget* item = gtk_menu_item_new_with_label(label);
  gtk_widget_set_name(item, id);
  g_signal_connect(item, "activate", G_CALLBACK(on_tray_menu_event), &shell);
  return item;
}

}  // namespace

common::Status create_tray(ShellState& shell) {
  CORVANA_TRY_ASSIGN(const std::string icon, tray_icon(shell));
  AppIndicator* indicator =
      app_indicator_new("main-tray", icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!indicator) return common::fail("创建托盘图标失败");
  app_indicator_set_title(indicator, "Corvana");

  GtkWidget* menu = gtk_menu_new();
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), menu_item("show", "显示 Corvana", shell));
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), menu_item("quit", "退出 Corvana", shell));
  gtk_widget_show_all(menu);
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  g_signal_connect(indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED,
                   G_CALLBACK(on_connection_changed), &shell);
  shell.indicator = indicator;
  check_tray_host(shell);
  return {};
}

}  // namespace corvana::shell
