/*
 * Drives one website publish. It reads the settings, resolves the target, the site folder and the
 * rclone program, optionally rebuilds the site's data through prepare_site_data, then hands the
 * folder to publish_site. The export counts and rclone's outcome are packed into a WebSyncResult.
 * folder_form and default_site_dir choose the default site folder by comparing paths as text,
 * without touching the disk.
 */
#include "web_sync/sync_task.hpp"

#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "common/unicode.hpp"
#include "common/utf8.hpp"
#include "web_sync/progress.hpp"
#include "web_sync/rclone_publish.hpp"

namespace corvana::web_sync {

namespace fs = std::filesystem;

namespace {

// `p` without "." components and trailing separators, for comparing folders as written.
fs::path folder_form(const fs::path& p) {
  fs::path n = p.lexically_normal();
  // Drops the empty last component left by a trailing separator. For example, "/data/app/" stays
  // "/data/app/" after normalising, has no filename and becomes "/data/app", so parent_path then
  // gives "/data"; a root such as "/" is kept.
  if (!n.has_filename() && n.has_parent_path() && n != n.root_path()) n = n.parent_path();
  return n;
}

}  // namespace

void WebSyncResult::write_json(common::JsonWriter& out) const {
  out.begin_object();
  out.field("target", target);
  out.field("webDist", web_dist);
  out.field("mediaCount", media_count);
  out.field("peopleCount", people_count);
  out.field("shellUploaded", shell_uploaded);
  out.field("lastStats", last_stats);
  out.end_object();
}

common::Result<fs::path> default_site_dir(const fs::path& data_dir, const SyncEnvironment& env) {
  CORVANA_TRY_ASSIGN(const fs::path exe, env.exe_dir());
  const fs::path data_parent = folder_form(data_dir).parent_path();
  // A portable run keeps its site beside the executable; an installed one cannot write there and
  // keeps it beside its data folder instead.
  if (folder_form(exe) == data_parent) return exe / "web-dist";
  return data_parent / "web-dist";
}

common::Result<WebSyncResult> sync_website_task(const fs::path& data_dir, db::Db& db, bool shell_only,
                                                common::EventSink& events, const SyncEnvironment& env) {
  CORVANA_TRY_ASSIGN(const model::AppConfig config, env.load_config(data_dir));

  const std::optional<std::string> target = common::trimmed_non_blank(config.web_sync_target);
  if (!target) {
    return common::fail("未配置发布目标（rclone 远端，如 corvana-vps:/var/www/corvana）。请在「设置 → 网页发布」填写。");
  }

  fs::path site_dir;
  if (auto configured = common::trimmed_non_blank(config.web_dist_dir)) {
    site_dir = fs::path(*configured);
  } else {
    CORVANA_TRY_ASSIGN(site_dir, default_site_dir(data_dir, env));
  }
  const std::string rclone = common::trimmed_non_blank(config.rclone_path).value_or("rclone");

  // Any existing entry of that name passes, not only a folder; a missing one stops the publish
  // before data/ is rebuilt or anything is uploaded.
  if (!env.site.files->stat(site_dir, true)) {
    return common::fail(fmt::format(
        "web-dist 目录不存在：{}。请先在项目里执行 `{}` 生成网页外壳到该目录（首次发布必须含一次外壳）。",
        common::to_valid_utf8(site_dir.native()), kSiteBuildCommand));
  }

  SiteDataCounts counts;
  if (!shell_only) {
    emit_generating_progress(events);
    CORVANA_TRY_ASSIGN(counts, prepare_site_data(db, data_dir, site_dir, env.site));
  }

  // A failed export has already returned by this point, so nothing is uploaded from a half-rebuilt
  // data/.
  CORVANA_TRY_ASSIGN(const PublishOutcome outcome,
                     publish_site(rclone, site_dir, *target, config.web_sync_max_delete, shell_only, events));

  return WebSyncResult{*target, common::to_valid_utf8(site_dir.native()), counts.media_count,
                       counts.people_count, outcome.shell_uploaded, outcome.last_stats};
}

}  // namespace corvana::web_sync
