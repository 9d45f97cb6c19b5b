// Switching a work between film and series, and re-splitting its files into episodes by name.
#include <algorithm>

#include <fmt/format.h>

#include "db/manual_edit.hpp"
#include "db/media_items.hpp"
#include "db/rows.hpp"
#include "matcher/folder_names.hpp"
#include "matcher/matcher.hpp"

namespace corvana::db {

namespace {

// One active file as the re-split reads it.
struct ResplitFile {
  std::int64_t id = 0;          // the file's row id
  std::string relative_path;    // below its root
  bool binding_locked = false;  // bound by hand: left alone
};

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The last component of a stored path without its last extension. A name whose only dot leads it
// (".mkv") is all stem; a path ending in a separator has an empty last component.
std::string_view stem_of(std::string_view relative_path) {
  const auto last = std::find_if(relative_path.rbegin(), relative_path.rend(), is_separator);
  const std::string_view name = relative_path.substr(relative_path.rend() - last);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

// Fails with "作品不存在：#{id}" when no work has the id.
Status check_work_exists(Connection& conn, std::int64_t media_item_id) {
  CORVANA_TRY_ASSIGN(const bool exists,
                     common::context(work_exists(conn, media_item_id), "校验作品失败"));
  if (!exists) return common::fail(fmt::format("作品不存在：#{}", media_item_id));
  return {};
}

Result<std::vector<ResplitFile>> active_files_of_item(Connection& conn,
                                                      std::int64_t media_item_id) {
  return query_all(
      conn,
      "SELECT id, relative_path, binding_locked FROM video_files\n"
      "WHERE media_item_id = ?1 AND status = 'active'",
      "准备文件查询失败", "查询作品文件失败",
      [](const Statement& row) -> Result<ResplitFile> {
        ResplitFile f;
        CORVANA_TRY_ASSIGN(f.id, row.get<std::int64_t>(0));
        CORVANA_TRY_ASSIGN(f.relative_path, row.get<std::string>(1));
        CORVANA_TRY_ASSIGN(f.binding_locked, row.get<bool>(2));
        return f;
      },
      media_item_id);
}

}  // namespace

void ResplitResult::write_json(common::JsonWriter& out) const {
  out.begin_object();
  out.field("reassigned", reassigned);
  out.field("skippedLocked", skipped_locked);
  out.field("unparsed", unparsed);
  out.end_object();
}

Status set_item_episodic(Transaction& tx, std::int64_t media_item_id, bool episodic) {
  CORVANA_TRY(check_work_exists(tx, media_item_id));
  const std::string now = now_rfc3339();
  if (episodic) {
    // Nothing else: the work shows as a series once a file is bound to an episode.
    CORVANA_TRY(common::context(
        tx->execute("UPDATE media_items SET media_type = 'tv', updated_at = ?2 WHERE id = ?1",
                    media_item_id, now),
        "转为剧集（改 media_type）失败"));
    return {};
  }
  // Every file, whatever its status, becomes a version of the film, bound by hand.
  CORVANA_TRY(common::context(
      tx->execute("UPDATE video_files SET episode_id = NULL, binding_locked = 1, updated_at = ?2\n"
                  "WHERE media_item_id = ?1",
                  media_item_id, now),
      "清空文件集归属失败"));
  // The episodes and their play state go with the seasons; the work's own play state stays.
  CORVANA_TRY(common::context(
      tx->execute("DELETE FROM seasons WHERE media_item_id = ?1", media_item_id),
      "删除季集骨架失败"));
  CORVANA_TRY(common::context(
      tx->execute("UPDATE media_items SET media_type = 'movie', updated_at = ?2 WHERE id = ?1",
                  media_item_id, now),
      "转为单片（改 media_type）失败"));
  return {};
}

Result<ResplitResult> resplit_by_filename(Transaction& tx, std::int64_t media_item_id) {
  CORVANA_TRY_ASSIGN(std::vector<ResplitFile> files, active_files_of_item(tx, media_item_id));
  if (files.empty()) {
    CORVANA_TRY(check_work_exists(tx, media_item_id));
    return ResplitResult{};
  }
  const std::string now = now_rfc3339();
  ResplitResult result;
  for (const ResplitFile& file : files) {
    if (file.binding_locked) {
      ++result.skipped_locked;
      continue;
    }
    const std::vector<std::string> folders = matcher::parent_folder_names(file.relative_path);
    const model::ParsedName parsed = matcher::match_file_name(stem_of(file.relative_path), folders);
    if (!parsed.episode) {
      ++result.unparsed;
      continue;
    }
    CORVANA_TRY_ASSIGN(const std::int64_t episode_id,
                       ensure_episode(tx, media_item_id, parsed.episode->season,
                                      parsed.episode->episode));
    CORVANA_TRY(common::context(
        tx->execute("UPDATE video_files SET episode_id = ?2, updated_at = ?3 WHERE id = ?1",
                    file.id, episode_id, now),
        "重新指认集号失败"));
    ++result.reassigned;
  }
  if (result.reassigned != 0) {
    CORVANA_TRY(common::context(
        tx->execute("UPDATE media_items SET media_type = 'tv', updated_at = ?2\n"
                    "WHERE id = ?1 AND media_type <> 'tv'",
                    media_item_id, now),
        "修正分类轴为 tv 失败"));
  }
  return result;
}

Status with_tx_set_episodic(Db& db, std::int64_t media_item_id, bool episodic) {
  return db.with_tx(
      [&](Transaction& tx) { return set_item_episodic(tx, media_item_id, episodic); });
}

Result<ResplitResult> with_tx_resplit_episodes(Db& db, std::int64_t media_item_id) {
  return db.with_tx([&](Transaction& tx) { return resplit_by_filename(tx, media_item_id); });
}

}  // namespace corvana::db
