#include "scan/library_root_disk.hpp"

#include <system_error>
#include <vector>

#include "common/unicode.hpp"
#include "common/utf8.hpp"
#include "platform/small_file.hpp"
#include "platform/uuid.hpp"

namespace corvana::scan {

namespace {

namespace fs = std::filesystem;

std::string display(std::string_view path) { return common::to_valid_utf8(path); }

// How messages name a root: its label, else its path.
std::string root_name(const db::LibraryRoot& root) {
  return root.label.value_or(root.current_path);
}

// The folder the path really names, links and ".." resolved as far as it exists; the text itself
// when even that cannot be worked out.
std::string real_path_text(std::string_view path) {
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(fs::path(path), ec);
  return ec ? std::string(path) : real.native();
}

// Refuses a folder that overlaps a registered root other than `moving` (the root being relocated),
// by their texts or by the folders they really name: a link to a root, or a folder inside one
// reached through a link, is the same folder.
common::Status check_no_overlap(const std::vector<db::LibraryRoot>& roots, std::string_view path,
                                std::optional<std::int64_t> moving) {
  const std::string real = real_path_text(path);
  for (const db::LibraryRoot& root : roots) {
    if (root.id == moving) continue;
    if (paths_overlap(root.current_path, path) ||
        paths_overlap(real_path_text(root.current_path), real)) {
      return common::fail(
          "该目录与已添加的库根重叠（相同目录或互为子目录），不能重复添加。冲突库根：" +
          root_name(root));
    }
  }
  return {};
}

common::Status check_absolute(std::string_view path) {
  if (path.front() != '/') return common::fail("库根路径必须是绝对路径：" + display(path));
  return {};
}

}  // namespace

std::optional<std::string> read_marker_file(const fs::path& marker) {
  auto text = platform::read_small_file(marker, kMaxMarkerBytes);
  if (!text || !common::is_valid_utf8(*text)) return std::nullopt;
  return std::string(common::trim(*text));
}

std::optional<std::string> read_root_marker(const fs::path& folder) {
  return read_marker_file(folder / kMarkerFileName);
}

bool root_folder_present(const db::LibraryRoot& root, const platform::FileSystem& files) {
  const fs::path folder(root.current_path);
  if (!platform::is_existing_dir(files, folder)) return false;
  const auto marker = read_root_marker(folder);
  return marker && *marker == root.root_uuid;
}

common::Status write_root_marker(const fs::path& folder, std::string_view uuid) {
  const fs::path marker = folder / kMarkerFileName;
  return common::with_context(platform::write_small_file(marker, uuid), [&] {
    return "写入库根标记文件失败：" + display(marker.native());
  });
}

std::optional<std::string> volume_serial_of(const platform::VolumeSystem& volumes,
                                            std::string_view path) {
  if (path.empty() || path.front() != '/' || !common::is_valid_utf8(path)) return std::nullopt;
  // The disk is where the folder really lies: a root reached through a link to another disk
  // belongs to that disk.
  std::error_code ec;
  fs::path resolved = fs::canonical(fs::path(path), ec);
  if (ec) resolved = fs::path(path).lexically_normal();
  auto volume = platform::volume_of_path(volumes.mounted_volumes(), resolved);
  if (!volume) return std::nullopt;
  return volumes.serial_of(*volume);
}

std::string normalize_root_path(std::string_view path) {
  std::string text(path);
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  while (!text.empty() && text.back() == '\\') text.pop_back();
  return common::to_lower(text);
}

bool paths_overlap(std::string_view a, std::string_view b) {
  const std::string na = normalize_root_path(a);
  const std::string nb = normalize_root_path(b);
  auto inside = [](const std::string& inner, const std::string& outer) {
    return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
           inner[outer.size()] == '\\';
  };
  return na == nb || inside(na, nb) || inside(nb, na);
}

common::Result<db::LibraryRoot> register_library_root(db::Db& db, std::string_view path,
                                                      const std::optional<std::string>& label,
                                                      const platform::DiskAccess& disk) {
  if (path.empty() || !platform::is_existing_dir(*disk.files, fs::path(path))) {
    return common::fail("库根目录不存在或不是目录：" + display(path));
  }
  CORVANA_TRY(check_absolute(path));
  if (!common::is_valid_utf8(path)) return common::fail("库根路径含非法字符：" + display(path));

  CORVANA_TRY_ASSIGN(const auto roots, db::with_conn_list_roots(db));
  CORVANA_TRY(check_no_overlap(roots, path, std::nullopt));
  // The folder of another root reached under a second path (its disk mounted elsewhere): writing
  // a new marker would lose that root for good.
  if (const auto marker = read_root_marker(fs::path(path))) {
    for (const db::LibraryRoot& root : roots) {
      if (root.root_uuid == *marker) {
        return common::fail("该目录已是库根「" + root_name(root) + "」的位置，不能重复添加");
      }
    }
  }

  db::NewLibraryRoot row;
  row.root_uuid = platform::new_uuid_v4();
  row.label = label;
  row.current_path = std::string(path);
  CORVANA_TRY(write_root_marker(fs::path(path), row.root_uuid));
  row.volume_serial = volume_serial_of(*disk.volumes, path);
  CORVANA_TRY_ASSIGN(const std::int64_t id, db::with_tx_add_library_root(db, row));

  db::LibraryRoot root;
  root.id = id;
  root.root_uuid = std::move(row.root_uuid);
  root.label = std::move(row.label);
  root.current_path = std::move(row.current_path);
  root.volume_serial = std::move(row.volume_serial);
  return root;
}

common::Result<db::LibraryRoot> rebind_library_root(db::Db& db, std::int64_t root_id,
                                                    std::string_view new_path,
                                                    const platform::DiskAccess& disk) {
  if (new_path.empty() || !platform::is_existing_dir(*disk.files, fs::path(new_path))) {
    return common::fail("指认的目录不存在或不是目录：" + display(new_path));
  }
  CORVANA_TRY_ASSIGN(const auto found, db::with_conn_root_by_id(db, root_id));
  if (!found) return common::fail("库根不存在：" + std::to_string(root_id));
  const db::LibraryRoot& root = *found;

  // Everything is checked before the marker is written: a refused folder keeps what it holds.
  CORVANA_TRY(check_absolute(new_path));
  if (!common::is_valid_utf8(new_path)) {
    return common::fail("指认路径含非法字符：" + display(new_path));
  }
  const fs::path folder(new_path);
  const auto marker = read_root_marker(folder);
  bool write = !marker.has_value();
  if (marker && *marker != root.root_uuid) {
    CORVANA_TRY_ASSIGN(const auto owner, db::with_conn_root_by_uuid(db, *marker));
    if (owner && owner->id != root_id) {
      return common::fail("该目录已属于另一个库根，请指认正确的目录");
    }
    write = true;
  }
  CORVANA_TRY_ASSIGN(const auto roots, db::with_conn_list_roots(db));
  CORVANA_TRY(check_no_overlap(roots, new_path, root_id));
  if (write) CORVANA_TRY(write_root_marker(folder, root.root_uuid));

  const auto serial = volume_serial_of(*disk.volumes, new_path);
  CORVANA_TRY(db::with_tx_relocate_root(db, root_id, new_path, serial));
  CORVANA_TRY_ASSIGN(auto after, db::with_conn_root_by_id(db, root_id));
  if (!after) return common::fail("重定位后读取库根失败：" + std::to_string(root_id));
  return std::move(*after);
}

}  // namespace corvana::scan
