// The scan commands: scan_library, scan_library_if_online and include_path.
//
// Preparation, on a worker: include_path first refuses a blank path and removes the exclusion in
// its own committed transaction; then MediaInfo is located, the settings are read and a client is
// built when a credential is set (a scan without one adds files under their local names). The
// body, on the blocking pool, looks the root up ("库根不存在：{id}" when it is gone) and runs the
// scanner, whose events reach the page through the application handle.
//
// scan_library_if_online answers null, without scanning and without any event, when the root is
// offline: its folder is not an existing folder, or the marker there does not hold the root's
// UUID (another disk mounted at the same place is not the root).
#include "app/commands.hpp"
#include "app/long_steps.hpp"
#include "common/unicode.hpp"
#include "db/exclusions.hpp"
#include "db/library_roots.hpp"
#include "platform/file_system.hpp"
#include "scan/library_root_disk.hpp"
#include "scan/mediainfo.hpp"
#include "scan/scan.hpp"

namespace corvana::app {

namespace {

namespace fs = std::filesystem;

// What a scan body is given.
struct ScanJob {
  std::shared_ptr<AppHandle> app;           // the scanner's events go through it
  std::optional<scraper::TmdbClient> client;  // none: no online lookups
  fs::path data_dir;                        // posters/ and people/ are stored below it
  std::optional<fs::path> mediainfo;        // the MediaInfo program, when found
  db::DbHandle db;                          // the shared catalogue
  std::int64_t root_id = 0;                 // the rootId argument
  bool online_only = false;                 // scan_library_if_online
};

// What the body of include_path is given besides a ScanJob's fields.
struct RescanJob {
  ScanJob scan;               // online_only is false
  std::string relative_path;  // the relativePath argument exactly as received
};

common::Result<db::LibraryRoot> job_root(const ScanJob& job) {
  CORVANA_TRY_ASSIGN(auto root, db::with_conn_root_by_id(*job.db, job.root_id));
  if (!root) return common::fail("库根不存在：" + std::to_string(job.root_id));
  return std::move(*root);
}

bool root_is_online(const db::LibraryRoot& root) {
  if (!platform::is_existing_dir(platform::real_file_system(), root.current_path)) return false;
  const auto marker = scan::read_root_marker(root.current_path);
  return marker && *marker == root.root_uuid;
}

const scraper::TmdbClient* client_of(const ScanJob& job) {
  return job.client ? &*job.client : nullptr;
}

// A whole root; none when online_only and the root is offline.
common::Result<std::optional<scan::ScanSummary>> scan_library_task(const ScanJob& job) {
  CORVANA_TRY_ASSIGN(const db::LibraryRoot root, job_root(job));
  if (job.online_only && !root_is_online(root)) return std::optional<scan::ScanSummary>();
  CORVANA_TRY_ASSIGN(auto summary, scan::scan_library_root(*job.db, root, job.mediainfo,
                                                           client_of(job), job.data_dir, *job.app));
  return std::optional<scan::ScanSummary>(std::move(summary));
}

common::Result<scan::ScanSummary> rescan_path_task(const RescanJob& job) {
  CORVANA_TRY_ASSIGN(const db::LibraryRoot root, job_root(job.scan));
  return scan::scan_library_subtree(*job.scan.db, root, job.relative_path, job.scan.mediainfo,
                                    client_of(job.scan), job.scan.data_dir, *job.scan.app);
}

// MediaInfo, settings and client; the job or the settings' error.
std::expected<ScanJob, CommandResult> prepare_scan_job(const CommandInput& in,
                                                       std::int64_t root_id, bool online_only) {
  auto mediainfo = scan::locate_mediainfo(in.app().resource_dir());
  auto client = optional_client_step(in);
  if (!client) return std::unexpected(std::move(client).error());
  return ScanJob{in.app_handle(), std::move(*client), in.data_dir(), std::move(mediainfo),
                 in.db_handle(), root_id, online_only};
}

Prepared run_library_scan(CommandInput& in, bool online_only) {
  auto job = prepare_scan_job(in, in.take<std::int64_t>("rootId"), online_only);
  if (!job) return std::move(job).error();
  return BlockingBody([job = std::move(*job)]() -> CommandResult {
    auto summary = scan_library_task(job);
    if (!summary) return answer_error(summary.error());
    if (!*summary) return answer_null();
    return answer_json(answer_text(**summary));
  });
}

}  // namespace

Prepared scan_library_command(CommandInput& in) { return run_library_scan(in, false); }

Prepared scan_library_if_online_command(CommandInput& in) { return run_library_scan(in, true); }

Prepared include_path_command(CommandInput& in) {
  const auto root_id = in.take<std::int64_t>("rootId");
  auto relative_path = in.take<std::string>("relativePath");
  in.take<bool>("isDir");  // required, and without effect: folders and files come back alike
  if (common::trim(relative_path).empty()) return answer_error("路径无效");
  if (auto removed = db::with_tx_include_path(in.db(), root_id, relative_path); !removed) {
    return answer_error(removed.error());
  }
  auto job = prepare_scan_job(in, root_id, false);
  if (!job) return std::move(job).error();
  return BlockingBody([job = RescanJob{std::move(*job), std::move(relative_path)}] {
    return answer(rescan_path_task(job));
  });
}

}  // namespace corvana::app
