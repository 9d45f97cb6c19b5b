/*
 * Tests the media_items helpers: inserting placeholder works, finding a work by name and year,
 * reading the normalized name, toggling metadata_locked, ensure_episode, and reading play state
 * and user data. Writes run inside with_tx and reads inside with_conn on a fresh Catalogue per
 * test. Missing rows come back as nullopt or false, except where a write targets a missing work,
 * which fails.
 */
#include "db/media_items.hpp"

#include <gtest/gtest.h>

#include "db/support/fixture.hpp"

namespace corvana::db {
namespace {

using common::error_to_string;
using corvana::testing::Catalogue;
using corvana::testing::kOldTime;
using corvana::testing::must;

// Two identical inserts produce two rows, so placeholders are never deduplicated.
TEST(Placeholder, EveryInsertIsANewUnmatchedUnconfirmedWork) {
  Catalogue cat;
  auto insert = [&] {
    return must(cat.db().with_tx(
        [](Transaction& tx) { return insert_placeholder_item(tx, "tv", "名字", "名字", 2010); }));
  };
  const auto first = insert();
  const auto second = insert();
  EXPECT_NE(first, second);
  // No placeholder keeps the fixture's old timestamp; both times are set at insert, and they are
  // equal.
  EXPECT_EQ(cat.dump("media_items").find(std::string(kOldTime)), std::string::npos);
  EXPECT_EQ(cat.one<std::int64_t>(
                "SELECT COUNT(*) FROM media_items WHERE tmdb_id IS NULL AND metadata_locked = 0 "
                "AND media_type = 'tv' AND year = 2010 AND created_at = updated_at"),
            2);
}

// The name must match exactly, including case and trailing spaces. A given year must match too,
// while an absent year matches only works whose year is NULL. Among equal works the older one
// wins.
TEST(FindByNameYear, MatchesNameExactlyAndYearOnlyWithYear) {
  Catalogue cat;
  const auto with_year = cat.add_work({.title = "Heat", .year = 2010});
  const auto without_year = cat.add_work({.title = "Heat"});
  const auto newer_duplicate =
      cat.add_work({.title = "Heat", .year = 2010, .tmdb_id = 3, .locked = true});
  (void)newer_duplicate;
  const auto matched =
      cat.add_work({.title = "Matched", .year = 1999, .tmdb_id = 9, .locked = true});

  const struct {
    const char* name;
    std::optional<int> year;
    std::optional<std::int64_t> found;
  } cases[] = {
      {"Heat", 2010, with_year},  // the older of two equal works
      {"Heat", std::nullopt, without_year},
      {"Heat", 2011, std::nullopt},
      {"heat", 2010, std::nullopt},  // case matters
      {"Heat ", 2010, std::nullopt},
      {"Matched", 1999, matched},  // matched and confirmed works are candidates too
      {"Matched", std::nullopt, std::nullopt},
      {"Nothing", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto found = must(cat.db().with_conn(
        [&](Connection& conn) { return find_item_by_name_year(conn, c.name, c.year); }));
    // An absent year prints as 0 in the failure message.
    EXPECT_EQ(found, c.found) << c.name << " " << c.year.value_or(0);
  }
}

// The stored normalized_name is returned, not the title. An unknown id gives nullopt rather than
// an error.
TEST(NormalizedName, AnswersTheStoredNameOrNone) {
  Catalogue cat;
  const auto id = cat.add_work({.title = "Shown", .normalized_name = "local"});
  EXPECT_EQ(must(with_conn_normalized_name(cat.db(), id)), "local");
  EXPECT_EQ(must(with_conn_normalized_name(cat.db(), id + 1)), std::nullopt);
}

// Setting or clearing the flag also refreshes updated_at. A missing work fails and leaves the
// table unchanged.
TEST(Confirmation, SetsAndClearsTheFlagAndRefusesAMissingWork) {
  Catalogue cat;
  const auto id = cat.add_work({});
  auto set = [&](std::int64_t which, bool locked) {
    return cat.db().with_tx(
        [&](Transaction& tx) { return set_metadata_locked(tx, which, locked); });
  };
  ASSERT_TRUE(set(id, true));
  EXPECT_EQ(cat.one<std::int64_t>("SELECT metadata_locked FROM media_items"), 1);
  EXPECT_GT(cat.one<std::string>("SELECT updated_at FROM media_items"), kOldTime);
  ASSERT_TRUE(set(id, false));
  EXPECT_EQ(cat.one<std::int64_t>("SELECT metadata_locked FROM media_items"), 0);

  const auto before = cat.dump("media_items");
  auto missing = set(id + 1, true);
  ASSERT_FALSE(missing);
  EXPECT_EQ(error_to_string(missing.error()),
            "作品不存在（可能已被移除）：#" + std::to_string(id + 1));
  EXPECT_EQ(cat.dump("media_items"), before);
}

// Each (season, episode) pair is created once and later calls return the same id. Pairs (0,1),
// (1,1) and (1,2) give 2 seasons and 3 episodes.
TEST(EnsureEpisode, CreatesOnceAndReusesAfterwards) {
  Catalogue cat;
  const auto work = cat.add_work({.media_type = "tv"});
  auto ensure = [&](std::uint32_t season, std::uint32_t episode) {
    return must(cat.db().with_tx(
        [&](Transaction& tx) { return ensure_episode(tx, work, season, episode); }));
  };
  const auto specials = ensure(0, 1);
  EXPECT_EQ(ensure(0, 1), specials);
  const auto s1e1 = ensure(1, 1);
  const auto s1e2 = ensure(1, 2);
  EXPECT_NE(s1e1, specials);
  EXPECT_NE(s1e1, s1e2);
  EXPECT_EQ(ensure(1, 2), s1e2);
  EXPECT_EQ(cat.count("seasons"), 2);
  EXPECT_EQ(cat.count("episodes"), 3);
  EXPECT_EQ(cat.one<std::int64_t>(
                "SELECT s.season_number FROM episodes e JOIN seasons s ON e.season_id = s.id "
                "WHERE e.id = ?1",
                specials),
            0);
}

// The work's existence is not checked up front; the failure comes from the foreign key on the
// season insert.
TEST(EnsureEpisode, MissingWorkFailsOnTheForeignKey) {
  Catalogue cat;
  auto r = cat.db().with_tx([](Transaction& tx) { return ensure_episode(tx, 77, 1, 1); });
  ASSERT_FALSE(r);
  EXPECT_EQ(error_to_string(r.error()), "插入季失败: FOREIGN KEY constraint failed");
}

// A null episode reads only the work's own row, the one whose episode is NULL. An episode id reads
// only that episode's row, and an unknown episode gives nothing.
TEST(PlayStateRead, NoEpisodeMeansTheWorksOwnRowOnly) {
  Catalogue cat;
  const auto work = cat.add_work({});
  const auto episode = cat.add_episode(work, 1, 1);
  const auto work_row = cat.add_play_state(work, std::nullopt, 1, 2, 3, "2024-01-01T00:00:00Z");
  const auto episode_row = cat.add_play_state(work, episode, 0, 5, 0, std::nullopt);
  auto read = [&](std::optional<std::int64_t> ep) {
    return must(cat.db().with_conn([&](Connection& c) { return get_play_state(c, work, ep); }));
  };

  const auto own = read(std::nullopt);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->id, work_row);
  EXPECT_EQ(own->resume_position_ms, 3);
  EXPECT_EQ(own->last_played_at, "2024-01-01T00:00:00Z");
  const auto of_episode = read(episode);
  ASSERT_TRUE(of_episode);
  EXPECT_EQ(of_episode->id, episode_row);
  EXPECT_EQ(of_episode->play_count, 5);
  EXPECT_EQ(of_episode->last_played_at, std::nullopt);
  EXPECT_FALSE(read(episode + 1));

  cat.exec("DELETE FROM play_state WHERE id = ?1", work_row);
  EXPECT_FALSE(read(std::nullopt));  // never an episode's row
}

// No row gives nullopt. Once a row exists, its columns come back as stored.
TEST(UserDataRead, AnswersTheRowOrNone) {
  Catalogue cat;
  const auto work = cat.add_work({});
  auto read = [&](std::int64_t id) {
    return must(cat.db().with_conn([&](Connection& c) { return get_user_data(c, id); }));
  };
  EXPECT_FALSE(read(work));
  cat.add_user_data(work, 1, 8.5, std::nullopt);
  const auto data = read(work);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->is_favorite, 1);
  EXPECT_EQ(data->user_rating, 8.5);
  EXPECT_EQ(data->added_at, std::nullopt);
}

}  // namespace
}  // namespace corvana::db
