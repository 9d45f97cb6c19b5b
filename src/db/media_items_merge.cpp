// Folding one work into another: episodes by number, then files, play states and user data, then
// the source row. Every source list is read whole before its rows are acted on; the caller's
// transaction makes the merge all or nothing.
#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "db/media_items.hpp"
#include "db/rows.hpp"

namespace corvana::db {

namespace {

// The season and episode numbers are what map_episodes matches on in the target; the id is the key
// of the map.
struct SourceEpisode {
  std::int64_t id = 0;               // episode row of the source
  std::uint32_t season_number = 0;   // its season's number
  std::uint32_t episode_number = 0;  // its number within the season
};

// A file with no episode_id is bound to the work itself and stays unbound after the move.
struct SourceFile {
  std::int64_t id = 0;                     // video_files row
  std::optional<std::int64_t> episode_id;  // the source episode it belongs to, if any
};

// A copy of one source play_state row, read whole before any target row is written.
struct SourcePlayState {
  std::optional<std::int64_t> episode_id;     // none: the work's own row
  std::int64_t watched = 0;                   // as stored
  std::int64_t play_count = 0;                // as stored
  std::int64_t resume_position_ms = 0;        // as stored
  std::optional<std::string> last_played_at;  // as stored
};

using EpisodeMap = std::unordered_map<std::int64_t, std::int64_t>;

// ensure_episode takes unsigned 32-bit numbers, so values outside 0..4294967295 are refused rather
// than wrapped: -1 in column 1 fails with "integer -1 out of range at index 1".
Result<std::uint32_t> get_u32(const Statement& row, int column) {
  CORVANA_TRY_ASSIGN(std::int64_t v, row.get<std::int64_t>(column));
  if (v < 0 || v > std::numeric_limits<std::uint32_t>::max()) {
    return common::fail(fmt::format("integer {} out of range at index {}", v, column));
  }
  return static_cast<std::uint32_t>(v);
}

// An empty input (a work-level row) and an id not found in the map both answer none.
std::optional<std::int64_t> mapped(const EpisodeMap& map, std::optional<std::int64_t> episode) {
  if (!episode) return std::nullopt;
  auto it = map.find(*episode);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

// The later of two time texts (they sort by time byte for byte); a missing side yields the other,
// equality the source's.
const std::optional<std::string>& later(const std::optional<std::string>& source,
                                        const std::optional<std::string>& target) {
  if (!source) return target;
  if (!target) return source;
  return *source >= *target ? source : target;
}

// The mirror of later: for added_at, the merged work keeps the first time either side was added; a
// missing side yields the other, and equality yields the source's.
const std::optional<std::string>& earlier(const std::optional<std::string>& source,
                                          const std::optional<std::string>& target) {
  if (!source) return target;
  if (!target) return source;
  return *source <= *target ? source : target;
}

// For each source episode, ensure_episode finds or creates the target episode with the same
// numbers, creating target seasons as needed; source S1E3 with id 40 maps to the target's S1E3,
// new or existing. query_all reads the whole list before any of these inserts run.
Result<EpisodeMap> map_episodes(Transaction& tx, std::int64_t source_id, std::int64_t target_id) {
  CORVANA_TRY_ASSIGN(auto episodes,
                     query_all(
                         tx,
                         "SELECT e.id, s.season_number, e.episode_number "
                         "FROM episodes e JOIN seasons s ON e.season_id = s.id "
                         "WHERE s.media_item_id = ?1",
                         "准备来源集查询失败", "查询来源集失败",
                         [](const Statement& row) -> Result<SourceEpisode> {
                           SourceEpisode e;
                           CORVANA_TRY_ASSIGN(e.id, row.get<std::int64_t>(0));
                           CORVANA_TRY_ASSIGN(e.season_number, get_u32(row, 1));
                           CORVANA_TRY_ASSIGN(e.episode_number, get_u32(row, 2));
                           return e;
                         },
                         source_id));
  EpisodeMap map;
  for (const SourceEpisode& e : episodes) {
    CORVANA_TRY_ASSIGN(std::int64_t target_episode,
                       ensure_episode(tx, target_id, e.season_number, e.episode_number));
    map.emplace(e.id, target_episode);
  }
  return map;
}

// Every source file, whatever its status, is moved to the target; its episode becomes the mapped
// one, and a file without an episode stays without one.
Status move_files(Transaction& tx, std::int64_t source_id, std::int64_t target_id,
                  const EpisodeMap& map, const std::string& now) {
  CORVANA_TRY_ASSIGN(
      auto files,
      query_all(
          tx, "SELECT id, episode_id FROM video_files WHERE media_item_id = ?1",
          "准备来源文件查询失败", "查询来源文件失败",
          [](const Statement& row) -> Result<SourceFile> {
            SourceFile f;
            CORVANA_TRY_ASSIGN(f.id, row.get<std::int64_t>(0));
            CORVANA_TRY_ASSIGN(f.episode_id, row.get<std::optional<std::int64_t>>(1));
            return f;
          },
          source_id));
  // All files are stamped with the single `now` the caller passes, so every file moved by one
  // merge shares an updated_at.
  for (const SourceFile& f : files) {
    CORVANA_TRY(common::context(
        tx->execute("UPDATE video_files SET media_item_id = ?1, episode_id = ?2, updated_at = ?3 "
                    "WHERE id = ?4",
                    target_id, mapped(map, f.episode_id), now, f.id),
        "迁移 video_files 失败"));
  }
  return {};
}

// Each source row is paired with the target's row for the mapped episode, or the target's own row
// when there is no episode: it is inserted when the target has none and combined otherwise.
Status merge_play_states(Transaction& tx, std::int64_t source_id, std::int64_t target_id,
                         const EpisodeMap& map) {
  CORVANA_TRY_ASSIGN(
      auto states,
      query_all(
          tx,
          "SELECT episode_id, watched, play_count, resume_position_ms, last_played_at "
          "FROM play_state WHERE media_item_id = ?1",
          "准备来源观看态查询失败", "查询来源观看态失败",
          [](const Statement& row) -> Result<SourcePlayState> {
            SourcePlayState p;
            CORVANA_TRY_ASSIGN(p.episode_id, row.get<std::optional<std::int64_t>>(0));
            CORVANA_TRY_ASSIGN(p.watched, row.get<std::int64_t>(1));
            CORVANA_TRY_ASSIGN(p.play_count, row.get<std::int64_t>(2));
            CORVANA_TRY_ASSIGN(p.resume_position_ms, row.get<std::int64_t>(3));
            CORVANA_TRY_ASSIGN(p.last_played_at, row.get<std::optional<std::string>>(4));
            return p;
          },
          source_id));
  for (const SourcePlayState& s : states) {
    const std::optional<std::int64_t> episode = mapped(map, s.episode_id);
    CORVANA_TRY_ASSIGN(auto existing, common::context(get_play_state(tx, target_id, episode),
                                                      "查询目标观看态失败"));
    // With no target row, the source values are copied unchanged under the mapped episode.
    if (!existing) {
      CORVANA_TRY(common::context(
          tx->execute("INSERT INTO play_state (media_item_id, episode_id, watched, play_count, "
                      "resume_position_ms, last_played_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                      target_id, episode, s.watched, s.play_count, s.resume_position_ms,
                      s.last_played_at),
          "迁移观看态失败"));
      continue;
    }
    const PlayState& t = *existing;
    // Combined field by field: the larger watched, play count and resume position and the later
    // last play. A source play count of 3 against a target's 5 gives 5, not 8.
    CORVANA_TRY(common::context(
        tx->execute("UPDATE play_state SET watched = ?2, play_count = ?3, "
                    "resume_position_ms = ?4, last_played_at = ?5 WHERE id = ?1",
                    t.id, std::max(s.watched, t.watched), std::max(s.play_count, t.play_count),
                    std::max(s.resume_position_ms, t.resume_position_ms),
                    later(s.last_played_at, t.last_played_at)),
        "合并观看态失败"));
  }
  return {};
}

Status merge_user_data(Transaction& tx, std::int64_t source_id, std::int64_t target_id) {
  CORVANA_TRY_ASSIGN(auto source,
                     common::context(get_user_data(tx, source_id), "查询来源 user_data 失败"));
  // A source without user data leaves the target's row as it is.
  if (!source) return {};
  CORVANA_TRY_ASSIGN(auto target,
                     common::context(get_user_data(tx, target_id), "查询目标 user_data 失败"));
  // With no target row, the source's row is copied as it stands.
  if (!target) {
    CORVANA_TRY(common::context(
        tx->execute("INSERT INTO user_data (media_item_id, is_favorite, user_rating, added_at) "
                    "VALUES (?1, ?2, ?3, ?4)",
                    target_id, source->is_favorite, source->user_rating, source->added_at),
        "迁移 user_data 失败"));
    return {};
  }
  // The work is a favourite if either side is (the larger integer); the target's rating wins when
  // present, so a missing target rating with a source 7.5 gives 7.5; added_at takes the earlier
  // time.
  CORVANA_TRY(common::context(
      tx->execute("UPDATE user_data SET is_favorite = ?2, user_rating = ?3, added_at = ?4 "
                  "WHERE media_item_id = ?1",
                  target_id, std::max(source->is_favorite, target->is_favorite),
                  target->user_rating ? target->user_rating : source->user_rating,
                  earlier(source->added_at, target->added_at)),
      "合并 user_data 失败"));
  return {};
}

}  // namespace

Status merge_media_item(Transaction& tx, std::int64_t source_id, std::int64_t target_id) {
  // Merging a work into itself does nothing; going on would end by deleting the work.
  if (source_id == target_id) return {};
  // Without this check a source with nothing to carry over would be deleted into a missing target.
  CORVANA_TRY_ASSIGN(const bool target_exists,
                     common::context(work_exists(tx, target_id), "查询目标作品失败"));
  if (!target_exists) return common::fail(fmt::format("目标作品不存在：#{}", target_id));

  // One timestamp for every file this merge moves.
  const std::string now = now_rfc3339();
  // The episode map comes first because the files and play states need it to find their target
  // episodes.
  CORVANA_TRY_ASSIGN(EpisodeMap map, map_episodes(tx, source_id, target_id));
  CORVANA_TRY(move_files(tx, source_id, target_id, map, now));
  CORVANA_TRY(merge_play_states(tx, source_id, target_id, map));
  // Copying ends before the delete below, because its cascade removes whatever still hangs on the
  // source.
  CORVANA_TRY(merge_user_data(tx, source_id, target_id));
  // Seasons, episodes, remaining play states, user data and credits of the source go by cascade.
  CORVANA_TRY(common::context(tx->execute("DELETE FROM media_items WHERE id = ?1", source_id),
                              "删除已并入的来源作品失败"));
  return {};
}

// A transactional wrapper, so the whole merge either happens or leaves both works unchanged.
Status with_tx_merge_media(Db& db, std::int64_t from_id, std::int64_t into_id) {
  return db.with_tx([&](Transaction& tx) { return merge_media_item(tx, from_id, into_id); });
}

}  // namespace corvana::db
