#include "scraper/best_match.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "client_fixture.hpp"

namespace corvana::scraper {
namespace {

SearchHit titled(std::int64_t id, std::optional<std::string> title, std::optional<std::string> date,
                 double popularity = 0.0) {
  SearchHit h;
  h.id = id;
  h.title = std::move(title);
  h.release_date = std::move(date);
  h.popularity = popularity;
  return h;
}

TEST(WordSet, SplitsAtEveryNonLetterOrDigitAfterFullLowerCasing) {
  EXPECT_EQ(word_set("spider-man"), word_set("Spider Man"));
  EXPECT_EQ(word_set("Spider-Man: No Way Home (2021)"),
            (WordSet{"spider", "man", "no", "way", "home", "2021"}));
  EXPECT_EQ(word_set("流浪地球"), WordSet{"流浪地球"});  // a run of Han is one word
  EXPECT_EQ(word_set("流浪地球2"), WordSet{"流浪地球2"});  // digits touching letters too
  EXPECT_EQ(word_set("ΟΔΟΣ"), word_set("οδος"));          // final sigma by context
  EXPECT_EQ(word_set("Ⅻ ½"), (WordSet{"ⅻ", "½"}));         // Nl and No count as digits
  EXPECT_TRUE(word_set(" -:- ").empty());
}

TEST(Jaccard, SharesOverDistinctWords) {
  EXPECT_EQ(jaccard({}, {"a"}), 0.0);
  EXPECT_EQ(jaccard({"a"}, {}), 0.0);
  EXPECT_DOUBLE_EQ(jaccard({"the", "matrix"}, {"matrix"}), 0.5);
  EXPECT_DOUBLE_EQ(jaccard({"a", "b"}, {"b", "c"}), 1.0 / 3.0);
}

TEST(TitleSimilarity, TakesTheBetterOfTitleAndOriginalTitle) {
  EXPECT_DOUBLE_EQ(title_similarity("The Matrix", titled(1, "Matrix", {})), 0.5);
  SearchHit h = titled(1, "黑客帝国", {});
  h.original_title = "The Matrix";
  EXPECT_DOUBLE_EQ(title_similarity("the matrix", h), 1.0);
  EXPECT_EQ(title_similarity("流浪地球", titled(1, "流浪地球2", {})), 0.0);
  EXPECT_EQ(title_similarity(" - ", titled(1, " - ", {})), 0.0);

  SearchHit series;
  series.name = "Throne of the Long Night";
  series.original_name = "长夜王座";
  EXPECT_DOUBLE_EQ(title_similarity("长夜王座", series), 1.0);
  series.title = "";  // a title that is present, even empty, hides the name
  series.original_title = "";
  EXPECT_EQ(title_similarity("长夜王座", series), 0.0);
}

TEST(PickBestHit, WithAYearOnlyHitsWithinOneYearAreEligible) {
  const std::vector<SearchHit> far = {titled(1, "Inception", "2008-01-01", 999),
                                      titled(2, "Inception", "2012-01-01", 999)};
  EXPECT_EQ(pick_best_hit(far, "Inception", 2010), nullptr);

  // 0.2 + 0.5 beats 0.6: the exact year outweighs a better title.
  const std::vector<SearchHit> case_hits = {titled(10, "w1 w2 w3", "2011-01-01"),  // 0.6
                                            titled(20, "w1", "2010-01-01")};       // 0.2
  const std::string query = "w1 w2 w3 w4 w5";
  EXPECT_DOUBLE_EQ(title_similarity(query, case_hits[0]), 0.6);
  EXPECT_DOUBLE_EQ(title_similarity(query, case_hits[1]), 0.2);
  EXPECT_EQ(pick_best_hit(case_hits, query, 2010)->id, 20);

  // No similarity floor with a year; an undated hit is never chosen.
  const std::vector<SearchHit> unrelated = {titled(1, "zzz", std::nullopt, 1000),
                                            titled(2, "nothing alike", "2010-01-01")};
  EXPECT_EQ(pick_best_hit(unrelated, "Inception", 2010)->id, 2);
  SearchHit by_air = titled(3, "Inception", std::nullopt);
  by_air.first_air_date = "2009-01-01";
  EXPECT_EQ(pick_best_hit(std::vector<SearchHit>{by_air}, "Inception", 2010)->id, 3);
  EXPECT_EQ(pick_best_hit(std::vector<SearchHit>{titled(1, "Inception", "x")}, "Inception", 2010), nullptr);
}

TEST(PickBestHit, YearsAtTheEndsOfTheRangeNeverWrap) {
  const std::vector<SearchHit> hits = {titled(1, "a", "-999"), titled(2, "a", "9999")};
  EXPECT_EQ(pick_best_hit(hits, "a", std::numeric_limits<std::int32_t>::min()), nullptr);
  EXPECT_EQ(pick_best_hit(hits, "a", std::numeric_limits<std::int32_t>::max()), nullptr);
}

TEST(PickBestHit, WithoutAYearTheTitleMustShareAThirdOfItsWords) {
  EXPECT_EQ(pick_best_hit(std::vector<SearchHit>{titled(1, "a b", "1990")}, "a c", std::nullopt),
            nullptr);  // 1/3
  EXPECT_EQ(pick_best_hit(std::vector<SearchHit>{titled(1, "a", "1990")}, "a b", std::nullopt)->id,
            1);  // 1/2
  EXPECT_EQ(pick_best_hit(std::vector<SearchHit>{}, "a", std::nullopt), nullptr);
}

TEST(PickBestHit, EqualScoresKeepTheEarlierHitAndPopularityIsCapped) {
  const std::vector<SearchHit> tie = {titled(1, "a", "1990", 1000), titled(2, "a", "1991", 5000)};
  EXPECT_EQ(pick_best_hit(tie, "a", std::nullopt)->id, 1);
  const std::vector<SearchHit> popular = {titled(1, "a", "1990", 10), titled(2, "a", "1991", 20)};
  EXPECT_EQ(pick_best_hit(popular, "a", std::nullopt)->id, 2);
  const std::vector<SearchHit> negative = {titled(1, "a", "1990", -5), titled(2, "b", "1991", 0)};
  EXPECT_EQ(pick_best_hit(negative, "a", std::nullopt)->id, 1);
}

using ScrapeBestMatch = ClientTest;

model::ParsedName name(std::string title, std::optional<std::int32_t> year = {},
                       std::optional<model::EpisodeNumber> episode = {}) {
  return model::ParsedName{std::move(title), year, episode};
}

TEST_F(ScrapeBestMatch, ABlankTitleIsNotFoundWithoutARequest) {
  const auto result = scrape_best_match(client(), name("  \t", 1999));
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->has_value());
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ScrapeBestMatch, AnEpisodicNameSearchesSeriesOnlyWithTheFirstAirYear) {
  server.route("/3/search/tv", Reply::json(R"({"results":[]})"));
  const auto result = scrape_best_match(client(), name("long night", 2019, model::EpisodeNumber{1, 2}));
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->has_value());
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/3/search/tv");
  EXPECT_EQ(requests[0].query, (testing::Pairs{{"language", "zh-CN"}, {"api_key", kTestApiKey},
                                               {"query", "long night"}, {"include_adult", "false"},
                                               {"first_air_date_year", "2019"}}));
}

