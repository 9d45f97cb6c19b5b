/*
 * Builds the scan record for a video file or disc unit that the walk found. The relative path
 * comes from the components below the root: each must be valid UTF-8, and the result is then put
 * into stored form. The `_at` functions take a path the caller has already built. Names and disc
 * kind come from the last component, and size and time come from the metadata. A metadata failure
 * becomes an error chain: the given outer message over the system's text.
 */
#include "scan/walk_candidates.hpp"

#include "common/stored_path.hpp"
#include "common/utf8.hpp"
#include "platform/path_components.hpp"
#include "scan/walk_names.hpp"

namespace corvana::scan {

namespace {

namespace fs = std::filesystem;

// Invalid UTF-8 is replaced so that a message can always be shown, even for a path that cannot be
// stored.
std::string display(const fs::path& path) { return common::to_valid_utf8(path.native()); }

// The system's text is the inner error, and `outer` wraps it.
common::Error metadata_error(std::string outer, const std::error_code& ec) {
  common::Error error(platform::system_error_text(ec));
  error.wrap(std::move(outer));
  return error;
}

}  // namespace

common::Result<std::string> root_relative_path(const fs::path& root, const fs::path& path) {
  const auto below = platform::components_below(root, path);
  if (!below) return common::fail("文件不在库根下：" + display(path));
  fs::path rest;
  for (const std::string& part : *below) {
    // The first component that is not valid UTF-8 fails the whole path, even if the components
    // after it are valid.
    if (!common::is_valid_utf8(part)) return common::fail("路径含非法字符：" + display(path));
    rest /= part;
  }
  return common::to_stored_path(rest);
}

std::string disc_unit_name(const fs::path& folder) {
  const auto parts = platform::path_components(folder);
  // A last component of ".." also falls back to "disc", as "/" does.
  if (parts.empty() || parts.back() == "/" || parts.back() == "..") return "disc";
  const std::string& name = parts.back();
  if (!common::is_valid_utf8(name)) return "disc";
  return name;
}

common::Result<model::ScanCandidate> file_candidate_at(
    std::string relative_path, const fs::path& name, std::string_view path,
    const platform::SysResult<platform::FileStat>& meta) {
  if (!meta) {
    return std::unexpected(
        metadata_error("读取文件元数据失败：" + common::to_valid_utf8(path), meta.error()));
  }
  model::ScanCandidate c;
  c.relative_path = std::move(relative_path);
  c.file_name = file_name_text(name);
  c.stem = stem_text(name);
  // Only ISO images set a disc kind here; other files keep the record's default.
  if (is_iso_image(name)) c.disc_kind = model::DiscKind::Iso;
  c.file_size = meta->size;
  c.file_mtime = meta->mtime;
  return c;
}

common::Result<model::ScanCandidate> disc_unit_candidate_at(std::string relative_path,
                                                            const fs::path& folder,
                                                            const DiscUnit& unit) {
  if (!unit.main_meta) {
    return std::unexpected(metadata_error("读取圆盘代表文件元数据失败：" + display(unit.main_path),
                                          unit.main_meta.error()));
  }
  model::ScanCandidate c;
  c.relative_path = std::move(relative_path);
  c.file_name = disc_unit_name(folder);
  // The folder name is not split at a dot: "Movie.2001" stays the whole stem.
  c.stem = c.file_name;
  c.disc_kind = unit.kind;
  c.file_size = unit.main_meta->size;
  c.file_mtime = unit.main_meta->mtime;
  return c;
}

common::Result<model::ScanCandidate> file_candidate(
    const fs::path& root, const fs::path& path,
    const platform::SysResult<platform::FileStat>& meta) {
  // A relative path that cannot be built fails before `meta` is looked at.
  CORVANA_TRY_ASSIGN(std::string relative, root_relative_path(root, path));
  return file_candidate_at(std::move(relative), path.filename(), path.native(), meta);
}

common::Result<model::ScanCandidate> disc_unit_candidate(const fs::path& root,
                                                         const fs::path& folder,
                                                         const DiscUnit& unit) {
  CORVANA_TRY_ASSIGN(std::string relative, root_relative_path(root, folder));
  return disc_unit_candidate_at(std::move(relative), folder, unit);
}

}  // namespace corvana::scan
