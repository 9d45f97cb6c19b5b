/*
 * Tests the catalogue's manual edits: moving a file to a work and optionally to an episode,
 * setting a file's episode, deleting a file, counting a work's files, and deleting a work or a
 * season. Each test builds a fresh Catalogue, runs one with_tx_ operation and checks the result
 * through direct SQL reads such as the binding helper, row counts and whole-database dumps.
 * Failure paths come from unknown ids, unpaired numbers, or fail_on making a chosen statement
 * fail. A dump taken before a failing call is compared afterwards to show the transaction left no
 * partial writes.
 */
#include "db/manual_edit.hpp"

#include <gtest/gtest.h>

#include "db/exclusions.hpp"
#include "db/support/fixture.hpp"

namespace corvana::db {
namespace {

using common::error_to_string;
using corvana::testing::Catalogue;
using corvana::testing::kOldTime;
using corvana::testing::must;

// "S{season}E{episode}" of the file's episode under its work, or "-".
std::string binding(Catalogue& cat, std::int64_t file) {
  // Joins four fields with colons: the work id, SxEy or "-", the binding_locked flag and the
  // status. For example, a locked active file of work 5 bound to season 2 episode 5 reads
  // "5:S2E5:1:active". The subquery also requires the episode's season to belong to the file's own
  // work, so a binding into another work's episode also shows as "-".
  return cat.one<std::string>(
      "SELECT vf.media_item_id || ':' || COALESCE((SELECT 'S' || s.season_number || 'E' || "
      "e.episode_number FROM episodes e JOIN seasons s ON s.id = e.season_id "
      "WHERE e.id = vf.episode_id AND s.media_item_id = vf.media_item_id), '-') || ':' || "
      "vf.binding_locked || ':' || vf.status FROM video_files vf WHERE vf.id = ?1",
      file);
}


// --- Moving, re-numbering and deleting files --------------------------------------------------------

TEST(MoveFile, ChecksTheFileThenTheTargetThenTheNumbers) {
  // The case order pins which check wins. With file 77 and target 88 both missing, only the file
  // is reported. A real file with target 88 reports only the target. Only with both ids valid does
  // a lone season or a lone episode get the pairing error.
  Catalogue cat;
  const auto root = cat.add_root("r");
  const auto work = cat.add_work({});
  const auto file = cat.add_file({.root = root, .work = work, .path = "a"});
  // Snapshot of every table, compared after all four failing calls to show none of them wrote
  // anything.
  const std::string before = cat.dump_all();
  const struct {
    std::int64_t file;
    std::int64_t target;
    std::optional<std::uint32_t> season;
    std::optional<std::uint32_t> episode;
    std::string message;
  } cases[] = {
      {77, 88, 1, std::nullopt, "文件不存在：#77"},
      {file, 88, 1, std::nullopt, "目标作品不存在：#88"},
      {file, work, 1, std::nullopt, "季号与集号须同时提供或同时省略"},
      {file, work, std::nullopt, 2, "季号与集号须同时提供或同时省略"},
  };
  for (const auto& c : cases) {
    const auto r = with_tx_move_video_file(cat.db(), c.file, c.target, c.season, c.episode);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(error_to_string(r.error()), c.message);
  }
  EXPECT_EQ(cat.dump_all(), before);
}

// Moves an active file out of a tv work into a film and asks for S2E5 there, which does not exist
// yet.
TEST(MoveFile, ToAFilmCreatesTheEpisodeThereAndKeepsTheFilmAFilm) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  const auto source = cat.add_work({.media_type = "tv"});
  const auto film = cat.add_work({.title = "film"});
  const auto moved = cat.add_file({.root = root, .work = source, .path = "a"});
  cat.add_file({.root = root, .work = source, .path = "b", .status = "missing"});

