#include "scan/probe.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "common/utf8.hpp"
#include "scan/matroska_probe.hpp"
#include "scan/media_probe.hpp"
#include "scan/mediainfo.hpp"
#include "scan/mp4_probe.hpp"

namespace corvana::scan {

namespace {

// Refuses what MediaInfo must not be given: a path that is gone or is not a regular file.
common::Status check_regular_file(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return common::fail(std::system_category().message(errno));
  if (!S_ISREG(st.st_mode)) return common::fail("不是普通文件");
  return {};
}

}  // namespace

std::optional<std::string> probe_extension(const std::filesystem::path& path) {
  const std::string ext = path.filename().extension().string();
  // extension() keeps the dot; a name like "clip." has a bare dot and no extension.
  if (ext.size() <= 1) return std::nullopt;
  const std::string_view text = std::string_view(ext).substr(1);
  if (!common::is_valid_utf8(text)) return std::nullopt;
  return ascii_lower(text);
}

common::Result<model::MediaProbe> probe_video(const std::filesystem::path& path,
                                              const std::optional<std::filesystem::path>& mediainfo) {
  const auto ext = probe_extension(path);
  std::optional<model::MediaProbe> result;
  if (ext == "mkv" || ext == "webm") {
    if (auto p = probe_matroska(path)) result = std::move(*p);
  } else if (ext == "mp4" || ext == "m4v" || ext == "mov") {
    if (auto p = probe_mp4(path)) result = std::move(*p);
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
