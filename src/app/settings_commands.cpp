// The settings commands and the executable's folder.
#include "app/commands.hpp"
#include "app/config_file.hpp"
#include "platform/exe_dir.hpp"

namespace corvana::app {

// The settings file is read from the data folder on every call and written out through
// write_app_config. A load error becomes the answer.
CommandResult get_config_command(CommandInput& in) {
  auto config = load_config(in.data_dir());
  if (!config) return answer_error(config.error());
  common::JsonWriter out;
  model::write_app_config(out, *config);
  return answer_json(out.take());
}

CommandResult set_config_command(CommandInput& in) {
  // The whole config argument goes to save_config, and its status is the answer.
  return answer(save_config(in.data_dir(), in.take<model::AppConfig>("config")));
}

CommandResult get_exe_dir_command(CommandInput&) {
  auto dir = platform::exe_dir();
  if (!dir) return answer_error(dir.error());
  // The folder is answered as a JSON string.
  return answer_json(answer_text(dir->string()));
}

}  // namespace corvana::app
