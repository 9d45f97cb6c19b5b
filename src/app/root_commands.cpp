// Library roots, the sidebar's folder tree, the search for moved roots and the MediaInfo check.
#include "app/commands.hpp"
#include "db/exclusions.hpp"
#include "db/library_roots.hpp"
#include "platform/process.hpp"
#include "scan/dir_tree.hpp"
#include "scan/library_root_disk.hpp"
#include "scan/mediainfo.hpp"
#include "scan/root_resolution.hpp"

namespace corvana::app {

namespace {

// Answered when neither a bundled copy nor a copy on PATH yields a version.
constexpr std::string_view kNoMediainfoMessage =
    "未找到可执行的 mediainfo（程序同级 bin/、资源目录、系统 PATH 均无）。请安装 mediainfo，或将其放入程序同级 bin/ 目录。";

}  // namespace

// The label is optional, and the path goes to register_library_root as received.
CommandResult add_library_root_command(CommandInput& in) {
  const auto path = in.take<std::string>("path");
  const auto label = in.take_optional<std::string>("label");
  return answer(scan::register_library_root(in.db(), path, label));
}

// The search for moved roots runs on the blocking pool, holding the catalogue handle rather than
// the input.
Prepared resolve_library_roots_command(CommandInput& in) {
  return BlockingBody([db = in.db_handle()] { return answer(scan::resolve_library_roots(*db)); });
}

CommandResult relocate_library_root_command(CommandInput& in) {
  const auto root_id = in.take<std::int64_t>("rootId");
  const auto new_path = in.take<std::string>("newPath");
  return answer(scan::rebind_library_root(in.db(), root_id, new_path));
}

CommandResult list_dir_children_command(CommandInput& in) {
  const auto root_id = in.take<std::int64_t>("rootId");
  // A missing relativePath becomes the empty string, which lists the root's top folder.
  const auto relative_path = in.take_optional<std::string>("relativePath").value_or("");
  // Any ".." substring is refused before the catalogue is touched, including within a name such as
  // "a..b".
  if (relative_path.find("..") != std::string::npos) return answer_error("非法路径");
  auto root = db::with_conn_root_by_id(in.db(), root_id);
  if (!root) return answer_error(root.error());
  // The lookup can succeed and still find no root; that case gets its own answer, separate from a
  // read error.
  if (!*root) return answer_error("库根不存在");
  // This root's exclusions are handed to the listing together with the root's current path.
  auto exclusions = in.db().with_conn(
      [&](db::Connection& conn) { return db::list_root_exclusions(conn, root_id); });
  if (!exclusions) return answer_error(exclusions.error());
  return answer(scan::list_dir_entries((*root)->current_path, relative_path, *exclusions));
}

CommandResult verify_mediainfo_command(CommandInput& in) {
  // A copy that comes with the program is reported as it fails; one found on PATH only counts
  // when it runs.
  if (auto bundled = scan::locate_bundled_mediainfo(in.app().resource_dir())) {
    auto version = scan::mediainfo_version(*bundled);
    if (!version) return answer_error(version.error().message());
    return answer_json(answer_text(*version));
  }
  // A PATH copy whose version check fails is passed over silently, and the command ends with the
  // not-found message.
  if (auto on_path = platform::find_program_on_path("mediainfo")) {
    if (auto version = scan::mediainfo_version(*on_path)) return answer_json(answer_text(*version));
  }
  return answer_error(std::string(kNoMediainfoMessage));
}

}  // namespace corvana::app
