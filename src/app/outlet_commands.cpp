// The backup and publishing commands.
//
// export_backup runs on the blocking pool so a long archive holds up no other call; the catalogue's
// lock is taken only for the snapshot. sync_website is a long command: its body runs the whole
// publish on one thread of the blocking pool (settings, export, every rclone step) and sends
// "web-sync://progress" through the application handle.
#include "app/commands.hpp"
#include "app/config_file.hpp"
#include "backup/backup_archive.hpp"
#include "platform/exe_dir.hpp"
#include "web_sync/sync_task.hpp"

namespace corvana::app {

Prepared export_backup_command(CommandInput& in) {
  auto dest_dir = in.take<std::string>("destDir");
  const bool include_images = in.take<bool>("includeImages");
  return BlockingBody([db = in.db_handle(), data_dir = in.data_dir(), dest_dir = std::move(dest_dir),
                       include_images] {
    return answer(backup::write_backup_zip(*db, data_dir, dest_dir, include_images));
  });
}

Prepared sync_website_command(CommandInput& in) {
  const bool shell_only = in.take<bool>("shellOnly");
  return BlockingBody([app = in.app_handle(), data_dir = in.data_dir(), db = in.db_handle(), shell_only] {
    web_sync::SyncEnvironment env;
    env.load_config = load_config;
    env.exe_dir = platform::exe_dir;
    return answer(web_sync::sync_website_task(data_dir, *db, shell_only, *app, env));
  });
}

}  // namespace corvana::app
