#include "scan/probe.hpp"

#include "platform/file_system.hpp"
#include "scan/matroska_probe.hpp"
#include "scan/mediainfo.hpp"
#include "scan/mp4_probe.hpp"
#include "scan/walk_names.hpp"

namespace corvana::scan {

namespace {

// Refuses what MediaInfo must not be given: a path that is gone or is not a regular file.
common::Status check_regular_file(const std::filesystem::path& path) {
  const auto st = platform::real_file_system().stat(path, true);
  if (!st) return common::fail(platform::system_error_text(st.error()));
  if (st->kind != platform::EntryKind::Regular) return common::fail("不是普通文件");
  return {};
}

}  // namespace

std::optional<std::string> probe_extension(const std::filesystem::path& path) {
  // The walk's extension rule; a name like "clip." has an empty extension, which names nothing.
  auto ext = lower_extension(path);
  if (!ext || ext->empty()) return std::nullopt;
  return ext;
}

common::Result<model::MediaProbe> probe_video(const std::filesystem::path& path,
                                              const std::optional<std::filesystem::path>& mediainfo,
                                              std::optional<std::uint64_t> known_size) {
  const auto ext = probe_extension(path);
  std::optional<model::MediaProbe> result;
  if (ext == "mkv" || ext == "webm") {
    if (auto p = probe_matroska(path, known_size)) result = std::move(*p);
  } else if (ext == "mp4" || ext == "m4v" || ext == "mov") {
    if (auto p = probe_mp4(path, known_size)) result = std::move(*p);
  }
  if (!result && mediainfo) {
    const auto outer = "mediainfo 解析失败：" + path.string();
    CORVANA_TRY(common::context(check_regular_file(path), outer));
    CORVANA_TRY_ASSIGN(result, common::context(run_mediainfo(*mediainfo, path), outer));
  }
  if (!result) result.emplace();  // nothing could read it: the empty probe
  if (ext) result->container = *ext;
  return std::move(*result);
}

}  // namespace corvana::scan
