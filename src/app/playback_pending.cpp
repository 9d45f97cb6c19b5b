// Stands in for playback until the player launch and the file-manager calls are in place.
#include "app/playback.hpp"

namespace corvana::app {

namespace {

common::Status not_yet() { return common::fail("播放功能尚未可用"); }

}  // namespace

common::Status play_video_file(const model::AppConfig&, db::Db&, std::int64_t) { return not_yet(); }
common::Status play_media_item(const model::AppConfig&, db::Db&, std::int64_t) { return not_yet(); }
common::Status play_episode(const model::AppConfig&, db::Db&, std::int64_t) { return not_yet(); }
common::Status reveal_video_file(AppHandle&, db::Db&, std::int64_t) { return not_yet(); }
common::Status open_in_folder(AppHandle&, db::Db&, std::int64_t) { return not_yet(); }
common::Status reveal_path(AppHandle&, std::string_view) { return not_yet(); }

}  // namespace corvana::app
