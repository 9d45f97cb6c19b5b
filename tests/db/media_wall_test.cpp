/*
 * Tests the media wall. The wall turns each work into a card with active-file counts, best rank
 * and watched state. It also covers ordering by each sort key and direction, each filter on its
 * own and combined, the JSON card, all-or-nothing output, the visitor stopping on its own error,
 * sort-name parsing, and the media-type and country facets. The titles helper reduces a wall to a
 * comma-joined string so orders and filter results compare in one line.
 */
#include <gtest/gtest.h>

#include "db/media_query.hpp"
#include "db/support/fixture.hpp"

namespace corvana::db {
namespace {

using common::error_to_string;
using corvana::testing::Catalogue;
using corvana::testing::must;

// Unwraps the list, so a database error aborts the test.
std::vector<MediaWallItem> wall(Catalogue& cat, const MediaQuery& query) {
  return must(cat.db().with_conn([&](Connection& c) { return media_wall(c, query); }));
}

// The titles of the wall, in order.
std::string titles(Catalogue& cat, const MediaQuery& query) {
  std::string out;
  for (const auto& card : wall(cat, query)) {
    // A comma goes only between titles, so an empty wall gives an empty string.
    if (!out.empty()) out += ',';
    out += card.title;
  }
  return out;
}

TEST(MediaWall, EmptyCatalogue) {
  Catalogue cat;
  EXPECT_TRUE(wall(cat, {}).empty());
  // The JSON form of an empty wall is an empty array, not an error or null.
  EXPECT_EQ(must(with_conn_media_wall(cat.db(), {})), "[]");
  EXPECT_TRUE(must(with_conn_media_types(cat.db())).empty());
  EXPECT_TRUE(must(with_conn_countries(cat.db())).empty());
}

// The default order is title ascending, which gives bare, gone, seasons only, show.
TEST(MediaWall, CountsOnlyActiveFilesEpisodeFilesIncluded) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  const auto bare = cat.add_work({.title = "bare"});
  const auto gone = cat.add_work({.title = "gone"});
  cat.add_file({.root = root, .work = gone, .path = "g1", .status = "missing", .rank = 2160});
  cat.add_file({.root = root, .work = gone, .path = "g2", .status = "replaced", .rank = 2160});
  const auto show = cat.add_work({.media_type = "tv", .title = "show"});
  const auto e1 = cat.add_episode(show, 1, 1);
  cat.add_file({.root = root, .work = show, .path = "s1", .episode = e1, .rank = 720});
  cat.add_file({.root = root, .work = show, .path = "s2", .episode = e1, .rank = 1080});
  cat.add_file({.root = root, .work = show, .path = "s3", .episode = e1});
  const auto seasons_only = cat.add_work({.media_type = "tv", .title = "seasons only"});
  cat.exec("INSERT INTO seasons (media_item_id, season_number) VALUES (?1, 1)", seasons_only);
  cat.add_play_state(show, e1, 1, 1, 0, std::nullopt);
  cat.add_play_state(bare, std::nullopt, 0, 3, 10, std::nullopt);

  const auto cards = wall(cat, {});
  ASSERT_EQ(cards.size(), 4u);
  const auto& [b, g, so, s] = std::tie(cards[0], cards[1], cards[2], cards[3]);
  EXPECT_EQ(b.id, bare);
  EXPECT_EQ(b.version_count, 0);
  EXPECT_EQ(b.max_quality_rank, std::nullopt);
  EXPECT_FALSE(b.watched);
  // gone's only files are missing or replaced, so it has no versions and no rank, despite their
  // 2160.
  EXPECT_EQ(g.version_count, 0);
  EXPECT_EQ(g.max_quality_rank, std::nullopt);
  // A season with no episodes does not make the work episodic.
  EXPECT_FALSE(so.is_episodic);
  // All three active files count, even though they are bound to an episode. The best rank is 1080
  // because s3 has none.
  EXPECT_EQ(s.version_count, 3);
  EXPECT_EQ(s.max_quality_rank, 1080);
  EXPECT_TRUE(s.is_episodic);
  // The episode's play state marks the work watched. bare's own row, played 3 times but with
  // watched 0, does not.
  EXPECT_TRUE(s.watched);
}

TEST(MediaWall, NullSortValuesComeLastInBothDirectionsThenTitleAscending) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  auto work = [&](const char* title, std::optional<int> year, std::optional<std::int64_t> rank,
                  const char* created) {
    const auto w = cat.add_work({.title = title, .year = year, .created_at = created});
    if (rank) cat.add_file({.root = root, .work = w, .path = title, .rank = rank});
    return w;
  };
  // Example for year ascending: D 1990, then A and b tied at 2000 ordered by title, then c with no
  // year. Descending gives A, b, D, c, because the tie stays title-ascending and null stays last.
  work("b", 2000, 1080, "2024-01-02T00:00:00Z");
  work("A", 2000, std::nullopt, "2024-01-03T00:00:00Z");
  work("c", std::nullopt, 2160, "2024-01-01T00:00:00Z");
  work("D", 1990, 720, "2024-01-04T00:00:00Z");

