// The catalogue commands: each is one read (with_conn) or one change (with_tx) of the catalogue,
// answered as the operation's value or its error chain.
#include "app/commands.hpp"
#include "common/unicode.hpp"
#include "db/exclusions.hpp"
#include "db/library_roots.hpp"
#include "db/manual_edit.hpp"
#include "db/media_items.hpp"
#include "db/media_query.hpp"
#include "db/people.hpp"
#include "db/credits.hpp"
#include "db/video_files.hpp"

namespace corvana::app {

CommandResult list_library_roots_command(CommandInput& in) {
  return answer(db::with_conn_list_roots(in.db()));
}

CommandResult remove_library_root_command(CommandInput& in) {
  return answer(db::with_tx_remove_library_root(in.db(), in.take<std::int64_t>("rootId")));
}

CommandResult list_video_files_command(CommandInput& in) {
  return answer(db::with_conn_list_video_files(in.db(), in.take_optional<std::int64_t>("rootId")));
}

CommandResult list_exclusions_command(CommandInput& in) {
  // Arguments are taken into locals first, so they are read in a fixed order; as arguments of one
  // call their evaluation order would be unspecified in C++.
  const auto root_id = in.take<std::int64_t>("rootId");
  return answer(in.db().with_conn(
      [&](db::Connection& conn) { return db::list_root_exclusions(conn, root_id); }));
}

CommandResult exclude_path_command(CommandInput& in) {
  const auto root_id = in.take<std::int64_t>("rootId");
  const auto relative_path = in.take<std::string>("relativePath");
  const bool is_dir = in.take<bool>("isDir");
  // An empty or blank relative path would stand for the root itself; it is refused before any
  // transaction starts.
  if (common::trim(relative_path).empty()) return answer_error("不能排除整个库根");
  return answer(db::with_tx_exclude_path(in.db(), root_id, relative_path, is_dir));
}

CommandResult list_media_items_command(CommandInput& in) {
  // The wall query answers with JSON text it has already written, so answer_written passes it
  // through instead of writing it again.
  return answer_written(db::with_conn_media_wall(in.db(), in.take<db::MediaQuery>("query")));
}

CommandResult list_media_types_command(CommandInput& in) {
  return answer(db::with_conn_media_types(in.db()));
}

CommandResult list_countries_command(CommandInput& in) {
  return answer(db::with_conn_countries(in.db()));
}

CommandResult get_media_detail_command(CommandInput& in) {
  // The read gives a Result holding an optional. A failed read answers its error chain, a missing
  // item answers a fixed message, and only a found item is written.
  auto detail = db::with_conn_media_detail(in.db(), in.take<std::int64_t>("mediaItemId"));
  if (!detail) return answer_error(detail.error());
  if (!*detail) return answer_error("作品不存在（可能已被移除）");
  return answer_json(answer_text(**detail));
}

CommandResult get_media_credits_command(CommandInput& in) {
  return answer(db::with_conn_media_credits(in.db(), in.take<std::int64_t>("mediaItemId")));
}

CommandResult list_people_command(CommandInput& in) {
  return answer_written(db::with_conn_people_wall(in.db(), in.take<db::PeopleQuery>("query")));
}

CommandResult cleanup_replaced_files_command(CommandInput& in) {
  return answer(
      db::with_tx_cleanup_files(in.db(), in.take<std::vector<std::int64_t>>("videoFileIds")));
}

CommandResult list_scan_changes_command(CommandInput& in) {
  // All five arguments are taken in this order before the query runs, for the same reason as the
  // other bodies that use locals.
  const auto since = in.take<std::string>("since");
  const auto kind = in.take<db::ScanChangeKind>("kind");
  const bool only_unmatched = in.take<bool>("onlyUnmatched");
  const auto limit = in.take<std::int64_t>("limit");
  const auto offset = in.take<std::int64_t>("offset");
  return answer(db::with_conn_scan_changes(in.db(), since, kind, only_unmatched, limit, offset));
}

CommandResult count_scan_changes_command(CommandInput& in) {
  const auto since = in.take<std::string>("since");
  const auto kind = in.take<db::ScanChangeKind>("kind");
  const bool only_unmatched = in.take<bool>("onlyUnmatched");
  return answer(db::with_conn_scan_change_count(in.db(), since, kind, only_unmatched));
}

CommandResult clear_index_command(CommandInput& in) {
  // The transaction's body is just clear_unlocked_items; answer turns its Result into the value or
  // the error chain.
  return answer(in.db().with_tx([](db::Transaction& tx) { return db::clear_unlocked_items(tx); }));
}

CommandResult reset_unconfirmed_matches_command(CommandInput& in) {
  return answer(db::with_tx_reset_unconfirmed(in.db()));
}

CommandResult reset_matches_to_unmatched_command(CommandInput& in) {
  return answer(
      db::with_tx_reset_to_unmatched(in.db(), in.take<std::vector<std::int64_t>>("mediaItemIds")));
}

CommandResult set_media_confirmed_command(CommandInput& in) {
  const auto id = in.take<std::int64_t>("mediaItemId");
  const bool confirmed = in.take<bool>("confirmed");
  // The lambda captures id and confirmed by reference; both locals live until with_tx's result has
  // been answered.
  return answer(in.db().with_tx(
      [&](db::Transaction& tx) { return db::set_metadata_locked(tx, id, confirmed); }));
}

CommandResult delete_media_item_command(CommandInput& in) {
  const auto id = in.take<std::int64_t>("mediaItemId");
  const bool exclude_files = in.take<bool>("excludeFiles");
  return answer(db::with_tx_delete_media_item(in.db(), id, exclude_files));
}

CommandResult set_file_episode_command(CommandInput& in) {
  const auto file_id = in.take<std::int64_t>("videoFileId");
  // read_uint32 refuses negative values and values above 4294967295 before any transaction runs.
  const auto season = in.take<std::uint32_t>("season");
  const auto episode = in.take<std::uint32_t>("episode");
  return answer(db::with_tx_set_file_episode(in.db(), file_id, season, episode));
}

CommandResult delete_video_file_command(CommandInput& in) {
  return answer(db::with_tx_delete_video_file(in.db(), in.take<std::int64_t>("videoFileId")));
}

CommandResult move_video_file_command(CommandInput& in) {
  const auto file_id = in.take<std::int64_t>("videoFileId");
  const auto target = in.take<std::int64_t>("targetMediaId");
  // Here season and episode may be absent, while set_file_episode_command requires both.
  const auto season = in.take_optional<std::uint32_t>("season");
  const auto episode = in.take_optional<std::uint32_t>("episode");
  return answer(db::with_tx_move_video_file(in.db(), file_id, target, season, episode));
}

CommandResult set_media_episodic_command(CommandInput& in) {
  const auto id = in.take<std::int64_t>("mediaItemId");
  const bool episodic = in.take<bool>("episodic");
  return answer(db::with_tx_set_episodic(in.db(), id, episodic));
}

CommandResult resplit_episodes_by_filename_command(CommandInput& in) {
  return answer(db::with_tx_resplit_episodes(in.db(), in.take<std::int64_t>("mediaItemId")));
}

CommandResult delete_season_command(CommandInput& in) {
  const auto id = in.take<std::int64_t>("mediaItemId");
  const auto season_id = in.take<std::int64_t>("seasonId");
  return answer(db::with_tx_delete_season(in.db(), id, season_id));
}

}  // namespace corvana::app
