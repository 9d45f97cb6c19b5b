/*
 * Tests with_conn_media_detail, which assembles one work's record. The record holds the work's own
 * versions (active files with no episode), its seasons, and each episode with its versions and
 * play state. Renaming a table before the call shows which statements are never run: none after an
 * unknown work, and no episode reads for a film. Corruption cases show that each statement has its
 * own failure message and that one bad row fails the whole record. The JSON test fixes every key
 * name and value form.
 */
#include <gtest/gtest.h>

#include "db/media_query.hpp"
#include "db/support/fixture.hpp"

namespace corvana::db {
namespace {

using corvana::testing::Catalogue;
using corvana::testing::must;

// Unwraps the query result, so a database error aborts the test; nullopt means the work was not
// found.
std::optional<MediaDetail> detail(Catalogue& cat, std::int64_t id) {
  return must(with_conn_media_detail(cat.db(), id));
}


// With video_files renamed, any query on it would fail. Getting nullopt rather than an error shows
// the lookup stops once no work row is found.
TEST(MediaDetail, UnknownWorkIsNothingAndReadsNoFurther) {
  Catalogue cat;
  cat.exec("ALTER TABLE video_files RENAME TO video_files_gone");
  EXPECT_EQ(detail(cat, 42), std::nullopt);
}

// A film's versions are its active files, ordered by quality_rank with the highest first and
// unranked files last.
TEST(MediaDetail, FilmVersionsBestFirstWithoutEpisodeStatements) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  const auto film = cat.add_work({.title = "film"});
  cat.add_file({.root = root, .work = film, .path = "B.mkv", .name = "B.mkv"});
  cat.add_file({.root = root, .work = film, .path = "hd", .name = "hd", .rank = 1080});
  cat.add_file({.root = root, .work = film, .path = "a.mkv", .name = "a.mkv"});
  cat.add_file({.root = root, .work = film, .path = "uhd", .name = "uhd", .rank = 2160});
  // This file is missing, so it is left out despite having the highest rank.
  cat.add_file({.root = root, .work = film, .path = "gone", .status = "missing", .rank = 4320});
  // A film never reads episodes: their table may be anything.
  cat.exec("ALTER TABLE episodes RENAME TO episodes_gone");

  const auto d = detail(cat, film);
  ASSERT_TRUE(d);
  std::vector<std::string> order;
  for (const auto& v : d->versions) order.push_back(v.relative_path);
  // a.mkv comes before B.mkv even though B was inserted first and sorts first bytewise. The
  // tie-break among unranked files therefore ignores ASCII case.
  EXPECT_EQ(order, (std::vector<std::string>{"uhd", "hd", "a.mkv", "B.mkv"}));
  EXPECT_TRUE(d->seasons.empty());
  EXPECT_FALSE(d->is_episodic);
}

// Episodes are inserted out of order, and season 5 is added with no episodes. This shows that both
// are ordered by number and that empty seasons are still listed.
TEST(MediaDetail, SeriesEpisodesInOrderWithTheirOwnVersionsAndPlayState) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  const auto show = cat.add_work({.media_type = "tv", .title = "show"});
  const auto s1e2 = cat.add_episode(show, 1, 2);
  const auto s1e1 = cat.add_episode(show, 1, 1);
  const auto s0e1 = cat.add_episode(show, 0, 1);
  cat.exec("INSERT INTO seasons (media_item_id, season_number) VALUES (?1, 5)", show);
  const auto a = cat.add_file({.root = root, .work = show, .path = "a", .episode = s1e1,
                               .name = "a.mkv"});
  const auto b = cat.add_file({.root = root, .work = show, .path = "b", .episode = s1e1,
                               .name = "B.mkv"});
  const auto hd = cat.add_file({.root = root, .work = show, .path = "hd", .episode = s1e1,
                                .rank = 1080});
  const auto uhd = cat.add_file({.root = root, .work = show, .path = "uhd", .episode = s1e1,
                                 .rank = 2160});
  cat.add_file({.root = root, .work = show, .path = "old", .episode = s1e2, .status = "replaced"});
  const auto special = cat.add_file({.root = root, .work = show, .path = "sp", .episode = s0e1});
  cat.add_play_state(show, s1e2, 1, 1, 1234, std::nullopt);

  const auto d = detail(cat, show);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->versions.empty());  // every file is under its episode
  EXPECT_TRUE(d->is_episodic);
  ASSERT_EQ(d->seasons.size(), 3u);
  EXPECT_EQ(d->seasons[0].season_number, 0);
  EXPECT_EQ(d->seasons[1].season_number, 1);
  // Season 5 has no episodes but is still returned, after seasons 0 and 1.
  EXPECT_EQ(d->seasons[2].season_number, 5);
  EXPECT_TRUE(d->seasons[2].episodes.empty());

  ASSERT_EQ(d->seasons[0].episodes.size(), 1u);
  ASSERT_EQ(d->seasons[0].episodes[0].versions.size(), 1u);
  EXPECT_EQ(d->seasons[0].episodes[0].versions[0].video_file_id, special);

  const auto& eps = d->seasons[1].episodes;
  ASSERT_EQ(eps.size(), 2u);
  EXPECT_EQ(eps[0].id, s1e1);
  // s1e1 has no play_state row, so watched is false and the resume position is 0.
  EXPECT_FALSE(eps[0].watched);
  EXPECT_EQ(eps[0].resume_position_ms, 0);
  std::vector<std::int64_t> order;
  for (const auto& v : eps[0].versions) order.push_back(v.video_file_id);
  // Versions within an episode use a film's order: rank descending, then the unranked a before B.
  EXPECT_EQ(order, (std::vector<std::int64_t>{uhd, hd, a, b}));
  EXPECT_EQ(eps[1].id, s1e2);
  // Watched and the resume position come from the play_state row keyed to s1e2.
  EXPECT_TRUE(eps[1].watched);
  EXPECT_EQ(eps[1].resume_position_ms, 1234);
  EXPECT_TRUE(eps[1].versions.empty());  // its only file was replaced
}

