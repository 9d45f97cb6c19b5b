// The window "main": its making, its icon, bringing it forward, and what a close request does.
//
// A close request hides the window while a tray host shows the indicator, so the tray can bring it
// back. Without one (no host on the session bus, or a driven automation run) a hidden window could
// never come back, so the close ends the program instead (exit 0): nothing is lost, the catalogue
// commits every change as it is made.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <string>

#include "shell/main_loop.hpp"
#include "shell/shell_state.hpp"

namespace corvana::shell {

namespace {

gboolean hide_on_close(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto& shell = *static_cast<ShellState*>(data);
  if (shell.automation || !shell.tray_host_present) quit_now(0);
  gtk_widget_hide(widget);
  return TRUE;  // the window stays; only its visibility changed
}

void on_view_close(WebKitWebView*, gpointer data) {
  // Only a driver closes the page's view; for the program that is the end of the run.
  if (static_cast<ShellState*>(data)->automation) quit_now(0);
}

}  // namespace

GtkWindow* create_main_window(ShellState& shell) {
  const auto& config = shell.context.main_window;
  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, std::string(config.title).c_str());
  gtk_window_set_default_size(window, static_cast<int>(config.width), static_cast<int>(config.height));
  gtk_window_set_resizable(window, config.resizable ? TRUE : FALSE);
  gtk_window_set_position(window, config.centered ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  g_signal_connect(window, "delete-event", G_CALLBACK(hide_on_close), &shell);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(shell.view));
  g_signal_connect(shell.view, "close", G_CALLBACK(on_view_close), &shell);
  return window;
}

common::Status set_window_icon(ShellState& shell) {
  const FrontendAsset* asset = shell.context.assets.find("/favicon.png");
  if (!asset) return common::fail("应用图标缺失：/favicon.png");
  CORVANA_TRY_ASSIGN(const std::string png, decode(*asset));
  GInputStream* stream = g_memory_input_stream_new_from_data(png.data(),
                                                             static_cast<gssize>(png.size()), nullptr);
  GError* error = nullptr;
  GdkPixbuf* icon = gdk_pixbuf_new_from_stream(stream, nullptr, &error);
  g_object_unref(stream);
  if (!icon) {
    common::Error cause(error ? error->message : "");
    g_clear_error(&error);
    return common::fail("解码应用图标失败", std::move(cause));
  }
  gtk_window_set_icon(shell.window, icon);
  g_object_unref(icon);
  return {};
}

void on_second_instance(ShellState& shell, const std::string& activation_token) {
  show_main_window(shell, activation_token);
}

void show_main_window(ShellState& shell, const std::string& activation_token) {
  GtkWindow* window = shell.window;
  if (!window) return;
  // The token lets the desktop bring the window forward for the start that asked for it.
  if (!activation_token.empty()) gtk_window_set_startup_id(window, activation_token.c_str());
  gtk_widget_show(GTK_WIDGET(window));
  gtk_window_deiconify(window);
  gtk_window_present(window);
}

}  // namespace corvana::shell
