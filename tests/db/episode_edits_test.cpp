/*
 * Tests the manual edits in db/manual_edit. with_tx_set_episodic switches a work between series
 * ("tv") and film ("movie"), and with_tx_resplit_episodes rebinds a work's files to episodes
 * parsed from their paths. The bindings helper renders each file's current episode, and
 * ResplitResult reports how many files were reassigned, skipped as locked, or left unparsed.
 * Failure cases use fail_on and compare dump_all before and after, showing that a failed edit
 * leaves the whole database unchanged.
 */
#include <gtest/gtest.h>

#include "db/manual_edit.hpp"
#include "db/support/fixture.hpp"

namespace corvana::db {
namespace {

using common::error_to_string;
using corvana::testing::Catalogue;
using corvana::testing::kOldTime;
using corvana::testing::must;

// Every file of the work as "path=S{s}E{e}" (or "path=-"), by id.
std::string bindings(Catalogue& cat, std::int64_t work) {
  // A correlated subquery maps the file's episode_id to season and episode numbers, which are
  // printed unpadded (season 1 episode 3 gives "path=S1E3"). An unbound file prints "path=-".
  // Files come in id order, which is their order of addition.
  return cat.one<std::string>(
      "SELECT COALESCE(group_concat(x, ','), '') FROM (SELECT vf.relative_path || '=' || "
      "COALESCE((SELECT 'S' || s.season_number || 'E' || e.episode_number FROM episodes e "
      "JOIN seasons s ON s.id = e.season_id WHERE e.id = vf.episode_id), '-') AS x "
      "FROM video_files vf WHERE vf.media_item_id = ?1 ORDER BY vf.id)",
      work);
}

// Ten files over two seasons, two of them missing, plus one play state per episode and one for the
// work as a whole.
TEST(SetEpisodic, SeriesToFilmDetachesLocksAndDropsTheStructure) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  const auto show = cat.add_work({.media_type = "tv"});
  for (int season = 1; season <= 2; ++season) {
    for (int episode = 1; episode <= 5; ++episode) {
      const auto e = cat.add_episode(show, season, episode);
      cat.add_file({.root = root, .work = show,
                    .path = "S" + std::to_string(season) + "E" + std::to_string(episode),
                    .episode = e, .status = episode == 5 ? "missing" : "active"});
      cat.add_play_state(show, e, 1, 1, 0, std::nullopt);
    }
  }
  cat.add_play_state(show, std::nullopt, 1, 2, 0, std::nullopt);
  cat.add_user_data(show, 1, std::nullopt, std::nullopt);

  // Converting to a film must unbind and lock all ten files whatever their status, and bump
  // updated_at on each.
  must(with_tx_set_episodic(cat.db(), show, false));
  EXPECT_EQ(cat.one<std::int64_t>("SELECT COUNT(*) FROM video_files WHERE episode_id IS NULL "
                                  "AND binding_locked = 1 AND updated_at <> ?1",
                                  kOldTime),
            10);
  // Seasons and episodes are deleted once no file points at them.
  EXPECT_EQ(cat.count("seasons"), 0);
  EXPECT_EQ(cat.count("episodes"), 0);
  // The ten per-episode play states are gone. The one row left is the work-level one, whose
  // episode_id is NULL.
  EXPECT_EQ(cat.row("SELECT COUNT(*), MIN(episode_id IS NULL) FROM play_state"), "1|1");
  // User data is attached to the work rather than an episode, so it stays.
  EXPECT_EQ(cat.count("user_data"), 1);
  EXPECT_EQ(cat.row("SELECT media_type, updated_at <> ?1 FROM media_items", kOldTime), "movie|1");
}

// Going from film to series only changes the type. The files are byte-identical and no season is
// created, because nothing was parsed.
TEST(SetEpisodic, FilmToSeriesChangesOnlyTheType) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  const auto film = cat.add_work({});
  cat.add_file({.root = root, .work = film, .path = "a"});
  const std::string files = cat.dump("video_files");
  must(with_tx_set_episodic(cat.db(), film, true));
  EXPECT_EQ(cat.row("SELECT media_type, updated_at <> ?1 FROM media_items", kOldTime), "tv|1");
  EXPECT_EQ(cat.dump("video_files"), files);
  EXPECT_EQ(cat.count("seasons"), 0);
}

