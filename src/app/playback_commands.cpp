// The play and reveal commands: settings and catalogue handed to playback.hpp.
#include "app/commands.hpp"
#include "app/config_file.hpp"
#include "app/playback.hpp"

namespace corvana::app {

namespace {

// Loads the settings and plays what `key` names with `start`.
CommandResult play_with(CommandInput& in, std::string_view key,
                        common::Status (*start)(const model::AppConfig&, db::Db&, std::int64_t)) {
  // The id is taken from the input before the settings are read.
  const auto id = in.take<std::int64_t>(key);
  // The settings are reloaded from the data folder on every play. A load failure is answered as
  // the command's error, and `start` never runs.
  auto config = load_config(in.data_dir());
  if (!config) return answer_error(config.error());
  // `start` receives the settings, the shared catalogue and the id, and its status becomes the
  // answer unchanged.
  return answer(start(*config, in.db(), id));
}

}  // namespace

// reveal_path needs only the application handle and the path string; it reads neither the settings
// nor the catalogue.
CommandResult reveal_path_command(CommandInput& in) {
  return answer(reveal_path(in.app(), in.take<std::string>("path")));
}

CommandResult play_file_command(CommandInput& in) {
  // The three play commands differ only in the argument name and in the start function handed to
  // play_with.
  return play_with(in, "videoFileId", &play_video_file);
}

CommandResult play_media_item_command(CommandInput& in) {
  return play_with(in, "mediaItemId", &play_media_item);
}

CommandResult play_episode_command(CommandInput& in) {
  return play_with(in, "episodeId", &play_episode);
}

CommandResult reveal_video_file_command(CommandInput& in) {
  // The reveal and open commands skip the settings and pass the application handle, the catalogue
  // and the file id straight to playback.hpp.
  return answer(reveal_video_file(in.app(), in.db(), in.take<std::int64_t>("videoFileId")));
}

CommandResult open_in_folder_command(CommandInput& in) {
  return answer(open_in_folder(in.app(), in.db(), in.take<std::int64_t>("videoFileId")));
}

}  // namespace corvana::app
