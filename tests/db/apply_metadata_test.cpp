/*
 * Tests the calls that write a TMDB record onto rows of media_items: applying a user's match,
 * creating a work from a record, upserting an entry, re-scrape matching and looking up which work
 * holds an entry. Each test builds a Catalogue and reads rows back as "|"-joined text. Failure
 * cases compare dump_all before and after to show that the transaction left the whole database as
 * it was.
 */
#include <gtest/gtest.h>

#include "db/credits.hpp"
#include "db/media_items.hpp"
#include "db/support/fixture.hpp"

namespace corvana::db {
namespace {

using common::error_to_string;
using corvana::testing::Catalogue;
using corvana::testing::credit;
using corvana::testing::kOldTime;
using corvana::testing::must;
using corvana::testing::tmdb_record;
using corvana::testing::WorkRow;

// A record with every column filled.
model::TmdbMetadata full_record(std::int64_t tmdb_id, std::string_view media_type) {
  // Fills every optional column, so metadata_of shows a value in each position. The poster path
  // stays "posters/27205.jpg" whatever id is passed, which is why the work created for id 11
  // expects it too.
  auto m = tmdb_record(tmdb_id, media_type, "盗梦空间");
  m.normalized_name = "inception";
  m.imdb_id = "tt1375666";
  m.original_title = "Inception";
  m.english_title = "Inception";
  m.year = 2010;
  m.overview = "梦境";
  m.vote_average = 8.4;
  m.runtime = 148;
  m.genres = R"(["科幻"])";
  m.production_countries = R"(["US","GB"])";
  m.poster_path = "posters/27205.jpg";
  return m;
}

// The metadata columns of a work as one text.
std::string metadata_of(Catalogue& cat, std::int64_t id) {
  // Ends with metadata_locked, so the last field of each expected string says whether the work is
  // confirmed. A missing value shows as NULL.
  return cat.row(
      "SELECT tmdb_id, imdb_id, media_type, title, original_title, english_title, "
      "normalized_name, year, overview, vote_average, runtime, genres, production_countries, "
      "poster_path, metadata_locked FROM media_items WHERE id = ?1",
      id);
}

std::vector<std::string> credit_names(Catalogue& cat, std::int64_t work) {
  std::vector<std::string> names;
  // Names come in the order with_conn_media_credits returns them, and the tests compare them as an
  // ordered vector.
  for (const auto& c : must(with_conn_media_credits(cat.db(), work))) names.push_back(c.name);
  return names;
}

TEST(ApplyMatch, WritesEveryColumnConfirmsAndReplacesCredits) {
  Catalogue cat;
  // Starts unmatched, with its own poster and one credit, so the test can see all three replaced.
  const auto work = cat.add_work({.title = "local", .poster_path = "posters/old.jpg"});
  cat.add_credit(work, cat.add_person(1, "Old"), "cast", "R", 0);
  auto meta = full_record(27205, "tv");
  meta.credits = {credit(2, "New", "director")};

  // The match overwrites every metadata column, sets metadata_locked to 1 and replaces the old
  // credit with the record's one.
  must(with_tx_apply_tmdb_match(cat.db(), work, meta));
  EXPECT_EQ(metadata_of(cat, work),
            "27205|tt1375666|tv|盗梦空间|Inception|Inception|inception|2010|梦境|8.4|148|"
            "[\"科幻\"]|[\"US\",\"GB\"]|posters/27205.jpg|1");
  // The sync time moves past kOldTime, while created_at keeps it.
  EXPECT_GT(cat.one<std::string>("SELECT tmdb_synced_at FROM media_items"), kOldTime);
  EXPECT_EQ(cat.one<std::string>("SELECT created_at FROM media_items"), kOldTime);
  EXPECT_EQ(credit_names(cat, work), std::vector<std::string>{"New"});

  // Applying the entry the work already holds passes the check and refreshes it; a record
  // without poster or credits clears both.
  auto again = tmdb_record(27205, "tv", "Inception");
  // The work already holds 27205 as tv, so this is not a conflict. Every column the record leaves
  // empty becomes NULL, the poster included, and the credits are cleared.
  must(with_tx_apply_tmdb_match(cat.db(), work, again));
  EXPECT_EQ(metadata_of(cat, work),
            "27205|NULL|tv|Inception|NULL|NULL|Inception|NULL|NULL|NULL|NULL|NULL|NULL|NULL|1");
  EXPECT_TRUE(credit_names(cat, work).empty());
}

TEST(ApplyMatch, EntryHeldByAnotherWorkIsAConflictAndWritesNothing) {
  Catalogue cat;
  const auto holder = cat.add_work({.title = "holder", .tmdb_id = 5});
  const auto work = cat.add_work({.title = "local"});
  const auto before = cat.dump_all();

  // Entry 5 is held by holder, so the apply fails with a message naming holder's id and writes
  // nothing to work.
  auto r = with_tx_apply_tmdb_match(cat.db(), work, tmdb_record(5, "movie", "x"));
  ASSERT_FALSE(r);
  EXPECT_EQ(error_to_string(r.error()), "该 TMDB 作品已存在于库中（作品 #" +
                                            std::to_string(holder) +
                                            "），暂不支持自动合并；可先删除重复项再匹配");
  EXPECT_EQ(cat.dump_all(), before);
}

TEST(ApplyMatch, VanishedWorkFailsAndKeepsEverything) {
  Catalogue cat;
  const auto other = cat.add_work({.title = "other"});
  cat.add_credit(other, cat.add_person(1, "P"), "director");
  const auto before = cat.dump_all();
  auto meta = tmdb_record(5, "movie", "x");
  meta.credits = {credit(2, "Q", "director")};

  // other + 1 is an id with no row. The call fails without writing the record's credit and leaves
  // other's credit in place.
  auto r = with_tx_apply_tmdb_match(cat.db(), other + 1, meta);
  ASSERT_FALSE(r);
  EXPECT_EQ(error_to_string(r.error()),
            "作品不存在（可能已被移除）：#" + std::to_string(other + 1));
  EXPECT_EQ(cat.dump_all(), before);
}

TEST(CreateFromTmdb, MakesAConfirmedWorkWithItsCredits) {
  Catalogue cat;
  auto meta = full_record(11, "movie");
  meta.credits = {credit(1, "A", "cast", "X", 0)};
  // The work takes its title from the record, not from the typed title, and is confirmed (locked
  // 1) with the record's credits.
  const auto id = must(with_tx_create_media_from_tmdb(cat.db(), "movie", "typed title", meta));
  EXPECT_EQ(metadata_of(cat, id),
            "11|tt1375666|movie|盗梦空间|Inception|Inception|inception|2010|梦境|8.4|148|"
            "[\"科幻\"]|[\"US\",\"GB\"]|posters/27205.jpg|1");
  EXPECT_EQ(credit_names(cat, id), std::vector<std::string>{"A"});
  // The occupancy lookup by id and media type finds the new work.
  EXPECT_EQ(must(with_conn_tmdb_occupancy(cat.db(), 11, "movie")), id);
}

TEST(CreateFromTmdb, FailureLeavesNoPlaceholder) {
  Catalogue cat;
  cat.add_work({.title = "holder", .tmdb_id = 11});
  const auto before = cat.dump_all();
  // Entry 11 is held already, so creation fails. The unchanged dump shows that no half-made work
  // row remains.
  auto r = with_tx_create_media_from_tmdb(cat.db(), "movie", "t", tmdb_record(11, "movie", "t"));
  ASSERT_FALSE(r);
  EXPECT_EQ(cat.dump_all(), before);
}

TEST(Occupancy, SameIdAsMovieAndAsSeriesAreTwoEntries) {
  Catalogue cat;
  // Runs each upsert in its own transaction and unwraps the id it returns.
  auto upsert = [&](const model::TmdbMetadata& m) {
    return must(cat.db().with_tx([&](Transaction& tx) { return upsert_tmdb_item(tx, m); }));
  };
  const auto movie = upsert(tmdb_record(100, "movie", "M"));
  // The same TMDB id under "movie" and "tv" gets two separate rows.
  const auto series = upsert(tmdb_record(100, "tv", "S"));
  EXPECT_NE(movie, series);
  // The same id and type again returns the existing row.
  EXPECT_EQ(upsert(tmdb_record(100, "movie", "M2")), movie);
  EXPECT_EQ(must(with_conn_tmdb_occupancy(cat.db(), 100, "tv")), series);
  // An id that no row holds gives nullopt, not an error.
  EXPECT_EQ(must(with_conn_tmdb_occupancy(cat.db(), 101, "tv")), std::nullopt);
  // Upsert never confirms a work: metadata_locked stays 0.
  EXPECT_EQ(cat.one<std::int64_t>("SELECT metadata_locked FROM media_items WHERE id = ?1", movie),
            0);
}

TEST(Upsert, RefreshesAnUnconfirmedHolderButKeepsItsPosterWhenTheRecordHasNone) {
  Catalogue cat;
  const auto work = cat.add_work(
      {.media_type = "tv", .title = "old", .tmdb_id = 7, .poster_path = "posters/7.jpg"});
  auto meta = full_record(7, "tv");
  // With no poster in the record, upsert keeps the work's posters/7.jpg. The expected row shows
  // every other column overwritten, locked still 0, and created_at unchanged.
  meta.poster_path = std::nullopt;
  EXPECT_EQ(must(cat.db().with_tx([&](Transaction& tx) { return upsert_tmdb_item(tx, meta); })),
            work);
  EXPECT_EQ(metadata_of(cat, work),
            "7|tt1375666|tv|盗梦空间|Inception|Inception|inception|2010|梦境|8.4|148|"
            "[\"科幻\"]|[\"US\",\"GB\"]|posters/7.jpg|0");
  EXPECT_EQ(cat.one<std::string>("SELECT created_at FROM media_items"), kOldTime);
}

TEST(Upsert, ConfirmedHolderIsNotWrittenAtAll) {
  Catalogue cat;
  // Locked, so upsert returns this work's id, but the unchanged dump shows it wrote nothing.
  const auto work = cat.add_work({.title = "mine", .tmdb_id = 7, .locked = true});
  const auto before = cat.dump_all();
  EXPECT_EQ(must(cat.db().with_tx(
                [&](Transaction& tx) { return upsert_tmdb_item(tx, full_record(7, "movie")); })),
            work);
  EXPECT_EQ(cat.dump_all(), before);
}

TEST(RescrapeMatch, AppliesUnconfirmedAndKeepsCreditsWhenNoneCame) {
  Catalogue cat;
  const auto work = cat.add_work({.title = "local"});
  cat.add_credit(work, cat.add_person(1, "Kept"), "director");

  // The work is unmatched and unconfirmed, so the record is applied without locking it. The record
  // carries no credits, so "Kept" stays.
  EXPECT_EQ(must(with_tx_apply_rescrape_match(cat.db(), work, full_record(3, "movie"))),
            ApplyOrMerge::applied());
  EXPECT_EQ(cat.one<std::int64_t>("SELECT tmdb_id FROM media_items"), 3);
  EXPECT_EQ(cat.one<std::int64_t>("SELECT metadata_locked FROM media_items"), 0);
  EXPECT_EQ(credit_names(cat, work), std::vector<std::string>{"Kept"});

  // Unmatched again (the re-scrape only writes onto unmatched works), it takes fetched credits.
  cat.exec("UPDATE media_items SET tmdb_id = NULL WHERE id = ?1", work);
  auto with_credits = full_record(3, "movie");
  with_credits.credits = {credit(2, "Fresh", "writer")};
  EXPECT_EQ(must(with_tx_apply_rescrape_match(cat.db(), work, with_credits)),
            ApplyOrMerge::applied());
  EXPECT_EQ(credit_names(cat, work), std::vector<std::string>{"Fresh"});
}

TEST(RescrapeMatch, EntryHeldElsewhereMergesIntoTheHolderUnchanged) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  const auto holder = cat.add_work({.title = "holder", .tmdb_id = 3, .locked = true});
  cat.add_credit(holder, cat.add_person(1, "Holder's"), "director");
  const auto work = cat.add_work({.title = "local"});
  cat.add_file({.root = root, .work = work, .path = "a.mkv"});
  // Holder was added first, so its row is the first line of the dump; after the merge it must be
  // the only line, unchanged.
  const auto holder_row = cat.dump("media_items").substr(0, cat.dump("media_items").find('\n'));

