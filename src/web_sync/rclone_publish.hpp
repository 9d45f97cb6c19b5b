// The upload half of a publish: up to three rclone runs, strictly one after another.
//
// publish_site, in order; the first failure ends it (what earlier steps put on the remote stays):
//   0. full publish: the data step's command with --dry-run (its lines kept from the page), after
//      the first step's announcement and before its upload. rclone deletes only after copying and
//      then fails when the limit is passed, so the rehearsal is what keeps the delete guard's
//      promise: when the limit would be passed, the publish fails with the guard's hint before
//      anything at all, the shell included, has reached the remote;
//   1. shell  (only when site/index.html exists): "copy" site target, every file outside the
//      site's top-level data/ and images/; required for a shell-only publish;
//   2. data   (full publish): "sync" site/data → {T}/data, a mirror that may delete at most
//      maxDelete remote files (the shell step never writes below data/, so the rehearsal's count
//      still holds);
//   3. images (full publish): "copy" site/images → {T}/images, never deleting.
// T is the target without its trailing "/"; a target that ends in ":" (a remote's default
// folder) is followed by the folder name directly ("vps:" → "vps:data"), so data and images land
// beside the shell.
//
// Each step announces itself with "web-sync://progress", then forwards every line rclone writes
// to standard error as it arrives ("\n" and one "\r" before it removed, a last line without "\n"
// included). A line that is not UTF-8 stops the forwarding, while both pipes are still read to
// their end so rclone never dies of a closed pipe. Standard input is /dev/null, so an rclone
// configuration that asks for its password fails at once instead of waiting. rclone has no time
// limit: an upload takes as long as it takes.
//
// A bare program name ("rclone") is looked up in the absolute folders of PATH, never in the
// current folder; anything holding "/" is used as the path it is.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "common/event_sink.hpp"

namespace corvana::web_sync {

// What a successful publish_site reports.
struct PublishOutcome {
  std::string last_stats;       // the last non-empty final line of a step, else ""
  bool shell_uploaded = false;  // the shell step ran and succeeded
  bool operator==(const PublishOutcome&) const = default;
};

inline constexpr std::size_t kRcloneTailLines = 40;
inline constexpr std::array<std::string_view, 5> kDeleteGuardMarkers = {
    "max-delete", "max delete", "maxdelete", "too many", "threshold reached"};
inline constexpr std::string_view kDeleteGuardHint =
    "\n（触发删除安全护栏：本次要删除的远端文件数超过上限，已中止且未改动线上。若确为预期的大批量删除，请到「设置 "
    "→ 网页发布」调高「同步删除上限」后重试。）";
// How the messages name the command that builds the web shell into the site folder: that build
// belongs to the website, not to this program, so they describe it instead of naming a script.
inline constexpr std::string_view kSiteBuildCommand = "网页外壳的构建命令";

// The remote folder `name` under `target` (see the header comment).
std::string remote_folder(std::string_view target, std::string_view name);

// The three argument lists, without the program.
std::vector<std::string> shell_step_args(const std::filesystem::path& site_dir, std::string_view target);
std::vector<std::string> data_step_args(const std::filesystem::path& site_dir, std::string_view target,
                                        std::uint32_t max_delete);
std::vector<std::string> images_step_args(const std::filesystem::path& site_dir, std::string_view target);

// Runs one rclone child with `args` and answers the last line of its standard error ("" when
// none). `forward`: send each line as progress. Errors: "启动 rclone 失败（路径：{rclone}）。…" over
// the system's text; "等待 rclone 退出失败" over it; "rclone 发布失败（退出码 {code}）：\n" with
// the last 40 lines and, when they mention the delete limit, the guard's hint.
common::Result<std::string> run_rclone(std::string_view rclone, const std::vector<std::string>& args,
                                       common::EventSink& events, bool forward = true);

// The steps for one publish (see the header comment). Errors: "web-dist 没有 App 外壳
// （index.html）：{siteDir}。…" for a shell-only publish without the shell, and run_rclone's.
common::Result<PublishOutcome> publish_site(std::string_view rclone, const std::filesystem::path& site_dir,
                                            std::string_view target, std::uint32_t max_delete,
                                            bool shell_only, common::EventSink& events);

}  // namespace corvana::web_sync
