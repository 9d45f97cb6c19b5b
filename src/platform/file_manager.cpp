#include "platform/file_manager.hpp"

#include <system_error>

#include "common/utf8.hpp"
#include "platform/desktop_apps.hpp"
#include "platform/gio_handles.hpp"
#include "platform/path_components.hpp"

namespace corvana::platform {

namespace {

constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";

std::string text_of(const std::filesystem::path& path) { return common::to_valid_utf8(path.native()); }

// Asks the file-manager service to show `path` selected; the error is the bus's or the service's.
common::Status show_items(const std::filesystem::path& path) {
  GError* raw = nullptr;
  const gio::CharPtr uri(g_filename_to_uri(path.c_str(), nullptr, &raw));
  if (!uri) return common::fail(gio::message_of(gio::ErrorPtr(raw).get()));
  const gio::CharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  if (!address) return common::fail(gio::message_of(gio::ErrorPtr(raw).get()));
  // A connection of our own rather than GIO's shared one: the shared one ends the whole process
  // when the bus goes away.
  const gio::Object<GDBusConnection> bus(g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &raw));
  if (!bus) return common::fail(gio::message_of(gio::ErrorPtr(raw).get()));

  const gchar* uris[] = {uri.get(), nullptr};
  const gio::VariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), kFileManagerName, kFileManagerPath, kFileManagerName, "ShowItems",
      g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw));
  const gio::ErrorPtr call_error(raw);
  g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  if (!reply) return common::fail(gio::message_of(call_error.get()));
  return {};
}

// Opens `dir` with the default application for folders, without checking what it is.
common::Status launch_folder_app(const std::filesystem::path& dir) {
  const auto app = DesktopApp::default_for_type("inode/directory");
  if (!app) return common::fail("没有可打开文件夹的默认程序");
  return common::with_context(app->launch(dir), [&] { return "启动文件管理器失败：" + app->id(); });
}

}  // namespace

common::Status reveal_in_file_manager(const std::filesystem::path& path) {
  CORVANA_TRY(require_absolute_path(path));
  if (show_items(path)) return {};
  std::filesystem::path item = path.lexically_normal();
  if (!item.has_filename()) item = item.parent_path();  // "/a/b/" names the folder "/a/b"
  const std::filesystem::path folder = item.parent_path();
  return common::with_context(launch_folder_app(folder),
                              [&] { return "打开上级文件夹失败：" + text_of(folder); });
}

common::Status open_directory(const std::filesystem::path& dir) {
  CORVANA_TRY(require_absolute_path(dir));
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return common::fail("不是文件夹：" + text_of(dir));
  return launch_folder_app(dir);
}

}  // namespace corvana::platform