  // The film has no season 2 or episode 5, so the move creates both under it.
  const auto result = must(with_tx_move_video_file(cat.db(), moved, film, 2, 5));
  // The counts describe the source. The missing file "b" counts toward the total of 1 but not
  // toward active, which is 0.
  EXPECT_EQ(result, (MoveFileResult{source, 1, 0}));
  EXPECT_EQ(common::to_json_text(result),
            R"({"sourceMediaItemId":)" + std::to_string(source) +
                R"(,"sourceRemainingTotal":1,"sourceRemainingActive":0})");
  // A manual move sets binding_locked to 1 and leaves the status active.
  EXPECT_EQ(binding(cat, moved), std::to_string(film) + ":S2E5:1:active");
  // Gaining a season and an episode does not change the film's media_type to tv.
  EXPECT_EQ(cat.row("SELECT media_type FROM media_items WHERE id = ?1", film), "movie");
  EXPECT_NE(cat.row("SELECT updated_at FROM video_files WHERE id = ?1", moved), kOldTime);
}

// A missing file moves like an active one and keeps its status. Moving a work's last file leaves
// the source at 0 total and 0 active but does not delete it, as the media_items count of 2 shows.
TEST(MoveFile, MissingFilesMoveAndTheLastFileLeavesTheWorkInPlace) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  const auto source = cat.add_work({});
  const auto target = cat.add_work({});
  const auto file = cat.add_file({.root = root, .work = source, .path = "a", .status = "missing"});
  EXPECT_EQ(must(with_tx_move_video_file(cat.db(), file, target, std::nullopt, std::nullopt)),
            (MoveFileResult{source, 0, 0}));
  EXPECT_EQ(binding(cat, file), std::to_string(target) + ":-:1:missing");
  EXPECT_EQ(cat.count("media_items"), 2);
}

// Without numbers the episode binding is cleared, even when the target is the file's current work,
// and the binding is still locked.
TEST(MoveFile, ToItsOwnWorkWithoutNumbersClearsTheEpisodeAndLocks) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  const auto work = cat.add_work({.media_type = "tv"});
  const auto episode = cat.add_episode(work, 1, 1);
  const auto file = cat.add_file({.root = root, .work = work, .path = "a", .episode = episode});
  EXPECT_EQ(must(with_tx_move_video_file(cat.db(), file, work, std::nullopt, std::nullopt)),
            (MoveFileResult{work, 1, 1}));
  EXPECT_EQ(binding(cat, file), std::to_string(work) + ":-:1:active");
  EXPECT_EQ(cat.count("episodes"), 1);  // the source's structure stays
}

// Season 3 episode 4 must be created before the file is rebound. Making the video_files update
// fail shows the whole transaction rolls back, so no new season or episode is left behind.
TEST(MoveFile, AFailingRebindTakesTheNewSeasonWithIt) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  const auto work = cat.add_work({});
  const auto file = cat.add_file({.root = root, .work = work, .path = "a"});
  const std::string before = cat.dump_all();
  cat.fail_on("UPDATE", "video_files");
  const auto r = with_tx_move_video_file(cat.db(), file, work, 3, 4);
  ASSERT_FALSE(r);
  // The error carries the failing statement's own text after the operation's prefix.
  EXPECT_EQ(error_to_string(r.error()), "重绑定 video_files 归属失败: boom");
  EXPECT_EQ(cat.dump_all(), before);
}

// Season 0 is handled like any other number and is created on demand. The returned id is the
// episode the file now points at, and the binding becomes locked.
TEST(SetFileEpisode, CreatesSeasonZeroAndAnswersTheEpisode) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  const auto work = cat.add_work({});
  const auto file = cat.add_file({.root = root, .work = work, .path = "a"});
  const auto episode = must(with_tx_set_file_episode(cat.db(), file, 0, 3));
  EXPECT_EQ(binding(cat, file), std::to_string(work) + ":S0E3:1:active");
  EXPECT_EQ(cat.one<std::int64_t>("SELECT episode_id FROM video_files"), episode);
  // An unknown file id fails with the same not-found message the move uses.
  EXPECT_EQ(error_to_string(with_tx_set_file_episode(cat.db(), 42, 1, 1).error()),
            "文件不存在：#42");
}

