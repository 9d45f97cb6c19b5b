/*
 * Builds the single table of command rows that the dispatcher looks up by name, and supplies
 * CommandInput's keyed lookup of argument values. The table is built by build_table on the first
 * call to command_table and held in a function-local static, so every later call and every pointer
 * from find_command refers to the same vector for the rest of the run. Rows are made by three
 * helpers, one per Runs kind, and each helper fills only the function pointer its kind uses.
 * Argument specs come from small helpers that pair a key with its ArgType and "or null" flag, and
 * bodies later take values out of CommandInput by those same keys.
 */
#include "app/command_table.hpp"

#include <stdexcept>
#include <string>

#include "app/commands.hpp"

namespace corvana::app {

namespace {

// Short aliases keep the rows readable; a row's needs is their bitwise OR, so kApp | kPaths | kDb
// is 1 | 2 | 4 = 7, and 0 asks for nothing but the JSON arguments.
constexpr unsigned kApp = kNeedApp;
constexpr unsigned kPaths = kNeedPaths;
constexpr unsigned kDb = kNeedDb;

// Each helper yields one ArgSpec. The _or_null forms set optional, so a missing key or a null
// reaches the body as std::monostate and take_optional answers none. Int32 has only the "or null"
// form; the year argument is its one user.
ArgSpec int64(std::string_view key) { return {key, ArgType::Int64}; }
ArgSpec int64_or_null(std::string_view key) { return {key, ArgType::Int64, true}; }
ArgSpec uint32(std::string_view key) { return {key, ArgType::UInt32}; }
ArgSpec uint32_or_null(std::string_view key) { return {key, ArgType::UInt32, true}; }
ArgSpec int32_or_null(std::string_view key) { return {key, ArgType::Int32, true}; }
ArgSpec boolean(std::string_view key) { return {key, ArgType::Bool}; }
ArgSpec text(std::string_view key) { return {key, ArgType::Text}; }
ArgSpec text_or_null(std::string_view key) { return {key, ArgType::Text, true}; }
ArgSpec int64_list(std::string_view key) { return {key, ArgType::Int64List}; }
ArgSpec path(std::string_view key) { return {key, ArgType::Path}; }
ArgSpec path_or_null(std::string_view key) { return {key, ArgType::Path, true}; }

// A Sync row carries its body in sync; task_prefix stays empty and prepare stays null.
CommandRow sync(std::string_view name, unsigned needs, std::vector<ArgSpec> args,
                CommandResult (*body)(CommandInput&)) {
  return CommandRow{name, needs, std::move(args), Runs::Sync, {}, body, nullptr};
}

// A SyncOnPool row carries a prepare function and no prefix; sync stays null.
CommandRow sync_on_pool(std::string_view name, unsigned needs, std::vector<ArgSpec> args,
                        Prepared (*prepare)(CommandInput&)) {
  return CommandRow{name, needs, std::move(args), Runs::SyncOnPool, {}, nullptr, prepare};
}

// Only Long rows carry a task_prefix, the text that opens the answer when the task fails.
CommandRow long_task(std::string_view name, unsigned needs, std::vector<ArgSpec> args,
                     std::string_view task_prefix, Prepared (*prepare)(CommandInput&)) {
  return CommandRow{name, needs, std::move(args), Runs::Long, task_prefix, nullptr, prepare};
}

// The order of push_back is the order command_table returns, which the header ties to the page's
// map of commands, so a new row belongs before verify_mediainfo. Each argument list gives keys in
// the order they are taken into CommandInput.
std::vector<CommandRow> build_table() {
  std::vector<CommandRow> t;
  t.push_back(sync("get_config", kPaths, {}, get_config_command));
  // Argument types without a helper are written as a brace-initialised ArgSpec, which leaves
  // optional false, so the whole settings object is required.
  t.push_back(sync("set_config", kPaths, {{"config", ArgType::AppConfig}}, set_config_command));
  t.push_back(sync("list_library_roots", kDb, {}, list_library_roots_command));
  t.push_back(sync("add_library_root", kDb, {path("path"), text_or_null("label")},
                   add_library_root_command));
  t.push_back(sync("remove_library_root", kDb, {int64("rootId")}, remove_library_root_command));
  t.push_back(sync_on_pool("resolve_library_roots", kDb, {}, resolve_library_roots_command));
  t.push_back(sync("relocate_library_root", kDb, {int64("rootId"), path("newPath")},
                   relocate_library_root_command));
  t.push_back(sync_on_pool("export_backup", kPaths | kDb,
                           {path("destDir"), boolean("includeImages")}, export_backup_command));
  // Needs all three bits (7): the application handle, the data folder and the catalogue.
  t.push_back(long_task("sync_website", kApp | kPaths | kDb, {boolean("shellOnly")},
                        "同步任务异常：", sync_website_command));
  // Needs 0, so this body gets no handle, no data folder and no catalogue and must not ask
  // CommandInput for them.
  t.push_back(sync("get_exe_dir", 0, {}, get_exe_dir_command));
  t.push_back(sync("reveal_path", kApp, {path("path")}, reveal_path_command));
  t.push_back(sync("list_video_files", kDb, {int64_or_null("rootId")}, list_video_files_command));
  t.push_back(sync("list_dir_children", kDb, {int64("rootId"), path_or_null("relativePath")},
                   list_dir_children_command));
  t.push_back(sync("list_exclusions", kDb, {int64("rootId")}, list_exclusions_command));
  t.push_back(sync("exclude_path", kDb,
                   {int64("rootId"), path("relativePath"), boolean("isDir")},
                   exclude_path_command));
  // include_path has the same arguments as exclude_path but runs as a Long task with its own
  // failure prefix, while exclude_path answers at once.
  t.push_back(long_task("include_path", kApp | kPaths | kDb,
                        {int64("rootId"), path("relativePath"), boolean("isDir")},
                        "重扫任务异常退出：", include_path_command));
  t.push_back(sync("list_media_items", kDb, {{"query", ArgType::MediaQuery}},
                   list_media_items_command));
  t.push_back(sync("list_media_types", kDb, {}, list_media_types_command));
  t.push_back(sync("list_countries", kDb, {}, list_countries_command));
  t.push_back(sync("get_media_detail", kDb, {int64("mediaItemId")}, get_media_detail_command));
  t.push_back(sync("get_media_credits", kDb, {int64("mediaItemId")}, get_media_credits_command));
  t.push_back(long_task("get_person_detail", kPaths | kDb, {int64("personId")},
                        "人物详情任务异常退出：", get_person_detail_command));
  t.push_back(sync("list_people", kDb, {{"query", ArgType::PeopleQuery}}, list_people_command));
  t.push_back(sync("play_file", kPaths | kDb, {int64("videoFileId")}, play_file_command));
  t.push_back(sync("play_media_item", kPaths | kDb, {int64("mediaItemId")},
                   play_media_item_command));
  t.push_back(sync("play_episode", kPaths | kDb, {int64("episodeId")}, play_episode_command));
  t.push_back(sync("reveal_video_file", kApp | kDb, {int64("videoFileId")},
                   reveal_video_file_command));
  t.push_back(sync("open_in_folder", kApp | kDb, {int64("videoFileId")}, open_in_folder_command));
  t.push_back(sync("cleanup_replaced_files", kDb, {int64_list("videoFileIds")},
                   cleanup_replaced_files_command));
  t.push_back(long_task("scan_library", kApp | kPaths | kDb, {int64("rootId")},
                        "扫描任务异常退出：", scan_library_command));
  // Both scan rows use the same prefix, so a failure answer does not show which of them failed.
  t.push_back(long_task("scan_library_if_online", kApp | kPaths | kDb, {int64("rootId")},
                        "扫描任务异常退出：", scan_library_if_online_command));
  // Five required arguments; count_scan_changes below takes the first three, without limit and
  // offset.
  t.push_back(sync("list_scan_changes", kDb,
                   {text("since"), {"kind", ArgType::ScanChangeKind}, boolean("onlyUnmatched"),
                    int64("limit"), int64("offset")},
                   list_scan_changes_command));
  t.push_back(sync("count_scan_changes", kDb,
                   {text("since"), {"kind", ArgType::ScanChangeKind}, boolean("onlyUnmatched")},
                   count_scan_changes_command));
  t.push_back(sync("clear_index", kDb, {}, clear_index_command));
  // The two metadata lookups need "paths" but not "db": they touch no catalogue.
  t.push_back(long_task("search_tmdb_candidates", kPaths, {text("query"), int32_or_null("year")},
                        "搜索任务异常退出：", search_tmdb_candidates_command));
  t.push_back(long_task("lookup_tmdb_by_id", kPaths, {text("input")}, "查询任务异常退出：",
                        lookup_tmdb_by_id_command));
  t.push_back(long_task("apply_tmdb_match", kPaths | kDb,
                        {int64("mediaItemId"), int64("tmdbId"), text("mediaType")},
                        "匹配任务异常退出：", apply_tmdb_match_command));
  t.push_back(long_task("merge_media_into", kDb, {int64("fromId"), int64("intoId")},
                        "合并任务异常退出：", merge_media_into_command));
  t.push_back(long_task("create_media_from_tmdb", kPaths | kDb,
                        {int64("tmdbId"), text("mediaType"), text("title")},
                        "新建作品任务异常退出：", create_media_from_tmdb_command));
  t.push_back(long_task("rescrape_unmatched", kApp | kPaths | kDb, {}, "重刮任务异常退出：",
                        rescrape_unmatched_command));
  t.push_back(sync("reset_unconfirmed_matches", kDb, {}, reset_unconfirmed_matches_command));
  t.push_back(sync("reset_matches_to_unmatched", kDb, {int64_list("mediaItemIds")},
                   reset_matches_to_unmatched_command));
  t.push_back(sync("set_media_confirmed", kDb, {int64("mediaItemId"), boolean("confirmed")},
                   set_media_confirmed_command));
  t.push_back(sync("delete_media_item", kDb, {int64("mediaItemId"), boolean("excludeFiles")},
                   delete_media_item_command));
  t.push_back(sync("set_file_episode", kDb,
                   {int64("videoFileId"), uint32("season"), uint32("episode")},
                   set_file_episode_command));
  t.push_back(sync("delete_video_file", kDb, {int64("videoFileId")}, delete_video_file_command));
  t.push_back(sync("move_video_file", kDb,
                   {int64("videoFileId"), int64("targetMediaId"), uint32_or_null("season"),
                    uint32_or_null("episode")},
                   move_video_file_command));
  t.push_back(sync("set_media_episodic", kDb, {int64("mediaItemId"), boolean("episodic")},
                   set_media_episodic_command));
  t.push_back(sync("resplit_episodes_by_filename", kDb, {int64("mediaItemId")},
                   resplit_episodes_by_filename_command));
  t.push_back(sync("delete_season", kDb, {int64("mediaItemId"), int64("seasonId")},
                   delete_season_command));
  // Kept last, as the header's order requires.
  t.push_back(sync("verify_mediainfo", kApp, {}, verify_mediainfo_command));
  return t;
}

}  // namespace

// Searches args_ linearly in table order and returns the first entry whose key matches by content.
// The key must be one the row lists; take moves the value out, so each key should be taken once.
ArgValue& CommandInput::slot(std::string_view key) {
  for (auto& [k, v] : args_) {
    if (k == key) return v;
  }
  // A body asking for a key its row does not list is a fault of the table.
  throw std::logic_error("命令参数表中没有 " + std::string(key));
}

// The function-local static is initialised once even when several threads call at the same time,
// and the returned span stays valid for the rest of the run because the vector is never changed.
std::span<const CommandRow> command_table() {
  static const std::vector<CommandRow> table = build_table();
  return table;
}

// Compares each row's name whole, byte for byte, in table order. An unknown name answers nullptr;
// a found pointer points into the static table and stays valid.
const CommandRow* find_command(std::string_view name) {
  for (const CommandRow& row : command_table()) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

}  // namespace corvana::app