  // Entry 3 is held by holder, so the local work is merged away: its file moves to holder and the
  // work row goes. Holder's credits stay because the record has none.
  EXPECT_EQ(must(with_tx_apply_rescrape_match(cat.db(), work, full_record(3, "movie"))),
            ApplyOrMerge::merged_into(holder));
  EXPECT_EQ(cat.dump("media_items"), holder_row + "\n");
  EXPECT_EQ(cat.one<std::int64_t>("SELECT media_item_id FROM video_files"), holder);
  EXPECT_EQ(credit_names(cat, holder), std::vector<std::string>{"Holder's"});

  // With credits, the holder's are replaced.
  const auto second = cat.add_work({.title = "local 2"});
  auto with_credits = full_record(3, "movie");
  with_credits.credits = {credit(2, "Fetched", "director")};
  // This time the record carries credits, so they replace holder's.
  EXPECT_EQ(must(with_tx_apply_rescrape_match(cat.db(), second, with_credits)),
            ApplyOrMerge::merged_into(holder));
  EXPECT_EQ(credit_names(cat, holder), std::vector<std::string>{"Fetched"});
}

TEST(RescrapeMatch, OnlyAWorkTheUserMatchedConfirmedOrRemovedMeanwhileIsLeftAlone) {
  struct Case {
    std::string what;
    WorkRow work;             // the work as it is now
    bool file_bound_by_hand;  // its second file was bound by hand
    bool removed;             // the work is gone
    bool stored;              // the match is stored (merged into the holder); else nothing changes
  };
  // Only a work still unmatched, unconfirmed and present is merged. A locked file binding does not
  // stop it, and each file keeps its binding_locked value after moving.
  const Case cases[] = {
      {"matched by hand", {.title = "mine", .tmdb_id = 5, .locked = true}, false, false, false},
      {"matched without confirmation", {.title = "other", .tmdb_id = 6}, false, false, false},
      {"confirmed while unmatched", {.title = "kept", .locked = true}, false, false, false},
      {"removed", {.title = "gone"}, false, true, false},
      // A binding says which work the file belongs to, nothing against looking the work up.
      {"a file bound by hand", {.title = "bound"}, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Catalogue cat;
    const auto root = cat.add_root("r");
    // The entry is held elsewhere, so a write would be a merge that takes the work away.
    const auto holder = cat.add_work({.title = "holder", .tmdb_id = 3});
    const auto work = cat.add_work(c.work);
    cat.add_file({.root = root, .work = work, .path = "a.mkv"});
    if (c.file_bound_by_hand) {
      cat.add_file({.root = root, .work = work, .path = "b.mkv", .locked = true});
    }
    if (c.removed) cat.exec("DELETE FROM media_items WHERE id = ?1", work);
    const std::string before = cat.dump_all();
    auto record = full_record(3, "movie");
    record.credits = {credit(2, "Fetched", "director")};

    const auto stored = must(with_tx_apply_rescrape_match(cat.db(), work, record));
    // Each left-alone case must write nothing at all, credits included.
    if (!c.stored) {
      EXPECT_EQ(stored, ApplyOrMerge::left_alone());
      EXPECT_EQ(cat.dump_all(), before);
      continue;
    }
    EXPECT_EQ(stored, ApplyOrMerge::merged_into(holder));
    // One row left: the merged work is gone and only holder remains.
    EXPECT_EQ(cat.count("media_items"), 1);
    const auto file = "SELECT media_item_id, binding_locked FROM video_files WHERE relative_path = ?1";
    EXPECT_EQ(cat.row(file, "a.mkv"), std::to_string(holder) + "|0");
    EXPECT_EQ(cat.row(file, "b.mkv"), std::to_string(holder) + "|1");
  }
}

}  // namespace
}  // namespace corvana::db
