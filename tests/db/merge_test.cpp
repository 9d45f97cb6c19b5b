/*
 * Exercises with_tx_merge_media, which folds one work (the source) into another (the target),
 * against a Catalogue fixture that seeds rows and reads them back as '|'-joined strings. Each test
 * seeds both works, runs the merge, then compares counts, single rows, or whole-database dumps
 * taken before the call. The cases cover how episodes, files, play state, user data and credits
 * are carried or combined, the inputs that change nothing, a refused missing target, and a full
 * rollback when a later statement fails.
 */
#include <gtest/gtest.h>

#include "db/media_items.hpp"
#include "db/support/fixture.hpp"

namespace corvana::db {
namespace {

using common::error_to_string;
using corvana::testing::Catalogue;
using corvana::testing::kOldTime;
using corvana::testing::must;

// The season and episode numbers of a file's episode, "S1E3", or "-" without one.
std::string episode_of_file(Catalogue& cat, std::int64_t file) {
  // The inner subquery gives NULL when the file has no episode_id or its episode has no joined
  // season, and COALESCE turns either into '-'.
  return cat.one<std::string>(
      "SELECT COALESCE((SELECT 'S' || s.season_number || 'E' || e.episode_number "
      "FROM episodes e JOIN seasons s ON e.season_id = s.id WHERE e.id = vf.episode_id), '-') "
      "FROM video_files vf WHERE vf.id = ?1",
      file);
}

// Seeds a tv target with S1E3 and a tv source with S1E3, S2E1 and S1E9, each with files, play
// state, user data and a credit, so one merge touches every carried table.
TEST(Merge, SharedEpisodesBecomeOneAndEverythingMovesToTheTarget) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  // Locked and holding a tmdb id; its row is snapshotted below and must compare equal after the
  // merge, so nothing from the source may overwrite it.
  const auto target =
      cat.add_work({.media_type = "tv", .title = "T", .tmdb_id = 1, .locked = true});
  const auto source = cat.add_work({.media_type = "tv", .title = "S"});

  const auto t_s1e3 = cat.add_episode(target, 1, 3);
  const auto t_file =
      cat.add_file({.root = root, .work = target, .path = "t.mkv", .episode = t_s1e3});
  // Arguments are work, episode (nullopt for the whole work), watched, play_count, resume position
  // in ms and last played time, matching the column order read back later.
  cat.add_play_state(target, t_s1e3, 0, 2, 500, "2024-05-01T00:00:00Z");
  cat.add_play_state(target, std::nullopt, 1, 1, 0, std::nullopt);
  // Arguments are work, favourite flag, rating and added time.
  cat.add_user_data(target, 0, 7.0, "2023-01-01T00:00:00Z");
  cat.add_credit(target, cat.add_person(1, "Target's"), "director");

  const auto s_s1e3 = cat.add_episode(source, 1, 3);
  const auto s_s2e1 = cat.add_episode(source, 2, 1);
  cat.add_episode(source, 1, 9);  // no files, still carried over
  const auto f_same =
      cat.add_file({.root = root, .work = source, .path = "s13.mkv", .episode = s_s1e3});
  const auto f_new = cat.add_file(
      {.root = root, .work = source, .path = "s21.mkv", .episode = s_s2e1, .status = "missing"});
  const auto f_film =
      cat.add_file({.root = root, .work = source, .path = "film.mkv", .status = "replaced"});
  cat.add_play_state(source, s_s1e3, 1, 1, 900, "2024-06-01T00:00:00Z");
  cat.add_play_state(source, s_s2e1, 0, 3, 10, std::nullopt);
  cat.add_play_state(source, std::nullopt, 0, 4, 20, "2024-02-01T00:00:00Z");
  cat.add_user_data(source, 1, 9.0, "2022-06-01T00:00:00Z");
  cat.add_credit(source, cat.add_person(2, "Source's"), "director");
  const auto target_row = cat.row("SELECT * FROM media_items WHERE id = ?1", target);

  must(with_tx_merge_media(cat.db(), source, target));

  EXPECT_EQ(cat.one<std::int64_t>("SELECT COUNT(*) FROM media_items WHERE id = ?1", source), 0);
  EXPECT_EQ(cat.row("SELECT * FROM media_items WHERE id = ?1", target), target_row);