// Deleting a file removes only its video_files row. The episode it was bound to, and that
// episode's play_state, stay.
TEST(DeleteFile, OnlyTheRecordGoesAndASecondTimeFails) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  const auto work = cat.add_work({.media_type = "tv"});
  const auto episode = cat.add_episode(work, 1, 1);
  cat.add_play_state(work, episode, 1, 1, 0, std::nullopt);
  const auto file = cat.add_file({.root = root, .work = work, .path = "a", .episode = episode});
  cat.add_file({.root = root, .work = work, .path = "b", .status = "replaced"});

  const auto result = must(with_tx_delete_video_file(cat.db(), file));
  // The replaced file "b" counts in the total but not in active, giving 1 and 0.
  EXPECT_EQ(result, (DeleteFileResult{work, 1, 0}));
  EXPECT_EQ(common::to_json_text(result), R"({"mediaItemId":)" + std::to_string(work) +
                              R"(,"remainingTotal":1,"remainingActive":0})");
  EXPECT_EQ(cat.count("episodes"), 1);
  EXPECT_EQ(cat.count("play_state"), 1);
  // The row is already gone, so the second call reports the file as not found.
  EXPECT_EQ(error_to_string(with_tx_delete_video_file(cat.db(), file).error()),
            "文件不存在：#" + std::to_string(file));
}

// Total counts every status; active counts only status active. Files a, b and c therefore give 3
// and 1.
TEST(CountItemFiles, TotalAndActive) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  const auto work = cat.add_work({});
  cat.add_file({.root = root, .work = work, .path = "a"});
  cat.add_file({.root = root, .work = work, .path = "b", .status = "missing"});
  cat.add_file({.root = root, .work = work, .path = "c", .status = "replaced"});
  auto counts = [&](std::int64_t id) {
    return must(cat.db().with_conn([&](Connection& c) { return count_item_files(c, id); }));
  };
  EXPECT_EQ(counts(work), (FileCounts{3, 1}));
  // An unknown work is not an error; it simply has no files.
  EXPECT_EQ(counts(999), (FileCounts{0, 0}));
}

// --- Deleting works and seasons ------------------------------------------------------------------

TEST(DeleteWork, ExcludingFilesAddsOneExclusionPerRecordInItsRoot) {
  // With exclusions requested, each of the work's file records, missing ones included, becomes an
  // exclusion in its own root. The work's seasons, episodes, play state, user data and credits are
  // removed with it.
  Catalogue cat;
  const auto r1 = cat.add_root("1", "/one");
  const auto r2 = cat.add_root("2", "/two");
  const auto work = cat.add_work({.media_type = "tv"});
  const auto keeper = cat.add_work({});
  const auto episode = cat.add_episode(work, 1, 1);
  cat.add_file({.root = r1, .work = work, .path = "Show\\e1.mkv", .episode = episode});
  cat.add_file({.root = r2, .work = work, .path = "Old\\e1.mkv", .status = "missing"});
  cat.add_file({.root = r1, .work = keeper, .path = "keep.mkv"});
  cat.add_play_state(work, episode, 1, 1, 0, std::nullopt);
  cat.add_user_data(work, 1, 5.0, std::nullopt);
  const auto person = cat.add_person(1, "P");
  cat.add_credit(work, person, "director");
  // An exclusion already exists for the r1 file's path, and it is marked as a directory.
  must(cat.db().with_tx([&](Transaction& tx) { return insert_exclusion(tx, r1, "Show\\e1.mkv", true); }));

  must(with_tx_delete_media_item(cat.db(), work, true));
  // Only two rows result. The existing r1 row keeps is_dir 1 and is not duplicated, and the
  // missing r2 file adds one row with is_dir 0.
  EXPECT_EQ(cat.one<std::string>("SELECT group_concat(x) FROM (SELECT library_root_id || ':' || "
                                 "relative_path || ':' || is_dir AS x FROM scan_exclusions "
                                 "ORDER BY id)"),
            std::to_string(r1) + ":Show\\e1.mkv:1," + std::to_string(r2) + ":Old\\e1.mkv:0");
  for (const char* table : {"seasons", "episodes", "play_state", "user_data", "media_credits"}) {
    EXPECT_EQ(cat.count(table), 0) << table;
  }
  // The other work's file stays. The person also survives, although the credit linking it to the
  // work is removed.
  EXPECT_EQ(cat.count("video_files"), 1);
  EXPECT_EQ(cat.count("people"), 1);

  // The new exclusion is visible to the scan-side reader for r2.
  const auto scan = must(with_conn_exclusions_for_scan(cat.db(), r2));
  EXPECT_TRUE(ExclusionSet(scan).is_excluded("Old\\e1.mkv"));
}