TEST_F(ScrapeBestMatch, AMovieNameWithoutAYearSendsOnlyQueryAndAdult) {
  model::AppConfig config = config_with_key();
  config.tmdb_include_adult = true;
  server.route("/3/search/movie", Reply::error(404));
  const auto result = scrape_best_match(client(config), name(" the matrix "));
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->has_value());
  const auto r = server.requests_to("/3/search/movie").at(0);
  EXPECT_EQ(r.query_keys(), (std::vector<std::string>{"language", "api_key", "query", "include_adult"}));
  EXPECT_EQ(r.query_value("query"), " the matrix ");  // sent as parsed, untrimmed
  EXPECT_EQ(r.query_value("include_adult"), "true");
}

TEST_F(ScrapeBestMatch, FetchesTheWinnerWithItsCreditsAndEnglishNames) {
  server.route("/3/search/movie", Reply::fixture("search_movie.json"));
  server.route("/3/movie/603", Reply::fixture("movie_603.json"));
  server.route("/3/movie/603/credits", Reply::fixture("movie_603_credits_en.json"));
  const auto result = scrape_best_match(client(), name("the matrix", 1999));
  ASSERT_TRUE(result.has_value()) << common::error_to_string(result.error());
  ASSERT_TRUE(result->has_value());
  const model::TmdbMetadata& m = **result;
  EXPECT_EQ(m.tmdb_id, 603);
  EXPECT_EQ(m.title, "黑客帝国");
  EXPECT_EQ(m.normalized_name, "the matrix");
  EXPECT_EQ(m.english_title, "The Matrix");
  ASSERT_FALSE(m.credits.empty());
  EXPECT_EQ(m.credits.front().original_name, "Lila Walt");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].path, "/3/movie/603");
  EXPECT_EQ(requests[1].query_value("append_to_response"), "credits,translations");
  EXPECT_EQ(requests[2].path, "/3/movie/603/credits");
  EXPECT_EQ(requests[2].query_value("language"), "en-US");
}

TEST_F(ScrapeBestMatch, NotFoundAndErrorsOfEachStep) {
  struct Case {
    Reply search;
    Reply detail;
    bool error;
    bool found;
  };
  const Case cases[] = {
      {Reply::error(404), Reply::error(404), false, false},
      {Reply::json(R"({"results":[{"id":603,"title":"the matrix"}],"x":)"), Reply::error(404), true, false},
      {Reply::fixture("search_movie.json"), Reply::error(404), false, false},
      {Reply::fixture("search_movie.json"), Reply::error(503), true, false},
  };
  for (const auto& c : cases) {
    testing::FakeTmdbServer fresh;
    fresh.route("/3/search/movie", c.search);
    fresh.route("/3/movie/603", c.detail);
    const auto result = scrape_best_match(client_of(fresh, waits), name("the matrix"));
    EXPECT_EQ(!result.has_value(), c.error);
    if (result) {
      EXPECT_EQ(result->has_value(), c.found);
    }
  }
}

}  // namespace
}  // namespace corvana::scraper