  // Four files: the target's own plus all three of the source's, whatever their status.
  EXPECT_EQ(
      cat.one<std::int64_t>("SELECT COUNT(*) FROM video_files WHERE media_item_id = ?1", target),
      4);
  // The shared S1E3 collapses: the source's file is rebound to the target's existing episode
  // instead of a second S1E3.
  EXPECT_EQ(cat.one<std::int64_t>("SELECT episode_id FROM video_files WHERE id = ?1", f_same),
            t_s1e3);
  EXPECT_EQ(episode_of_file(cat, f_new), "S2E1");
  EXPECT_EQ(episode_of_file(cat, f_film), "-");
  // A moved file keeps its status but gets an updated_at newer than kOldTime, while t_file, which
  // did not move, keeps kOldTime.
  EXPECT_EQ(
      cat.row("SELECT status, updated_at > ?2 FROM video_files WHERE id = ?1", f_new, kOldTime),
      "missing|1");
  EXPECT_EQ(cat.one<std::string>("SELECT status FROM video_files WHERE id = ?1", f_film),
            "replaced");
  EXPECT_EQ(cat.one<std::string>("SELECT updated_at FROM video_files WHERE id = ?1", t_file),
            kOldTime);
  // Across the whole table only one 1E3 remains; the source's 1E9, which has no file, and 2E1 are
  // carried across.
  EXPECT_EQ(cat.one<std::string>(
                "SELECT group_concat(n, ',') FROM (SELECT s.season_number || 'E' || "
                "e.episode_number AS n FROM episodes e JOIN seasons s ON e.season_id = s.id "
                "ORDER BY s.season_number, e.episode_number)"),
            "1E3,1E9,2E1");

  // Five rows become three: the two S1E3 rows combine, the two whole-work rows combine, and S2E1
  // moves as it is.
  EXPECT_EQ(cat.count("play_state"), 3);
  // Target 0|2|500 with source 1|1|900 gives 1|2|900: watched if either was, the larger play count
  // and resume position, and the later last-played time.
  EXPECT_EQ(cat.row("SELECT watched, play_count, resume_position_ms, last_played_at "
                    "FROM play_state WHERE episode_id = ?1",
                    t_s1e3),
            "1|2|900|2024-06-01T00:00:00Z");
  // Target 1|1|0 with no time and source 0|4|20 with a time give 1|4|20 and the source's time,
  // since the set time is kept over NULL.
  EXPECT_EQ(cat.row("SELECT watched, play_count, resume_position_ms, last_played_at "
                    "FROM play_state WHERE media_item_id = ?1 AND episode_id IS NULL",
                    target),
            "1|4|20|2024-02-01T00:00:00Z");
  EXPECT_EQ(cat.row("SELECT p.watched, p.play_count, p.resume_position_ms, p.last_played_at "
                    "FROM play_state p JOIN episodes e ON p.episode_id = e.id "
                    "JOIN seasons s ON e.season_id = s.id WHERE s.season_number = 2"),
            "0|3|10|NULL");