TEST(DeleteWork, WithoutExclusionsAndForAnUnknownId) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  const auto work = cat.add_work({});
  cat.add_file({.root = root, .work = work, .path = "a"});
  // Passing false deletes the work without writing any exclusions.
  must(with_tx_delete_media_item(cat.db(), work, false));
  EXPECT_EQ(cat.count("media_items"), 0);
  EXPECT_EQ(cat.count("scan_exclusions"), 0);

  // An unknown id fails even with exclusions requested, and writes none.
  const auto r = with_tx_delete_media_item(cat.db(), 42, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(error_to_string(r.error()), "作品不存在（可能已被移除）：#42");
  EXPECT_EQ(cat.count("scan_exclusions"), 0);
}

// Exclusions are written in the same transaction as the deletion. A failing media_items delete
// therefore leaves the dump unchanged, exclusions included.
TEST(DeleteWork, AFailedDeletionKeepsTheExclusionsOut) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  const auto work = cat.add_work({});
  cat.add_file({.root = root, .work = work, .path = "a"});
  const std::string before = cat.dump_all();
  cat.fail_on("DELETE", "media_items");
  const auto r = with_tx_delete_media_item(cat.db(), work, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(error_to_string(r.error()), "删除作品失败: boom");
  EXPECT_EQ(cat.dump_all(), before);
}

// Deleting season 2 leaves seasons 1 and 3. Both of its files lose their episode but keep their
// work, status and lock flag, and only play state tied to its episodes is removed.
TEST(DeleteSeason, DetachesItsFilesAndDropsItsPlayState) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  const auto work = cat.add_work({.media_type = "tv"});
  cat.add_episode(work, 1, 1);
  const auto e21 = cat.add_episode(work, 2, 1);
  const auto e22 = cat.add_episode(work, 2, 2);
  cat.add_episode(work, 3, 1);
  const auto f1 = cat.add_file({.root = root, .work = work, .path = "a", .episode = e21});
  const auto f2 = cat.add_file({.root = root, .work = work, .path = "b", .episode = e22,
                                .status = "missing", .locked = true});
  cat.add_play_state(work, e21, 1, 1, 0, std::nullopt);
  cat.add_play_state(work, std::nullopt, 1, 1, 0, std::nullopt);
  const auto season2 =
      cat.one<std::int64_t>("SELECT id FROM seasons WHERE season_number = 2");

  const auto result = must(with_tx_delete_season(cat.db(), work, season2));
  // Two seasons remain. Two files are orphaned, counting the missing f2 as well as the active f1.
  EXPECT_EQ(result, (DeleteSeasonResult{2, 2}));
  EXPECT_EQ(common::to_json_text(result), R"({"remainingSeasons":2,"orphanedFiles":2})");
  EXPECT_EQ(binding(cat, f1), std::to_string(work) + ":-:0:active");
  EXPECT_EQ(binding(cat, f2), std::to_string(work) + ":-:1:missing");
  // The work-level play_state row, which has no episode, is kept; the e21 row is removed.
  EXPECT_EQ(cat.count("play_state"), 1);
  EXPECT_EQ(cat.row("SELECT media_type FROM media_items"), "tv");
}

// A season id is checked against the given work before anything is removed.
TEST(DeleteSeason, OnlySeasonEmptySeasonAndAnotherWorksSeason) {
  Catalogue cat;
  const auto work = cat.add_work({.media_type = "tv"});
  const auto other = cat.add_work({.media_type = "tv"});
  cat.add_episode(work, 7, 1);
  const auto season7 = cat.one<std::int64_t>("SELECT id FROM seasons WHERE season_number = 7");
  const std::string before = cat.dump_all();
  // Season 7 exists but belongs to work, not to other, so the call fails with the season id in the
  // message and changes nothing.
  const auto wrong = with_tx_delete_season(cat.db(), other, season7);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(error_to_string(wrong.error()),
            "该季不存在或不属于此作品：season #" + std::to_string(season7));
  EXPECT_EQ(cat.dump_all(), before);

  // Deleting the work's only season succeeds with no seasons remaining. That season had an episode
  // but no files, so none are orphaned.
  EXPECT_EQ(must(with_tx_delete_season(cat.db(), work, season7)), (DeleteSeasonResult{0, 0}));
}

}  // namespace
}  // namespace corvana::db
