#include "scraper/metadata_mapping.hpp"

#include <gtest/gtest.h>

#include "client_fixture.hpp"
#include "scraper/tmdb_schemas.hpp"

namespace corvana::scraper {
namespace {

using common::decode_into;

Translation translation(std::optional<std::string> language, std::optional<std::string> region,
                        std::optional<TranslationData> data) {
  return Translation{std::move(language), std::move(region), std::move(data)};
}

TranslationData titled(std::optional<std::string> title, std::optional<std::string> name = {}) {
  return TranslationData{std::move(title), std::move(name)};
}

TEST(PickEnglishTitle, PrefersTheOriginalThenUsThenGbThenAnyEnglish) {
  struct Case {
    std::string_view what;
    std::optional<Translations> translations;
    std::optional<std::string> language;
    std::optional<std::string> original;
    std::optional<std::string> expected;
  };
  const Translations us_says_other{{translation("en", "US", titled("Other"))}};
  const Case cases[] = {
      {"english original wins", us_says_other, "en", " Heat ", "Heat"},
      {"blank english original falls through", us_says_other, "en", " ", "Other"},
      {"empty US title, then GB",
       Translations{{translation("en", "US", titled("")), translation("en", "GB", titled("Heat"))}},
       "ja", "ヒート", "Heat"},
      {"US name when no title", Translations{{translation("en", "US", titled(std::nullopt, "The Name"))}},
       "ko", std::nullopt, "The Name"},
      {"only the first US counts before GB; the final pass finds the second",
       Translations{{translation("en", "US", titled(" ")), translation("en", "US", titled("Second"))}},
       "fr", std::nullopt, "Second"},
      {"US without data goes to GB",
       Translations{{translation("en", "US", std::nullopt), translation("en", "GB", titled("UK"))}},
       "fr", std::nullopt, "UK"},
      {"US first even when listed after GB",
       Translations{{translation("en", "GB", titled("UK")), translation("en", "US", titled("USA"))}},
       "fr", std::nullopt, "USA"},
      {"any English region at last",
       Translations{{translation("zh", "CN", titled("中文")), translation("en", "AU", titled("Aussie"))}},
       "zh", std::nullopt, "Aussie"},
      {"only lower-case en counts",
       Translations{{translation("EN", "US", titled("Upper")), translation("en-US", "US", titled("Tag"))}},
       "fr", std::nullopt, std::nullopt},
      {"no translations", std::nullopt, "ja", "ヒート", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pick_english_title(c.translations, c.language, c.original), c.expected) << c.what;
  }
}

TEST(JsonStringList, IsCompactEscapedAndUnfiltered) {
  EXPECT_EQ(json_string_list({}), std::nullopt);
  EXPECT_EQ(json_string_list({"Drama", "Comedy"}), R"(["Drama","Comedy"])");
  EXPECT_EQ(json_string_list({"a\"b", "c\\d", "\x01\n", "剧情", " "}),
            R"(["a\"b","c\\d","\u0001\n","剧情"," "])");
}

TEST(CountryCodesJson, KeepsTrimmedCodesInOrder) {
  const std::vector<ProductionCountry> countries = {{" US "}, {""}, {std::nullopt}, {"gb"}, {"US"}};
  EXPECT_EQ(country_codes_json(countries), R"(["US","gb","US"])");
  EXPECT_EQ(country_codes_json({{" "}, {std::nullopt}}), std::nullopt);
}

MovieDetail movie(std::string_view json) {
  MovieDetail d;
  EXPECT_EQ(decode_into(json, d), std::nullopt) << json;
  return d;
}

TvDetail tv(std::string_view json) {
  TvDetail d;
  EXPECT_EQ(decode_into(json, d), std::nullopt) << json;
  return d;
}

TEST(MetadataFromMovie, DropsEmptyAndMeaninglessValues) {
  const auto bare = metadata_from_movie(movie(R"({"id":5,"title":"  ","vote_average":0.0,"runtime":0,)"
                                              R"("imdb_id":"","overview":" "})"),
                                        " local name ");
  EXPECT_EQ(bare.title, " local name ");
  EXPECT_EQ(bare.normalized_name, " local name ");
  EXPECT_EQ(bare.vote_average, std::nullopt);
  EXPECT_EQ(bare.runtime, std::nullopt);
  EXPECT_EQ(bare.imdb_id, std::nullopt);
  EXPECT_EQ(bare.overview, std::nullopt);
  EXPECT_EQ(bare.genres, std::nullopt);
  EXPECT_EQ(bare.production_countries, std::nullopt);
  EXPECT_EQ(bare.english_title, std::nullopt);
  EXPECT_TRUE(bare.credits.empty());

  const auto full = metadata_from_movie(
      movie(R"({"id":5,"title":" Heat ","vote_average":7.3,"runtime":170,"release_date":"1995-12-15",)"
            R"("original_title":"Heat","original_language":"en","poster_path":" /p.jpg ",)"
            R"("genres":[{"name":"Drama"},{"name":"Comedy"}]})"),
      "heat");
  EXPECT_EQ(full.title, "Heat");
  EXPECT_EQ(full.vote_average, 7.3);
  EXPECT_EQ(full.runtime, 170);
  EXPECT_EQ(full.year, 1995);
  EXPECT_EQ(full.english_title, "Heat");
  EXPECT_EQ(full.genres, R"(["Drama","Comedy"])");
  EXPECT_EQ(full.remote_poster_path, "/p.jpg");
  EXPECT_EQ(full.poster_path, std::nullopt);
  EXPECT_EQ(full.media_type, "movie");
}

TEST(MetadataFromTv, TakesTheFirstEpisodeRunTimeAndTheExternalImdbId) {
  EXPECT_EQ(metadata_from_tv(tv(R"({"id":1,"episode_run_time":[45,50]})"), "x").runtime, 45);
  EXPECT_EQ(metadata_from_tv(tv(R"({"id":1,"episode_run_time":[0,45]})"), "x").runtime, std::nullopt);
  EXPECT_EQ(metadata_from_tv(tv(R"({"id":1,"episode_run_time":[]})"), "x").runtime, std::nullopt);
  EXPECT_EQ(metadata_from_tv(tv(R"({"id":1,"imdb_id":"tt1"})"), "x").imdb_id, std::nullopt);
  EXPECT_EQ(metadata_from_tv(tv(R"({"id":1,"external_ids":{"imdb_id":" tt2 "}})"), "x").imdb_id, "tt2");
  const auto named = metadata_from_tv(tv(R"({"id":1,"name":"","original_name":"N"})"), "local");
  EXPECT_EQ(named.title, "local");
  EXPECT_EQ(named.original_title, "N");
  EXPECT_EQ(named.media_type, "tv");
}

using FetchTmdbMetadata = ClientTest;

TEST_F(FetchTmdbMetadata, MapsARealisticMovie) {
  server.route("/3/movie/603", Reply::fixture("movie_603.json"));
  server.route("/3/movie/603/credits", Reply::fixture("movie_603_credits_en.json"));
  const auto result = fetch_tmdb_metadata(client(), 603, false, " 黑客帝国 ");
  ASSERT_TRUE(result.has_value()) << common::error_to_string(result.error());
  ASSERT_TRUE(result->has_value());
  const model::TmdbMetadata& m = **result;
  EXPECT_EQ(m.tmdb_id, 603);
  EXPECT_EQ(m.imdb_id, "tt0133093");
  EXPECT_EQ(m.media_type, "movie");
  EXPECT_EQ(m.title, "黑客帝国");
  EXPECT_EQ(m.original_title, "The Matrix");
  EXPECT_EQ(m.english_title, "The Matrix");
  EXPECT_EQ(m.normalized_name, " 黑客帝国 ");
  EXPECT_EQ(m.year, 1999);
  EXPECT_EQ(m.overview, "一名年轻的网络黑客发现看似正常的现实世界实际上是由名为“母体”的计算机人工智能系统控制的。");
  EXPECT_EQ(m.vote_average, 8.206);
  EXPECT_EQ(m.runtime, 136);
  EXPECT_EQ(m.genres, R"(["动作","科幻"])");
  EXPECT_EQ(m.production_countries, R"(["AU","US"])");
  EXPECT_EQ(m.remote_poster_path, "/hEpWvX6Bp79eLxY1kX5ZZJcme5U.jpg");
  EXPECT_EQ(m.poster_path, std::nullopt);
  EXPECT_EQ(m.credits.size(), 7u);  // 2 directors, 2 writers, 3 cast

  const auto detail = server.requests_to("/3/movie/603").at(0);
  EXPECT_EQ(detail.query, (testing::Pairs{{"language", "zh-CN"}, {"api_key", kTestApiKey},
                                          {"append_to_response", "credits,translations"}}));
}

TEST_F(FetchTmdbMetadata, MapsARealisticSeries) {
  server.route("/3/tv/1399", Reply::fixture("tv_1399.json"));
  const auto result = fetch_tmdb_metadata(client(), 1399, true, "long night");
  ASSERT_TRUE(result.has_value()) << common::error_to_string(result.error());
  const model::TmdbMetadata& m = **result;
  EXPECT_EQ(m.media_type, "tv");
  EXPECT_EQ(m.title, "长夜王座");
  EXPECT_EQ(m.imdb_id, "tt0944947");
  EXPECT_EQ(m.english_title, "Throne of the Long Night");
  EXPECT_EQ(m.runtime, 60);
  EXPECT_EQ(m.year, 2011);
  EXPECT_EQ(m.genres, R"(["Sci-Fi & Fantasy","剧情"])");
  EXPECT_EQ(m.production_countries, R"(["GB","US"])");
  EXPECT_EQ(server.requests_to("/3/tv/1399").at(0).query_value("append_to_response"),
            "external_ids,translations,credits");
  // The English names come from the series' own credits path; it is unknown here (404).
  ASSERT_EQ(server.requests_to("/3/tv/1399/credits").size(), 1u);
  for (const auto& credit : m.credits) EXPECT_EQ(credit.original_name, std::nullopt);
}

TEST_F(FetchTmdbMetadata, NotFoundIsNothingAndAWorkWithoutCreditsAsksNoMore) {
  const auto missing = fetch_tmdb_metadata(client(), 42, false, "x");
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());

  server.route("/3/movie/7", Reply::json(R"({"id":7,"title":"Seven","credits":{"cast":[],"crew":[]}})"));
  const auto lonely = fetch_tmdb_metadata(client(), 7, false, "x");
  ASSERT_TRUE(lonely.has_value());
  EXPECT_TRUE((*lonely)->credits.empty());
  EXPECT_TRUE(server.requests_to("/3/movie/7/credits").empty());
}

}  // namespace
}  // namespace corvana::scraper
