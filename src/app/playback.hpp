// Playing a video file and showing files in the file manager: the six commands that hand a file to
// the outside world.
//
// A play command, in this order: find_player with the configured player (before the catalogue is
// asked, so a missing player is reported even for a file that is gone); the file's location under
// one with_conn (any status for a file id, the best active file for a work or an episode);
// absolute_video_path; then launch_player with the player program, or, when the player is the
// desktop's default application, launch_desktop_player. The player is started and forgotten: it
// is never waited for, watched or retried, and may outlive the program.
//
// A player is looked for in this order: the configured path (potplayerPath; it must name an
// existing file, a folder does not count; an empty text counts as configured); "mpv", then "vlc",
// in the absolute folders of PATH; the desktop's default application for the video's content type.
// A program found on PATH or configured is started as argv [player, video, …playerArgs]; the
// desktop's application gets the video alone.
//
// The file-manager commands go through the AppHandle, so they never see the desktop: reveal_path
// shows a path, reveal_video_file shows a stored file, open_in_folder opens a stored disc folder
// (or shows any other stored file). A path handed to the player or the file manager always starts
// with "/".
//
// Each call holds the catalogue lock for its one lookup only. Errors answer the command in the
// texts below, the cause's chain inside where the text says so.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/app_handle.hpp"
#include "common/error.hpp"
#include "db/mod.hpp"
#include "db/video_files.hpp"
#include "model/app_config.hpp"

namespace corvana::app {

// --- The commands ------------------------------------------------------------------------------

common::Status play_video_file(const model::AppConfig& config, db::Db& db, std::int64_t video_file_id);
common::Status play_media_item(const model::AppConfig& config, db::Db& db, std::int64_t media_item_id);
common::Status play_episode(const model::AppConfig& config, db::Db& db, std::int64_t episode_id);
common::Status reveal_video_file(AppHandle& app, db::Db& db, std::int64_t video_file_id);
common::Status open_in_folder(AppHandle& app, db::Db& db, std::int64_t video_file_id);
common::Status reveal_path(AppHandle& app, std::string_view path);

// --- Their steps ---------------------------------------------------------------------------------

// The desktop's default application for the video's type is to play it.
struct DesktopDefaultPlayer {
  friend bool operator==(const DesktopDefaultPlayer&, const DesktopDefaultPlayer&) = default;
};

// A player program's path, or the desktop's default application.
using Player = std::variant<std::filesystem::path, DesktopDefaultPlayer>;

// The player: `configured` when set (error "配置的播放器路径不存在：{path}；请在设置中重新指定播放器
// 程序" when it names no existing file or a folder), else "mpv" then "vlc" in the absolute folders
// of `search_path` (PATH's form; empty and relative entries are skipped, so the current folder is
// never searched and an unset or empty PATH finds nothing), else the desktop's default.
common::Result<Player> find_player(const std::optional<std::string>& configured,
                                   std::optional<std::string_view> search_path);

// Starts `player` as [player, video, …args]. Refused before anything starts: a player that is not a
// regular file with execute permission ("拒绝调用不可执行的文件：{path}"), a video path not starting
// with "/" ("视频路径必须为绝对路径，收到相对路径：{path}"). A start that fails: "唤起播放器失败：
// {path}" over the system's text.
common::Status launch_player(const std::filesystem::path& player, const std::vector<std::string>& args,
                             const std::string& video);

// Starts the desktop's default application for the video's content type on the video alone. The
// relative-path refusal as above; no application for the type (or a name of no video type):
// "未在常见位置找到播放器（mpv、vlc），请在设置中手动指定播放器路径"; a start that fails:
// "唤起播放器失败：{application id}" over GIO's text.
common::Status launch_desktop_player(const std::string& video);

// The file's absolute path: the root's folder joined with the stored path, "/" in place of every
// "\" between its components. Nothing is checked on the disk.
std::string absolute_video_path(const db::PlayLocation& location);

}  // namespace corvana::app