// An unknown work id fails in both directions, and for resplit, with the same not-found text
// naming #42.
TEST(SetEpisodic, UnknownWorkAndFailingStepsChangeNothing) {
  Catalogue cat;
  for (bool episodic : {true, false}) {
    EXPECT_EQ(error_to_string(with_tx_set_episodic(cat.db(), 42, episodic).error()),
              "作品不存在：#42");
  }
  EXPECT_EQ(error_to_string(with_tx_resplit_episodes(cat.db(), 42).error()), "作品不存在：#42");

  const auto root = cat.add_root("r");
  const auto show = cat.add_work({.media_type = "tv"});
  cat.add_file({.root = root, .work = show, .path = "a", .episode = cat.add_episode(show, 1, 1)});
  const std::string before = cat.dump_all();
  // Only the media_items update fails. dump_all shows the file detach and structure deletion did
  // not survive either, so all steps share one transaction.
  cat.fail_on("UPDATE", "media_items");
  const auto r = with_tx_set_episodic(cat.db(), show, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(error_to_string(r.error()), "转为单片（改 media_type）失败: boom");
  EXPECT_EQ(cat.dump_all(), before);
}

// Resplit on a film binds every active file whose name yields season and episode. Traced: E01, E02
// and both E03 versions bind, giving 4 reassigned. The locked file keeps its episode on the other
// work, giving 1 skipped. Bonus has no pattern, giving 1 unparsed. The missing S01E04 file is not
// counted at all and stays unbound.
TEST(Resplit, BindsByNameLeavesUnparsedAndLockedFilesAlone) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  const auto film = cat.add_work({});
  const auto other = cat.add_work({.media_type = "tv"});
  const auto elsewhere = cat.add_episode(other, 9, 9);
  cat.add_file({.root = root, .work = film, .path = "Show\\Show.S01E01.mkv"});
  cat.add_file({.root = root, .work = film, .path = "Show\\Show.S01E02.mkv"});
  cat.add_file({.root = root, .work = film, .path = "Show\\Show.Bonus.mkv"});
  cat.add_file({.root = root, .work = film, .path = "Show\\Show.S01E03.1080p.mkv"});
  cat.add_file({.root = root, .work = film, .path = "Show\\Show.S01E03.720p.mkv"});
  cat.add_file({.root = root, .work = film, .path = "Show\\Show.S05E05.mkv", .episode = elsewhere,
                .locked = true});
  cat.add_file({.root = root, .work = film, .path = "Show\\Show.S01E04.mkv", .status = "missing"});

  const auto result = must(with_tx_resplit_episodes(cat.db(), film));
  // The fields are in the order reassigned, skippedLocked, unparsed, as the JSON on the next line
  // shows.
  EXPECT_EQ(result, (ResplitResult{4, 1, 1}));
  EXPECT_EQ(common::to_json_text(result), R"({"reassigned":4,"skippedLocked":1,"unparsed":1})");
  EXPECT_EQ(bindings(cat, film),
            "Show\\Show.S01E01.mkv=S1E1,Show\\Show.S01E02.mkv=S1E2,Show\\Show.Bonus.mkv=-,"
            "Show\\Show.S01E03.1080p.mkv=S1E3,Show\\Show.S01E03.720p.mkv=S1E3,"
            "Show\\Show.S05E05.mkv=S9E9,Show\\Show.S01E04.mkv=-");
  // Binding at least one file turns the film into a series.
  EXPECT_EQ(cat.row("SELECT media_type FROM media_items WHERE id = ?1", film), "tv");
}

// When the file stem holds only an episode number, the season comes from a "Season N" folder. Both
// "\" and "/" work as separators.
TEST(Resplit, SeasonFromTheFolderAndStemRules) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  const auto show = cat.add_work({.media_type = "tv"});
  cat.add_file({.root = root, .work = show, .path = "Show\\Season 2\\E05.mkv"});
  cat.add_file({.root = root, .work = show, .path = "Show/Season 3/E06.mkv"});
  EXPECT_EQ(must(with_tx_resplit_episodes(cat.db(), show)), (ResplitResult{2, 0, 0}));
  EXPECT_EQ(bindings(cat, show), "Show\\Season 2\\E05.mkv=S2E5,Show/Season 3/E06.mkv=S3E6");
}

