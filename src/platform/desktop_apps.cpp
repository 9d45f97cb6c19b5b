#include "platform/desktop_apps.hpp"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>

#include <cerrno>
#include <system_error>

#include "platform/gio_handles.hpp"
#include "platform/path_components.hpp"
#include "platform/unique_fd.hpp"

namespace corvana::platform {

std::optional<std::string> video_content_type(const std::filesystem::path& file) {
  const gio::CharPtr type(g_content_type_guess(file.c_str(), nullptr, 0, nullptr));
  if (!type) return std::nullopt;
  const gio::CharPtr mime(g_content_type_get_mime_type(type.get()));
  // Only a video type: a name the database reads otherwise (".ts" as a translation file, ".iso"
  // as a disc image) would hand the video to an editor or an archive tool.
  if (!mime || !g_str_has_prefix(mime.get(), "video/")) return std::nullopt;
  return std::string(type.get());
}

std::optional<DesktopApp> DesktopApp::default_for_type(const std::string& content_type) {
  GAppInfo* info = g_app_info_get_default_for_type(content_type.c_str(), FALSE);
  if (!info) return std::nullopt;
  std::shared_ptr<void> owned(info, g_object_unref);
  const char* id = g_app_info_get_id(info);
  if (!id) id = g_app_info_get_name(info);
  return DesktopApp(std::move(owned), id ? std::string(id) : std::string());
}

common::Status DesktopApp::launch(const std::filesystem::path& target) const {
  CORVANA_TRY(require_absolute_path(target));
  auto* info = static_cast<GAppInfo*>(info_.get());
  GError* uri_error = nullptr;
  const gio::CharPtr uri(g_filename_to_uri(target.c_str(), nullptr, &uri_error));
  if (!uri) return common::fail(gio::message_of(gio::ErrorPtr(uri_error).get()));
  GList uris{uri.get(), nullptr, nullptr};
  GError* raw_error = nullptr;
  gboolean started = FALSE;
  if (G_IS_DESKTOP_APP_INFO(info)) {
    UniqueFd null_fd(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (null_fd.get() < 0) {
      return common::fail("打开 /dev/null 失败", common::Error(std::system_category().message(errno)));
    }
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts the application from an intermediate child it
    // reaps at once, so the application is never our child; it also closes every descriptor above
    // the standard three in the application.
    started = g_desktop_app_info_launch_uris_as_manager_with_fds(
        G_DESKTOP_APP_INFO(info), &uris, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
        nullptr, null_fd.get(), null_fd.get(), null_fd.get(), &raw_error);
  } else {
    started = g_app_info_launch_uris(info, &uris, nullptr, &raw_error);
  }
  const gio::ErrorPtr error(raw_error);
  if (!started) return common::fail(gio::message_of(error.get()));
  return {};
}

}  // namespace corvana::platform
