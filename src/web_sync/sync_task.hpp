// The publishing driver: the body of the sync_website command, run on one worker thread.
//
// sync_website_task, in order; the first failure ends it unchanged:
//   1. the settings are read afresh (load_config);
//   2. the target (webSyncTarget, white space trimmed) must not be empty;
//   3. the site folder: webDistDir trimmed, else "web-dist" beside the executable for a portable
//      run (data folder beside the executable), else "web-dist" beside the data folder;
//   4. the program: rclonePath trimmed, else "rclone";
//   5. the site folder must exist (anything of that name passes);
//   6. full publish only: "generating" progress, then prepare_site_data (site_export.hpp);
//   7. publish_site (rclone_publish.hpp) with webSyncMaxDelete;
//   8. the answer WebSyncResult.
// Trimming removes Unicode White_Space (U+3000 and U+00A0 included). The catalogue's lock is taken
// only inside step 6's JSON phase; events come only from this thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "common/error.hpp"
#include "common/event_sink.hpp"
#include "common/json.hpp"
#include "db/mod.hpp"
#include "model/app_config.hpp"
#include "web_sync/site_export.hpp"

namespace corvana::web_sync {

// The answer of a successful publish.
struct WebSyncResult {
  std::string target;            // the trimmed target, as used
  std::string web_dist;          // the site folder used, as text
  std::uint64_t media_count = 0;   // works exported; 0 for a shell-only publish
  std::uint64_t people_count = 0;  // people exported; 0 for a shell-only publish
  bool shell_uploaded = false;   // the shell step ran
  std::string last_stats;        // rclone's last statistics line, possibly ""

  // {"target","webDist","mediaCount","peopleCount","shellUploaded","lastStats"}
  void write_json(common::JsonWriter& out) const;
  bool operator==(const WebSyncResult&) const = default;
};

// What the driver takes from the command layer.
struct SyncEnvironment {
  // Reads config.json of the data folder.
  std::function<common::Result<model::AppConfig>(const std::filesystem::path& data_dir)> load_config;
  // The running executable's folder.
  std::function<common::Result<std::filesystem::path>()> exe_dir;
  // The export's seams; the real disk by default.
  SiteExportEnvironment site{};
};

// The site folder when webDistDir is blank (see step 3).
common::Result<std::filesystem::path> default_site_dir(const std::filesystem::path& data_dir,
                                                       const SyncEnvironment& env);

// Runs one publish. Errors: load_config's; "未配置发布目标（rclone 远端，如 corvana-vps:/var/www/
// corvana）。请在「设置 → 网页发布」填写。"; exe_dir's; "web-dist 目录不存在：{siteDir}。…"; the
// export's and the steps' own.
common::Result<WebSyncResult> sync_website_task(const std::filesystem::path& data_dir, db::Db& db,
                                                bool shell_only, common::EventSink& events,
                                                const SyncEnvironment& env);

}  // namespace corvana::web_sync