// Seasons alone do not make a work episodic; at least one episode is needed.
TEST(MediaDetail, SeasonsWithoutEpisodesAreNotEpisodic) {
  Catalogue cat;
  const auto w = cat.add_work({.media_type = "tv"});
  cat.exec("INSERT INTO seasons (media_item_id, season_number) VALUES (?1, 1), (?1, 2)", w);
  const auto d = detail(cat, w);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->seasons.size(), 2u);
  EXPECT_FALSE(d->is_episodic);
}

// Every key is written, with null for absent values. Genres and production countries stay the
// stored JSON text, written as strings rather than nested arrays, and lock flags are booleans.
TEST(MediaDetail, JsonWithEveryKeyStoredJsonAsTextAndFlagsAsBooleans) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  const auto w = cat.add_work({.media_type = "tv", .title = "剧", .year = 2020, .tmdb_id = 9,
                               .locked = true, .countries = R"(["CN"])"});
  cat.exec("UPDATE media_items SET vote_average = 7.5, genres = '[\"剧情\"]', runtime = 45 "
           "WHERE id = ?1",
           w);
  const auto e = cat.add_episode(w, 1, 1);
  const auto ef = cat.add_file({.root = root, .work = w, .path = "e.mkv", .episode = e,
                                .rank = 1080, .locked = true});
  // own has no episode, so it appears among the work's versions with the full key set. ef appears
  // only under its episode, with a shorter key set.
  const auto own = cat.add_file({.root = root, .work = w, .path = "own.mkv", .name = "own.mkv",
                                 .size = 10});
  cat.exec("UPDATE video_files SET audio_tracks = '[]', quality_label = '1080p', "
           "container = 'mkv' WHERE id IN (?1, ?2)",
           ef, own);
  const auto season = cat.one<std::int64_t>("SELECT id FROM seasons");

  const auto id = [](std::int64_t v) { return std::to_string(v); };
  EXPECT_EQ(
      common::to_json_text(*detail(cat, w)),
      "{\"id\":" + id(w) +
          ",\"tmdbId\":9,\"title\":\"剧\",\"originalTitle\":null,\"englishTitle\":null,"
          "\"year\":2020,\"mediaType\":\"tv\",\"isEpisodic\":true,\"overview\":null,"
          "\"posterPath\":null,\"voteAverage\":7.5,\"runtime\":45,\"genres\":\"[\\\"剧情\\\"]\","
          "\"productionCountries\":\"[\\\"CN\\\"]\",\"metadataLocked\":true,"
          "\"versions\":[{\"id\":" +
          id(own) +
          ",\"relativePath\":\"own.mkv\",\"fileName\":\"own.mkv\",\"fileSize\":10,"
          "\"container\":\"mkv\",\"durationMs\":null,\"width\":null,\"height\":null,"
          "\"qualityLabel\":\"1080p\",\"qualityRank\":null,\"videoCodec\":null,\"hdrFormat\":null,"
          "\"bitrate\":null,\"audioTracks\":\"[]\",\"subtitleTracks\":null,"
          "\"bindingLocked\":false}],"
          "\"seasons\":[{\"id\":" +
          id(season) +
          ",\"seasonNumber\":1,\"airDate\":null,\"overview\":null,\"posterPath\":null,"
          "\"episodes\":[{\"id\":" +
          id(e) +
          ",\"episodeNumber\":1,\"title\":null,\"overview\":null,\"airDate\":null,"
          "\"runtime\":null,\"stillPath\":null,\"watched\":false,\"resumePositionMs\":0,"
          "\"versions\":[{\"videoFileId\":" +
          id(ef) +
          ",\"qualityLabel\":\"1080p\",\"qualityRank\":1080,\"hdrFormat\":null,"
          "\"container\":\"mkv\",\"bindingLocked\":true}]}]}]}");
}

// Each case gets a fresh catalogue and corrupts one table so that exactly one statement fails. The
// message names that statement, and no partial record is returned.
TEST(MediaDetail, AnUnreadableRowFailsTheWholeRecordWithItsStatement) {
  const struct {
    const char* corrupt;
    const char* message;
  } cases[] = {
      {"UPDATE media_items SET title = X'00'", "查询作品详情失败"},
      {"UPDATE video_files SET quality_rank = 'x' WHERE episode_id IS NULL", "查询作品版本列表失败"},
      {"UPDATE seasons SET air_date = X'00'", "查询季列表失败"},
      {"UPDATE episodes SET title = X'00'", "查询集列表失败"},
      {"UPDATE video_files SET quality_label = X'00' WHERE episode_id IS NOT NULL",
       "读取逐集版本失败"},
  };
  for (const auto& c : cases) {
    Catalogue cat;
    const auto root = cat.add_root("r");
    const auto w = cat.add_work({.media_type = "tv"});
    const auto e = cat.add_episode(w, 1, 1);
    cat.add_file({.root = root, .work = w, .path = "own"});
    cat.add_file({.root = root, .work = w, .path = "ep", .episode = e});
    // X'00' stores a blob where text is read; 'x' stores text where an integer rank is read.
    cat.exec(c.corrupt);
    const auto r = with_conn_media_detail(cat.db(), w);
    ASSERT_FALSE(r) << c.corrupt;
    EXPECT_EQ(r.error().message(), c.message);
  }
}

}  // namespace
}  // namespace corvana::db