  const struct {
    MediaSort sort;
    SortOrder order;
    const char* expected;
  } cases[] = {
      {MediaSort::kTitle, SortOrder::kAsc, "A,b,c,D"},
      {MediaSort::kTitle, SortOrder::kDesc, "D,c,b,A"},
      {MediaSort::kYear, SortOrder::kAsc, "D,A,b,c"},
      {MediaSort::kYear, SortOrder::kDesc, "A,b,D,c"},
      {MediaSort::kQuality, SortOrder::kAsc, "D,b,c,A"},
      {MediaSort::kQuality, SortOrder::kDesc, "c,b,D,A"},
      {MediaSort::kAddedAt, SortOrder::kAsc, "c,b,A,D"},
      {MediaSort::kAddedAt, SortOrder::kDesc, "D,A,b,c"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(titles(cat, {.sort = c.sort, .order = c.order}), c.expected)
        << static_cast<int>(c.sort) << " " << static_cast<int>(c.order);
  }
}

// Search behaves like an unescaped LIKE over title, original title and English title: _ and % act
// as wildcards and only ASCII case folds. The media type must match exactly. Unmatched means no
// tmdb_id. Country matches a whole code regardless of case, so U does not match US. All given
// filters must hold together.
TEST(MediaWall, FiltersEachLetEverythingThroughWhenAbsent) {
  Catalogue cat;
  cat.add_work({.title = "ABC", .tmdb_id = 1, .countries = R"(["US","GB"])"});
  cat.add_work({.title = "天气之子", .english_title = "Weathering"});
  cat.add_work({.media_type = "tv", .title = "x", .original_title = "Orig abc",
                .countries = R"(["CN"])"});
  cat.add_work({.title = "100% pure"});

  const struct {
    const char* what;
    MediaQuery query;
    const char* expected;
  } cases[] = {
      {"no filter", {}, "100% pure,ABC,x,天气之子"},
      {"empty search lists all", {.search = ""}, "100% pure,ABC,x,天气之子"},
      {"_ is a wildcard", {.search = "_"}, "100% pure,ABC,x,天气之子"},
      {"% is a wildcard", {.search = "0%p"}, "100% pure"},
      {"ASCII case folds", {.search = "abc"}, "ABC,x"},
      {"Chinese only exactly", {.search = "天气"}, "天气之子"},
      {"English title", {.search = "weather"}, "天气之子"},
      {"media type", {.media_type = "tv"}, "x"},
      {"media type exactly", {.media_type = "TV"}, ""},
      {"unmatched", {.unmatched = true}, "100% pure,x,天气之子"},
      {"matched", {.unmatched = false}, "ABC"},
      {"country code without case", {.country = "us"}, "ABC"},
      {"country quoted whole", {.country = "U"}, ""},
      {"filters together", {.search = "a", .unmatched = true, .country = "CN"}, "x"},
  };
  // The combined case keeps only x: 天气之子 contains "a" via Weathering and is unmatched but lacks
  // CN, and ABC is matched.
  for (const auto& c : cases) EXPECT_EQ(titles(cat, c.query), c.expected) << c.what;
}

TEST(MediaWall, JsonCardWithEveryKeyAndCountriesAsText) {
  Catalogue cat;
  const auto w = cat.add_work({.title = "ABC",
                               .year = 1999,
                               .tmdb_id = 4,
                               .poster_path = "posters/4.jpg",
                               .countries = R"(["US","GB"])",
                               .created_at = "2024-01-02T03:04:05Z"});
  const auto bare = cat.add_work({.title = "bare"});
  // Every key is present, with null for absent values. productionCountries stays the stored JSON
  // text as a string. A work without tmdb_id is unmatched, and the default media type is movie.
  EXPECT_EQ(must(with_conn_media_wall(cat.db(), {})),
            "[{\"id\":" + std::to_string(w) +
                ",\"title\":\"ABC\",\"originalTitle\":null,\"englishTitle\":null,\"year\":1999,"
                "\"mediaType\":\"movie\",\"isEpisodic\":false,\"posterPath\":\"posters/4.jpg\","
                "\"versionCount\":0,\"maxQualityRank\":null,\"watched\":false,\"unmatched\":false,"
                "\"addedAt\":\"2024-01-02T03:04:05Z\","
                "\"productionCountries\":\"[\\\"US\\\",\\\"GB\\\"]\"},"
                "{\"id\":" +
                std::to_string(bare) +
                ",\"title\":\"bare\",\"originalTitle\":null,\"englishTitle\":null,\"year\":null,"
                "\"mediaType\":\"movie\",\"isEpisodic\":false,\"posterPath\":null,"
                "\"versionCount\":0,\"maxQualityRank\":null,\"watched\":false,\"unmatched\":true,"
                "\"addedAt\":\"2000-01-01T00:00:00Z\",\"productionCountries\":null}]");
}

// One bad row makes the listing fail before anything reaches the writer.
TEST(MediaWall, AListIsWholeOrAnError) {
  Catalogue cat;
  cat.add_work({.title = "a"});
  const auto bad = cat.add_work({.title = "b"});
  cat.add_work({.title = "c"});
  cat.exec("UPDATE media_items SET title = X'62' WHERE id = ?1", bad);  // not text

  common::JsonWriter out;
  const auto r = cat.db().with_conn(
      [&](Connection& c) { return write_media_wall_json(c, MediaQuery{.sort = MediaSort::kYear}, out); });
  // The error is reported even though the bad row sorts between two good ones.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "查询电影墙列表失败");
  // Nothing was written, so the caller never sees a partial array.
  EXPECT_EQ(out.str(), "");

  // A visitor's own error ends the walk unchanged.
  cat.exec("UPDATE media_items SET title = 'b' WHERE id = ?1", bad);
  int seen = 0;
  const auto stopped = cat.db().with_conn([&](Connection& c) {
    // A visitor's error at the second card stops the walk. That exact error is returned, and the
    // third card is never visited.
    return visit_media_wall(c, {}, [&](const MediaWallItem&) -> Status {
      if (++seen == 2) return common::fail("写入失败");
      return {};
    });
  });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(error_to_string(stopped.error()), "写入失败");
  EXPECT_EQ(seen, 2);
}

// Names match exactly: camelCase addedAt only and lowercase orders only; anything else gives
// nullopt.
TEST(MediaWall, SortAndOrderNames) {
  EXPECT_EQ(media_sort_from_name("title"), MediaSort::kTitle);
  EXPECT_EQ(media_sort_from_name("year"), MediaSort::kYear);
  EXPECT_EQ(media_sort_from_name("quality"), MediaSort::kQuality);
  EXPECT_EQ(media_sort_from_name("addedAt"), MediaSort::kAddedAt);
  EXPECT_EQ(media_sort_from_name("added_at"), std::nullopt);
  EXPECT_EQ(sort_order_from_name("asc"), SortOrder::kAsc);
  EXPECT_EQ(sort_order_from_name("desc"), SortOrder::kDesc);
  EXPECT_EQ(sort_order_from_name("DESC"), std::nullopt);
}

// Media types are distinct and sorted. Countries are counted per array element, so the duplicate
// US within one work gives 2. They are ordered by count descending, then code ascending. An empty
// array or a NULL adds nothing.
TEST(Facets, MediaTypesAndCountriesOverEveryWork) {
  Catalogue cat;
  cat.add_work({.media_type = "tv", .countries = R"(["US","GB","US"])"});
  cat.add_work({.countries = R"(["CN"])"});
  cat.add_work({.countries = R"(["GB"])"});
  cat.add_work({.countries = "[]"});
  cat.add_work({});
  EXPECT_EQ(must(with_conn_media_types(cat.db())), (std::vector<std::string>{"movie", "tv"}));
  EXPECT_EQ(must(with_conn_countries(cat.db())),
            (std::vector<CountryCount>{{"GB", 2}, {"US", 2}, {"CN", 1}}));
  EXPECT_EQ(common::to_json_text(CountryCount{"US", 2}), R"({"code":"US","count":2})");
}

// Each malformed countries value fails the countries facet. The wall still lists both works, so it
// never parses that column.
TEST(Facets, AWorkWithUnreadableCountriesFailsTheListButNotTheWall) {
  for (const char* stored : {"not json", "[1]", "[null]"}) {
    Catalogue cat;
    cat.add_work({.title = "fine", .countries = R"(["US"])"});
    cat.add_work({.title = "broken", .countries = stored});
    const auto r = with_conn_countries(cat.db());
    ASSERT_FALSE(r) << stored;
    EXPECT_EQ(r.error().message(), "查询产地列表失败") << stored;
    EXPECT_EQ(titles(cat, {}), "broken,fine");
  }
  Catalogue cat;
  cat.add_work({.countries = R"([["US"]])"});  // a nested value yields its JSON text
  EXPECT_EQ(must(with_conn_countries(cat.db())),
            (std::vector<CountryCount>{{R"(["US"])", 1}}));
}

}  // namespace
}  // namespace corvana::db