// A file already bound to the right episode still counts as reassigned. A file moved off episode 7
// leaves that episode row in place even though it is now empty.
TEST(Resplit, AlreadyBoundCountsAndEmptiedEpisodesStay) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  const auto show = cat.add_work({.media_type = "tv"});
  const auto e1 = cat.add_episode(show, 1, 1);
  const auto e7 = cat.add_episode(show, 1, 7);
  const auto same = cat.add_file({.root = root, .work = show, .path = "S01E01.mkv", .episode = e1});
  cat.add_file({.root = root, .work = show, .path = "S01E02.mkv", .episode = e7});
  EXPECT_EQ(must(with_tx_resplit_episodes(cat.db(), show)), (ResplitResult{2, 0, 0}));
  // updated_at is rewritten even though the binding did not change.
  EXPECT_NE(cat.row("SELECT updated_at FROM video_files WHERE id = ?1", same), kOldTime);
  EXPECT_EQ(cat.one<std::int64_t>("SELECT COUNT(*) FROM episodes WHERE id = ?1", e7), 1);
  // The work was already a series, so its row, updated_at included, is left alone.
  EXPECT_EQ(cat.row("SELECT media_type, updated_at FROM media_items"),
            "tv|" + std::string(kOldTime));
}

// A missing file is ignored, giving all zeros. An active file with no episode pattern is only
// counted as unparsed, and with nothing bound the work stays a film.
TEST(Resplit, NothingToSplit) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  const auto film = cat.add_work({});
  cat.add_file({.root = root, .work = film, .path = "S01E01.mkv", .status = "missing"});
  EXPECT_EQ(must(with_tx_resplit_episodes(cat.db(), film)), (ResplitResult{0, 0, 0}));
  cat.add_file({.root = root, .work = film, .path = "Film.2010.mkv"});
  EXPECT_EQ(must(with_tx_resplit_episodes(cat.db(), film)), (ResplitResult{0, 0, 1}));
  EXPECT_EQ(cat.row("SELECT media_type FROM media_items"), "movie");
}

// The round trip through film leaves every file locked, and turning the work back into a series
// does not unlock them. Resplit then skips the two active files, while the replaced S01E03 file is
// not counted at all.
TEST(Resplit, ToFilmAndBackThenEveryFileIsLocked) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  const auto show = cat.add_work({.media_type = "tv"});
  cat.add_file({.root = root, .work = show, .path = "S01E01.mkv", .episode = cat.add_episode(show, 1, 1)});
  cat.add_file({.root = root, .work = show, .path = "S01E02.mkv", .episode = cat.add_episode(show, 1, 2)});
  cat.add_file({.root = root, .work = show, .path = "S01E03.mkv", .status = "replaced"});
  must(with_tx_set_episodic(cat.db(), show, false));
  must(with_tx_set_episodic(cat.db(), show, true));
  EXPECT_EQ(must(with_tx_resplit_episodes(cat.db(), show)), (ResplitResult{0, 2, 0}));
  EXPECT_EQ(bindings(cat, show), "S01E01.mkv=-,S01E02.mkv=-,S01E03.mkv=-");
  EXPECT_EQ(cat.count("seasons"), 0);
}

// The failure comes when the type is corrected to tv. Because of it, the S01E01 binding made
// earlier in the same run must not survive.
TEST(Resplit, AFailureKeepsNoBindingOfTheRun) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  const auto film = cat.add_work({});
  cat.add_file({.root = root, .work = film, .path = "S01E01.mkv"});
  const std::string before = cat.dump_all();
  cat.fail_on("UPDATE", "media_items");
  const auto r = with_tx_resplit_episodes(cat.db(), film);
  ASSERT_FALSE(r);
  // The error carries the label of the failing step and the "boom" that fail_on injects.
  EXPECT_EQ(error_to_string(r.error()), "修正分类轴为 tv 失败: boom");
  EXPECT_EQ(cat.dump_all(), before);
}

}  // namespace
}  // namespace corvana::db
