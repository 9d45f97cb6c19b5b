/*
 * Exercises the operations that undo matching or remove works, plus the local-name write-back and
 * the rescrape target list. Each test builds rows through Catalogue, whose helpers stamp kOldTime.
 * It snapshots them with row or dump, runs one operation and compares. Throughout, a work counts
 * as matched when tmdb_id is set and as confirmed when metadata_locked is 1, and the operations
 * here leave confirmed works alone.
 */
#include <gtest/gtest.h>

#include <vector>

#include "db/media_items.hpp"
#include "db/support/fixture.hpp"

namespace corvana::db {
namespace {

using common::error_to_string;
using corvana::testing::Catalogue;
using corvana::testing::kOldTime;
using corvana::testing::must;

// The twelve columns a reset clears come first, then the ones it keeps. The last column reads 1
// only when the operation advanced updated_at past the created_at the fixture wrote.
constexpr std::string_view kMetadataColumns =
    "SELECT tmdb_id, imdb_id, original_title, english_title, overview, vote_average, runtime, "
    "genres, production_countries, poster_path, backdrop_path, tmdb_synced_at, title, "
    "normalized_name, year, media_type, metadata_locked, created_at, updated_at > created_at "
    "FROM media_items WHERE id = ?1";

// A matched work with every metadata column filled, a file, an episode, play state, user data
// and a credit.
std::int64_t add_matched_work(Catalogue& cat, std::int64_t root, std::int64_t tmdb_id,
                              bool locked = false) {
  // normalized_name differs from title on purpose: after a reset the title reads "local", which
  // shows the title is rebuilt from normalized_name.
  const auto work = cat.add_work({.media_type = "tv",
                                  .title = "Shown",
                                  .normalized_name = "local",
                                  .year = 2001,
                                  .tmdb_id = tmdb_id,
                                  .locked = locked,
                                  .poster_path = "posters/1.jpg"});
  // Fills the metadata columns that WorkRow has no field for, so each of the twelve cleared
  // columns starts non-NULL.
  cat.exec(
      "UPDATE media_items SET imdb_id = 'tt', original_title = 'o', english_title = 'e', "
      "overview = 'v', vote_average = 1.5, runtime = 9, genres = '[]', "
      "production_countries = '[]', backdrop_path = 'b', tmdb_synced_at = ?2 WHERE id = ?1",
      work, kOldTime);
  const auto episode = cat.add_episode(work, 1, 1);
  // The path embeds the work id, so several matched works in one catalogue get distinct paths.
  cat.add_file(
      {.root = root, .work = work, .path = "f" + std::to_string(work), .episode = episode});
  cat.add_play_state(work, episode, 1, 1, 1, std::nullopt);
  cat.add_user_data(work, 1, std::nullopt, std::nullopt);
  // The person takes the work's tmdb_id, so works built with different ids get different people;
  // ClearIndex relies on this for its count of 2.
  cat.add_credit(work, cat.add_person(tmdb_id, "P"), "director");
  return work;
}

TEST(ResetToUnmatched, ClearsMetadataAndKeepsEverythingElse) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  const auto work = add_matched_work(cat, root, 10);
  // Snapshot of every dependent table; a reset must change only media_items.
  const auto others = cat.dump("video_files") + cat.dump("seasons") + cat.dump("episodes") +
                      cat.dump("play_state") + cat.dump("user_data") + cat.dump("media_credits");

  const std::vector<std::int64_t> ids{work, work};  // a repeated id counts once
  EXPECT_EQ(must(with_tx_reset_to_unmatched(cat.db(), ids)), 1);
  // Trace: twelve NULLs, then title "local" (was "Shown"). normalized_name, year 2001 and type tv
  // are kept. Then locked 0, created_at still kOldTime, and 1 for the advanced updated_at.
  EXPECT_EQ(cat.row(kMetadataColumns, work),
            "NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|local|local|2001|tv|0|" +
                std::string(kOldTime) + "|1");
  EXPECT_EQ(cat.dump("video_files") + cat.dump("seasons") + cat.dump("episodes") +
                cat.dump("play_state") + cat.dump("user_data") + cat.dump("media_credits"),
            others);
}

TEST(ResetToUnmatched, CountsOnlyMatchedUnconfirmedWorks) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  const auto matched = add_matched_work(cat, root, 1);
  const auto confirmed = add_matched_work(cat, root, 2, true);
  const auto unmatched = cat.add_work({.title = "u"});
  const auto confirmed_before = cat.row(kMetadataColumns, confirmed);

