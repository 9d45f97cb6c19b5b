#include "web_sync/rclone_publish.hpp"

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "common/unicode.hpp"
#include "common/utf8.hpp"
#include "platform/process.hpp"
#include "web_sync/progress.hpp"

namespace corvana::web_sync {

namespace fs = std::filesystem;

namespace {

// The statistics options that end every step: a one-line summary every second, at NOTICE level,
// so that it arrives on standard error.
void add_stats_options(std::vector<std::string>& args) {
  for (const char* a : {"--stats", "1s", "--stats-one-line", "--stats-log-level", "NOTICE"}) args.emplace_back(a);
}

std::string path_text(const fs::path& p) { return common::to_valid_utf8(p.native()); }

// PATH without its empty and relative entries: those would name the current folder.
std::string absolute_path_folders() {
  const char* path = std::getenv("PATH");
  std::string out;
  std::string_view rest = path != nullptr ? path : "";
  while (true) {
    const auto colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    if (folder.starts_with('/')) {
      if (!out.empty()) out += ':';
      out += folder;
    }
    if (colon == std::string_view::npos) return out;
    rest.remove_prefix(colon + 1);
  }
}

// The program to start, or none when a bare name is not found on PATH.
std::optional<fs::path> resolve_program(std::string_view rclone) {
  if (rclone.find('/') != std::string_view::npos) return fs::path(std::string(rclone));
  const std::string folders = absolute_path_folders();
  if (folders.empty()) return std::nullopt;
  return platform::find_program(rclone, folders);
}

std::string start_failure_context(std::string_view rclone) {
  return "启动 rclone 失败（路径：" + common::to_valid_utf8(rclone) +
         "）。请确认已安装 rclone 或在「设置 → 网页发布」指定其路径。";
}

// The exit code as the failure message shows it; a child ended by a signal reads as a shell
// reports it, 128 + the signal's number.
int shown_exit_code(const platform::ExitStatus& status) {
  if (status.kind == platform::ExitStatus::Kind::Signaled) return 128 + status.code;
  return status.code;
}

// One step's standard error: forwarded, remembered as the last line, kept in the tail.
class StderrLines {
 public:
  StderrLines(common::EventSink& events, bool forward) : events_(events), forward_(forward) {}

  void take(std::string_view line) {
    if (stopped_) return;
    if (!common::is_valid_utf8(line)) {
      stopped_ = true;
      return;
    }
    if (forward_) emit_web_sync_progress(events_, line);
    last_ = std::string(line);
    tail_.emplace_back(line);
    if (tail_.size() > kRcloneTailLines) tail_.pop_front();
  }

  std::string& last() { return last_; }

  std::string failure_text(int code) const {
    std::string joined;
    for (std::size_t i = 0; i < tail_.size(); ++i) {
      if (i > 0) joined += '\n';
      joined += tail_[i];
    }
    const std::string lower = common::to_lower(joined);
    bool guard = false;
    for (std::string_view marker : kDeleteGuardMarkers) {
      if (lower.find(marker) != std::string::npos) guard = true;
    }
    return fmt::format("rclone 发布失败（退出码 {}）：\n{}{}", code, joined, guard ? kDeleteGuardHint : "");
  }

 private:
  common::EventSink& events_;
  bool forward_;                  // send lines as progress
  bool stopped_ = false;          // a line that is not UTF-8 was met; the rest is only drained
  std::string last_;              // the last line taken, possibly empty
  std::deque<std::string> tail_;  // the last kRcloneTailLines lines, oldest first
};

}  // namespace

std::string remote_folder(std::string_view target, std::string_view name) {
  if (target.ends_with(':')) return std::string(target) + std::string(name);
  while (target.ends_with('/')) target.remove_suffix(1);
  return std::string(target) + "/" + std::string(name);
}

std::vector<std::string> shell_step_args(const fs::path& site_dir, std::string_view target) {
  std::vector<std::string> args{"copy", site_dir.native(), std::string(target), "--exclude", "/data/**",
                                "--exclude", "/images/**"};
  add_stats_options(args);
  return args;
}

std::vector<std::string> data_step_args(const fs::path& site_dir, std::string_view target,
                                        std::uint32_t max_delete) {
  std::vector<std::string> args{"sync", (site_dir / "data").native(), remote_folder(target, "data"),
                                "--max-delete", std::to_string(max_delete)};
  add_stats_options(args);
  return args;
}

std::vector<std::string> images_step_args(const fs::path& site_dir, std::string_view target) {
  std::vector<std::string> args{"copy", (site_dir / "images").native(), remote_folder(target, "images")};
  add_stats_options(args);
  return args;
}

common::Result<std::string> run_rclone(std::string_view rclone, const std::vector<std::string>& args,
                                       common::EventSink& events, bool forward) {
  const std::optional<fs::path> program = resolve_program(rclone);
  if (!program) {
    return common::fail(start_failure_context(rclone),
                        common::Error(std::system_category().message(ENOENT)));
  }
  StderrLines lines(events, forward);
  bool started = false;
  auto status = platform::run_by_lines(
      *program, args,
      [&](platform::OutputStream stream, std::string_view line) {
        if (stream == platform::OutputStream::Stderr) lines.take(line);
      },
      &started);
  if (!status) {
    common::Error error = std::move(status).error();
    if (started) {
      return common::fail("等待 rclone 退出失败", common::Error(error.root_cause()));
    }
    return common::fail(start_failure_context(rclone), std::move(error));
  }
  if (status->success()) return std::move(lines.last());
  return common::fail(lines.failure_text(shown_exit_code(*status)));
}

common::Result<PublishOutcome> publish_site(std::string_view rclone, const fs::path& site_dir,
                                            std::string_view target, std::uint32_t max_delete,
                                            bool shell_only, common::EventSink& events) {
  std::error_code ec;
  const bool shell_present = fs::exists(site_dir / "index.html", ec);
  PublishOutcome outcome;
  if (shell_only && !shell_present) {
    return common::fail(fmt::format(
        "web-dist 没有 App 外壳（index.html）：{}。请先在项目里执行 `{}` 生成外壳到该目录，再更新网页界面。",
        path_text(site_dir), kSiteBuildCommand));
  }
  // The steps in their order; a shell-only publish has the shell alone.
  struct Step {
    std::string_view announcement;
    std::vector<std::string> args;
  };
  std::vector<Step> steps;
  if (shell_present) steps.push_back({"上传 App 外壳…", shell_step_args(site_dir, target)});
  const std::vector<std::string> data_args = data_step_args(site_dir, target, max_delete);
  if (!shell_only) {
    steps.push_back({"同步数据…", data_args});
    steps.push_back({"上传图片…", images_step_args(site_dir, target)});
  }

  for (std::size_t i = 0; i < steps.size(); ++i) {
    emit_web_sync_progress(events, steps[i].announcement);
    if (i == 0 && !shell_only) {
      // The data step's rehearsal, before the first upload of all, so an over-limit deletion
      // fails while the remote is still exactly as it was. Its lines stay off the page.
      std::vector<std::string> rehearsal = data_args;
      rehearsal.emplace_back("--dry-run");
      CORVANA_TRY(run_rclone(rclone, rehearsal, events, false));
    }
    CORVANA_TRY_ASSIGN(std::string line, run_rclone(rclone, steps[i].args, events));
    if (!line.empty()) outcome.last_stats = std::move(line);
    if (i == 0 && shell_present) outcome.shell_uploaded = true;
  }
  return outcome;
}

}  // namespace corvana::web_sync
