/*
 * Finds a player, locates a stored video and starts the player on it, and shows stored files in
 * the file manager. play chains find_player, a per-command catalogue locator and
 * absolute_video_path, then branches on the Player variant to launch_player or
 * launch_desktop_player. Both launchers check again that the video path starts with "/". The
 * reveal commands resolve the stored path the same way and pass every path through
 * require_absolute_path before the AppHandle sees it. Each failure carries a command-specific
 * prefix in front of the cause's text.
 */
#include "app/playback.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "common/stored_path.hpp"
#include "common/utf8.hpp"
#include "platform/desktop_apps.hpp"
#include "platform/detached_launch.hpp"
#include "platform/path_components.hpp"
#include "platform/process.hpp"

namespace corvana::app {

namespace {

constexpr std::string_view kNoPlayerFound =
    "未在常见位置找到播放器（mpv、vlc），请在设置中手动指定播放器路径";
constexpr std::string_view kFileNotFound = "找不到该文件记录（可能已被移除）";
constexpr std::string_view kItemNotPlayable = "该作品暂无可播放版本（文件可能已丢失）";
constexpr std::string_view kEpisodeNotPlayable = "该集暂无可播放版本（文件可能未入库或已丢失）";
// Searched in this order, so mpv wins when both are on PATH.
constexpr const char* kPlayerNames[] = {"mpv", "vlc"};

// Paths may hold bytes that are not UTF-8; they are made valid before going into message text.
std::string text_of(std::string_view path) { return common::to_valid_utf8(path); }

// `name` in the absolute folders of `search_path`, in their order.
std::optional<std::filesystem::path> find_in_absolute_folders(std::string_view name,
                                                              std::string_view search_path) {
  // For "/usr/bin::bin:/opt" this tries /usr/bin, skips the empty and the relative entries, then
  // tries /opt. It stops there because substr up to npos took the last, colon-less entry.
  while (true) {
    const auto colon = search_path.find(':');
    const auto folder = search_path.substr(0, colon);
    // A single folder at a time: find_program reads an empty entry as the current folder.
    if (folder.starts_with('/')) {
      if (auto found = platform::find_program(name, folder)) return found;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    search_path.remove_prefix(colon + 1);
  }
}

// A relative path would be read against the player's current folder, which nobody chose.
common::Status check_video_path(const std::string& video) {
  if (video.starts_with('/')) return {};
  return common::fail("视频路径必须为绝对路径，收到相对路径：" + text_of(video));
}

std::optional<std::string_view> path_variable() {
  const char* path = std::getenv("PATH");
  // An unset PATH gives nullopt, so find_player skips the name search entirely.
  if (!path) return std::nullopt;
  return std::string_view(path);
}

using Locator = common::Result<std::optional<db::PlayLocation>> (*)(db::Db&, std::int64_t);

common::Status play(const model::AppConfig& config, db::Db& db, std::int64_t id, Locator locate,
                    std::string_view not_found) {
  // The locator differs per command and is passed as a function pointer, while the player lookup
  // and launch are shared.
  CORVANA_TRY_ASSIGN(const Player player, find_player(config.potplayer_path, path_variable()));
  CORVANA_TRY_ASSIGN(const auto location, locate(db, id));
  if (!location) return common::fail(std::string(not_found));
  const std::string video = absolute_video_path(*location);
  if (const auto* program = std::get_if<std::filesystem::path>(&player)) {
    return launch_player(*program, config.player_args, video);
  }
  return launch_desktop_player(video);
}

// The stored file's absolute path, for the file manager; not checked on the disk.
common::Result<std::string> stored_file_path(db::Db& db, std::int64_t video_file_id) {
  CORVANA_TRY_ASSIGN(const auto location, db::with_conn_locate_file(db, video_file_id));
  if (!location) return common::fail(std::string(kFileNotFound));
  return absolute_video_path(*location);
}

// `outer` with the whole text of `error` inside it, as one message.
common::Status failed_with(std::string_view outer, const common::Error& error) {
  return common::fail(std::string(outer) + common::error_to_string(error));
}

// Shows `path` in the file manager; a relative path is refused before the desktop sees it.
common::Status reveal(AppHandle& app, const std::string& path, std::string_view outer) {
  auto shown = platform::require_absolute_path(path);
  // shown is reused, so a relative path and a failed reveal both reach the same prefixed error.
  if (shown) shown = app.reveal_path(path);
  if (!shown) return failed_with(outer, shown.error());
  return {};
}

}  // namespace

common::Result<Player> find_player(const std::optional<std::string>& configured,
                                   std::optional<std::string_view> search_path) {
  if (configured) {
    std::error_code ec;
    const auto status = std::filesystem::status(*configured, ec);
    // The error_code overload keeps a failed stat from throwing; it reports the configured-path
    // error instead, and an empty configured text fails here too. Any existing non-folder is
    // accepted and judged later by launch_player.
    if (ec || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) {
      return common::fail("配置的播放器路径不存在：" + text_of(*configured) +
                          "；请在设置中重新指定播放器程序");
    }
    return Player(std::filesystem::path(*configured));
  }
  if (search_path) {
    for (const char* name : kPlayerNames) {
      if (auto found = find_in_absolute_folders(name, *search_path)) return Player(std::move(*found));
    }
  }
  return Player(DesktopDefaultPlayer{});
}

common::Status launch_player(const std::filesystem::path& player, const std::vector<std::string>& args,
                             const std::string& video) {
  struct stat st;
  // stat follows symlinks, so a link to an executable regular file passes. access tests execute
  // permission for the real user ID.
  if (::stat(player.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(player.c_str(), X_OK) != 0) {
    return common::fail("拒绝调用不可执行的文件：" + text_of(player.native()));
  }
  CORVANA_TRY(check_video_path(video));
  std::vector<std::string> argv;
  argv.reserve(args.size() + 1);
  // The video is the first argument, followed by the configured player arguments in their order.
  argv.push_back(video);
  argv.insert(argv.end(), args.begin(), args.end());
  return common::with_context(platform::launch_detached(player, argv),
                              [&] { return "唤起播放器失败：" + text_of(player.native()); });
}

common::Status launch_desktop_player(const std::string& video) {
  CORVANA_TRY(check_video_path(video));
  const auto type = platform::video_content_type(video);
  if (!type) return common::fail(std::string(kNoPlayerFound));
  const auto app = platform::DesktopApp::default_for_type(*type);
  if (!app) return common::fail(std::string(kNoPlayerFound));
  return common::with_context(app->launch(video), [&] { return "唤起播放器失败：" + app->id(); });
}

std::string absolute_video_path(const db::PlayLocation& location) {
  return common::resolve_stored_path(location.current_path, location.relative_path).native();
}

common::Status play_video_file(const model::AppConfig& config, db::Db& db, std::int64_t video_file_id) {
  return play(config, db, video_file_id, db::with_conn_locate_file, kFileNotFound);
}

common::Status play_media_item(const model::AppConfig& config, db::Db& db, std::int64_t media_item_id) {
  return play(config, db, media_item_id, db::with_conn_locate_item, kItemNotPlayable);
}

common::Status play_episode(const model::AppConfig& config, db::Db& db, std::int64_t episode_id) {
  return play(config, db, episode_id, db::with_conn_locate_episode, kEpisodeNotPlayable);
}

common::Status reveal_path(AppHandle& app, std::string_view path) {
  return reveal(app, std::string(path), "打开所在目录失败：");
}

common::Status reveal_video_file(AppHandle& app, db::Db& db, std::int64_t video_file_id) {
  CORVANA_TRY_ASSIGN(const std::string path, stored_file_path(db, video_file_id));
  return reveal(app, path, "打开文件所在目录失败：");
}

common::Status open_in_folder(AppHandle& app, db::Db& db, std::int64_t video_file_id) {
  CORVANA_TRY_ASSIGN(const std::string path, stored_file_path(db, video_file_id));
  std::error_code ec;
  // The "/" test keeps is_directory from resolving a relative path against the current folder. A
  // stat error sets ec and counts as not a folder, so the file is revealed instead.
  if (path.starts_with('/') && std::filesystem::is_directory(path, ec)) {
    // A disc unit (a Blu-ray or DVD folder): open the folder itself.
    auto opened = app.open_folder(path);
    if (!opened) return failed_with("打开目录失败：", opened.error());
    return {};
  }
  return reveal(app, path, "打开文件所在目录失败：");
}

}  // namespace corvana::app