  // An empty list is valid input and resets nothing.
  EXPECT_EQ(must(with_tx_reset_to_unmatched(cat.db(), {})), 0);
  // Of the four ids only matched qualifies: confirmed is locked, unmatched has no tmdb_id, and
  // matched + 1000 names no row. None of them makes the call fail.
  const std::vector<std::int64_t> ids{confirmed, unmatched, matched + 1000, matched};
  EXPECT_EQ(must(with_tx_reset_to_unmatched(cat.db(), ids)), 1);
  EXPECT_EQ(cat.row(kMetadataColumns, confirmed), confirmed_before);
  // The unmatched work's updated_at is still kOldTime, so a skipped work is not rewritten at all.
  EXPECT_EQ(cat.one<std::string>("SELECT updated_at FROM media_items WHERE id = ?1", unmatched),
            kOldTime);
}

TEST(ResetToUnmatched, FailureNamesTheWorkAndResetsNothing) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  const auto first = add_matched_work(cat, root, 1);
  const auto second = add_matched_work(cat, root, 2);
  const auto before = cat.dump("media_items");
  // The trigger aborts only the update of the second work, which follows first in the list, so
  // first has already been reset when the failure comes.
  cat.exec("CREATE TRIGGER refuse_second BEFORE UPDATE ON media_items WHEN old.id = " +
           std::to_string(second) + " BEGIN SELECT RAISE(ABORT, 'boom'); END");

  const std::vector<std::int64_t> ids{first, second};
  auto r = with_tx_reset_to_unmatched(cat.db(), ids);
  ASSERT_FALSE(r);
  // The message carries the failing work's id and ends with the trigger's text.
  EXPECT_EQ(error_to_string(r.error()),
            "重置作品 #" + std::to_string(second) + " 为未匹配失败: boom");
  // Equality with the earlier dump shows that the reset of first was rolled back with the rest.
  EXPECT_EQ(cat.dump("media_items"), before);
}

TEST(ResetUnconfirmed, ResetsEveryMatchedUnconfirmedWork) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  add_matched_work(cat, root, 1);
  add_matched_work(cat, root, 2);
  const auto confirmed = add_matched_work(cat, root, 3, true);
  cat.add_work({.title = "u"});

  // Takes no list: the two matched unconfirmed works are reset, while the confirmed work and the
  // unmatched one are not counted.
  EXPECT_EQ(must(with_tx_reset_unconfirmed(cat.db())), 2);
  EXPECT_EQ(cat.one<std::string>("SELECT group_concat(id) FROM media_items "
                                 "WHERE tmdb_id IS NOT NULL"),
            std::to_string(confirmed));
  // A second run finds nothing left to reset, so repeating the call returns 0.
  EXPECT_EQ(must(with_tx_reset_unconfirmed(cat.db())), 0);
}

TEST(ClearIndex, RemovesUnconfirmedWorksWithTheirFilesAndKeepsTheRest) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  add_matched_work(cat, root, 1);
  const auto confirmed = add_matched_work(cat, root, 2, true);
  // This unmatched work and its file go too: the clear covers unconfirmed works whether matched or
  // not.
  cat.add_file({.root = root, .work = cat.add_work({.title = "u"}), .path = "u.mkv"});
  cat.exec(
      "INSERT INTO scan_exclusions (library_root_id, relative_path, created_at) "
      "VALUES (?1, 'x', ?2)",
      root, kOldTime);

  // clear_unlocked_items runs inside a transaction the caller opens, unlike the with_tx_ helpers,
  // which open their own.
  must(cat.db().with_tx([](Transaction& tx) { return clear_unlocked_items(tx); }));
  EXPECT_EQ(cat.one<std::string>("SELECT group_concat(id) FROM media_items"),
            std::to_string(confirmed));
  EXPECT_EQ(cat.one<std::string>("SELECT group_concat(DISTINCT media_item_id) FROM video_files"),
            std::to_string(confirmed));
  // The remaining file, play state and credit all belong to the confirmed work; the matched work's
  // rows went with it.
  EXPECT_EQ(cat.count("video_files"), 1);
  EXPECT_EQ(cat.count("play_state"), 1);
  EXPECT_EQ(cat.count("media_credits"), 1);
  // Both people stay, including the one whose only credit belonged to a deleted work.
  EXPECT_EQ(cat.count("people"), 2);
  // Roots and scan exclusions lie outside the clear.
  EXPECT_EQ(cat.count("library_roots"), 1);
  EXPECT_EQ(cat.count("scan_exclusions"), 1);
}

