// Playing a video file in the user's player, and showing files in the desktop's file manager.
//
// The play commands read the settings first (the player is found before the catalogue is asked,
// so a missing player is reported even for a file that no longer exists), then look the file up
// and start the player on it without waiting. The reveal commands look the file up and hand it
// to the file manager through the application handle.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/app_handle.hpp"
#include "common/error.hpp"
#include "db/mod.hpp"
#include "model/app_config.hpp"

namespace corvana::app {

common::Status play_video_file(const model::AppConfig& config, db::Db& db, std::int64_t video_file_id);
common::Status play_media_item(const model::AppConfig& config, db::Db& db, std::int64_t media_item_id);
common::Status play_episode(const model::AppConfig& config, db::Db& db, std::int64_t episode_id);
common::Status reveal_video_file(AppHandle& app, db::Db& db, std::int64_t video_file_id);
common::Status open_in_folder(AppHandle& app, db::Db& db, std::int64_t video_file_id);
common::Status reveal_path(AppHandle& app, std::string_view path);

}  // namespace corvana::app