  // Favourite 1 comes from the source, rating 7.0 is kept from the target over 9.0, and added_at
  // is the earlier of the two.
  EXPECT_EQ(cat.row("SELECT media_item_id, is_favorite, user_rating, added_at FROM user_data"),
            std::to_string(target) + "|1|7.0|2022-06-01T00:00:00Z");
  // Only the target's credit survives; the source's credit is not carried, yet its person row
  // stays, so people still counts 2.
  EXPECT_EQ(cat.one<std::string>("SELECT group_concat(p.name) FROM media_credits mc "
                                 "JOIN people p ON mc.person_id = p.id"),
            "Target's");
  EXPECT_EQ(cat.count("people"), 2);
}

TEST(Merge, UserDataAndLastPlayedFollowTheirRules) {
  const struct {
    const char* name;
    std::optional<std::string> source;  // "fav|rating|added" or none
    std::optional<std::string> target;
    std::string merged;
  } cases[] = {
      {"target has none", "1|NULL|2024", std::nullopt, "1|NULL|2024"},
      {"source has none", std::nullopt, "0|5.0|2020", "0|5.0|2020"},
      {"source rating fills a gap", "0|9.0|NULL", "0|NULL|2020", "0|9.0|2020"},
      {"target rating wins, earlier added", "1|3.0|2020", "0|5.0|2021", "1|5.0|2020"},
      {"favourite from the target", "0|3.0|2021", "1|NULL|NULL", "1|3.0|2021"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Catalogue cat;
    const auto target = cat.add_work({.title = "T"});
    const auto source = cat.add_work({.title = "S"});
    // Parses "fav|rating|added": for "0|9.0|NULL" bar1 is 1 and bar2 is 5, so rating is "9.0" and
    // added maps to nullopt.
    auto insert = [&](std::int64_t work, const std::string& row) {
      const auto bar1 = row.find('|');
      const auto bar2 = row.find('|', bar1 + 1);
      const auto rating = row.substr(bar1 + 1, bar2 - bar1 - 1);
      const auto added = row.substr(bar2 + 1);
      cat.add_user_data(work, std::stoll(row.substr(0, bar1)),
                        rating == "NULL" ? std::nullopt : std::optional(std::stod(rating)),
                        added == "NULL" ? std::nullopt : std::optional(added));
    };
    // A side given as nullopt gets no user_data row at all.
    if (c.source) insert(source, *c.source);
    if (c.target) insert(target, *c.target);
    must(with_tx_merge_media(cat.db(), source, target));
    EXPECT_EQ(cat.row("SELECT is_favorite, user_rating, added_at FROM user_data "
                      "WHERE media_item_id = ?1",
                      target),
              c.merged);
    EXPECT_EQ(cat.count("user_data"), 1);
  }

  const struct {
    std::optional<std::string> source, target, merged;
  } played[] = {
      {std::nullopt, "2024-01-01T00:00:00Z", "2024-01-01T00:00:00Z"},
      {"2024-01-01T00:00:00Z", std::nullopt, "2024-01-01T00:00:00Z"},
      {"2023-12-31T23:59:59Z", "2024-01-01T00:00:00Z", "2024-01-01T00:00:00Z"},
      {"2024-01-01T00:00:01Z", "2024-01-01T00:00:00Z", "2024-01-01T00:00:01Z"},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  // The expected time is the later of the two, or the one that is set; when both are NULL it stays
  // NULL.
  for (const auto& p : played) {
    Catalogue cat;
    const auto target = cat.add_work({.title = "T"});
    const auto source = cat.add_work({.title = "S"});
    cat.add_play_state(source, std::nullopt, 0, 9, 0, p.source);
    cat.add_play_state(target, std::nullopt, 0, 1, 5, p.target);
    must(with_tx_merge_media(cat.db(), source, target));
    // Every row expects play_count 9 from the source and resume 5 from the target, so only
    // last_played_at varies.
    EXPECT_EQ(cat.row("SELECT play_count, resume_position_ms, last_played_at FROM play_state"),
              "9|5|" + p.merged.value_or("NULL"));
  }
}

// Merging a work into itself and merging from an id with no row both succeed and leave every table
// as it was.
TEST(Merge, IntoItselfOrFromNothingChangesNothing) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  const auto work = cat.add_work({.title = "W"});
  cat.add_file({.root = root, .work = work, .path = "w.mkv"});
  const auto before = cat.dump_all();

  must(with_tx_merge_media(cat.db(), work, work));
  EXPECT_EQ(cat.dump_all(), before);
  must(with_tx_merge_media(cat.db(), work + 1, work));  // a vanished source
  EXPECT_EQ(cat.dump_all(), before);
}

// A target id with no row (bare+10) or id 0 fails with a message ending in that id, and the source
// and its credit survive.
TEST(Merge, MissingTargetIsRefusedWithoutDeletingTheSource) {
  Catalogue cat;
  const auto bare = cat.add_work({.title = "nothing to carry", .tmdb_id = 4});
  cat.add_credit(bare, cat.add_person(1, "P"), "director");
  const auto before = cat.dump_all();

  for (auto [source, target] : {std::pair{bare, bare + 10}, std::pair{bare, std::int64_t{0}}}) {
    auto r = with_tx_merge_media(cat.db(), source, target);
    ASSERT_FALSE(r);
    EXPECT_EQ(error_to_string(r.error()), "目标作品不存在：#" + std::to_string(target));
  }
  EXPECT_EQ(cat.dump_all(), before);
}

// fail_on makes statements of the given event on the given table fail with "boom"; each failure
// must leave the dump equal to before, so the steps that already ran are undone.
TEST(Merge, AFailingLaterStepRollsEverythingBack) {
  const struct {
    const char* event;
    const char* table;
    const char* message;
  } failures[] = {
      {"UPDATE", "video_files", "迁移 video_files 失败: boom"},
      {"UPDATE", "user_data", "合并 user_data 失败: boom"},
      {"DELETE", "media_items", "删除已并入的来源作品失败: boom"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.message);
    Catalogue cat;
    const auto root = cat.add_root("r");
    const auto target = cat.add_work({.title = "T"});
    const auto source = cat.add_work({.title = "S"});
    // The source has a file bound to an episode, a whole-work play state and user data, and the
    // target has user data too, so each failing step has rows to act on.
    cat.add_file(
        {.root = root, .work = source, .path = "s.mkv", .episode = cat.add_episode(source, 3, 1)});
    cat.add_play_state(source, std::nullopt, 1, 1, 1, std::nullopt);
    cat.add_user_data(source, 1, std::nullopt, std::nullopt);
    cat.add_user_data(target, 0, std::nullopt, std::nullopt);
    const auto before = cat.dump_all();
    cat.fail_on(f.event, f.table);

    auto r = with_tx_merge_media(cat.db(), source, target);
    ASSERT_FALSE(r);
    // Each message names the step that failed, followed by the text raised by fail_on.
    EXPECT_EQ(error_to_string(r.error()), f.message);
    EXPECT_EQ(cat.dump_all(), before);
  }
}

}  // namespace
}  // namespace corvana::db