TEST(WriteBackLocalName, WritesOnlyStillUnmatchedUnconfirmedWorks) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  const auto unmatched = cat.add_work({.title = "old", .year = 1999});
  const auto matched = add_matched_work(cat, root, 1);
  const auto confirmed = cat.add_work({.title = "mine", .locked = true});
  const auto matched_row = cat.row(kMetadataColumns, matched);
  const auto confirmed_row = cat.row(kMetadataColumns, confirmed);

  // confirmed + 100 names no row, and must would throw on an error, so an unknown id is not a
  // failure.
  for (auto id : {unmatched, matched, confirmed, confirmed + 100}) {
    must(with_tx_write_back_local_name(cat.db(), id, "新名", std::nullopt));
  }
  // Both title and normalized_name get the new name, and the nullopt year overwrites 1999 with
  // NULL. The last column shows the row was rewritten.
  EXPECT_EQ(cat.row("SELECT title, normalized_name, year, updated_at > created_at "
                    "FROM media_items WHERE id = ?1",
                    unmatched),
            "新名|新名|NULL|1");
  // The matched and the confirmed works keep every listed column.
  EXPECT_EQ(cat.row(kMetadataColumns, matched), matched_row);
  EXPECT_EQ(cat.row(kMetadataColumns, confirmed), confirmed_row);

  must(with_tx_write_back_local_name(cat.db(), unmatched, "再名", 2020));
  EXPECT_EQ(cat.row("SELECT title, year FROM media_items WHERE id = ?1", unmatched), "再名|2020");
}

TEST(RescrapeTargets, UnmatchedUnconfirmedWorksWithAnActiveFileOldestFirst) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  const auto series = cat.add_work({.media_type = "tv", .title = "series", .year = 2005});
  const auto episode = cat.add_episode(series, 1, 1);
  // A replaced file never serves as the representative path.
  cat.add_file({.root = root, .work = series, .path = "z\\replaced.mkv", .status = "replaced"});
  // b is inserted before a, and the representative is "b\\first-active.mkv", so the choice follows
  // insertion order rather than path order.
  cat.add_file({.root = root, .work = series, .path = "b\\first-active.mkv", .episode = episode});
  cat.add_file({.root = root, .work = series, .path = "a\\second-active.mkv"});
  // Left out of the targets: a work whose only file is missing, one without files, a confirmed one
  // and a matched one.
  const auto all_missing = cat.add_work({.title = "gone"});
  cat.add_file({.root = root, .work = all_missing, .path = "m.mkv", .status = "missing"});
  cat.add_work({.title = "no files"});
  const auto confirmed = cat.add_work({.title = "mine", .locked = true});
  cat.add_file({.root = root, .work = confirmed, .path = "c.mkv"});
  add_matched_work(cat, root, 1);
  const auto film = cat.add_work({.title = "film"});
  cat.add_file({.root = root, .work = film, .path = "film.mkv"});

  const auto targets = must(with_conn_rescrape_targets(cat.db()));
  ASSERT_EQ(targets.size(), 2u);
  // series precedes film. Both carry created_at kOldTime, so the expected order matches their
  // insertion order.
  EXPECT_EQ(targets[0].id, series);
  EXPECT_EQ(targets[0].normalized_name, "series");
  EXPECT_EQ(targets[0].year, 2005);
  // series is a tv work with an episode-bound file; film is a movie with neither.
  EXPECT_TRUE(targets[0].is_episodic);
  EXPECT_EQ(targets[0].representative_rel, "b\\first-active.mkv");
  EXPECT_EQ(targets[1].id, film);
  // A work without a year gives an absent year, not zero.
  EXPECT_EQ(targets[1].year, std::nullopt);
  EXPECT_FALSE(targets[1].is_episodic);
}

}  // namespace
}  // namespace corvana::db
