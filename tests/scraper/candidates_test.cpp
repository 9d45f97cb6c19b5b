#include "scraper/candidates.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "client_fixture.hpp"

namespace corvana::scraper {
namespace {

SearchHit hit(std::int64_t id, std::optional<std::string> date, double popularity) {
  SearchHit h;
  h.id = id;
  h.release_date = std::move(date);
  h.popularity = popularity;
  return h;
}

// {"page":1,"results":[...]} from ids, dates and popularities.
std::string search_body(const std::vector<SearchHit>& hits) {
  std::string body = R"({"page":1,"results":[)";
  for (std::size_t i = 0; i < hits.size(); ++i) {
    if (i) body += ",";
    body += R"({"id":)" + std::to_string(hits[i].id) + R"(,"title":"t)" + std::to_string(hits[i].id) +
            R"(","popularity":)" + std::to_string(hits[i].popularity);
    if (hits[i].release_date) body += R"(,"release_date":")" + *hits[i].release_date + "\"";
    if (hits[i].first_air_date) body += R"(,"first_air_date":")" + *hits[i].first_air_date + "\"";
    body += "}";
  }
  return body + R"(],"total_pages":1})";
}

std::vector<std::int64_t> ids(const std::vector<TmdbCandidate>& candidates) {
  std::vector<std::int64_t> out;
  for (const auto& c : candidates) out.push_back(c.tmdb_id);
  return out;
}

TEST(CompareCandidates, NearerYearFirstThenMorePopularAndUndatedAlwaysLast) {
  std::vector<SearchHit> hits = {hit(1, std::nullopt, 900), hit(2, "2003-01-01", 50),
                                 hit(3, "1999-05-05", 1), hit(4, "2000-02-02", 0.5)};
  std::stable_sort(hits.begin(), hits.end(), [](const SearchHit& a, const SearchHit& b) {
    return compare_candidates(2000, a, b) < 0;
  });
  EXPECT_EQ(hits[0].id, 4);
  EXPECT_EQ(hits[1].id, 3);
  EXPECT_EQ(hits[2].id, 2);
  EXPECT_EQ(hits[3].id, 1);

  // Equal distance: the more popular first.
  EXPECT_TRUE(compare_candidates(2000, hit(1, "2001", 9), hit(2, "1999", 3)) < 0);
  EXPECT_TRUE(compare_candidates(2000, hit(1, "2001", 3), hit(2, "1999", 9)) > 0);
  // Any 32-bit years: the distance never wraps, and a dated hit still beats an undated one.
  EXPECT_TRUE(compare_candidates(std::numeric_limits<std::int32_t>::max(), hit(1, "-999", 0),
                                 hit(2, std::nullopt, 1000)) < 0);
  // A first air date stands in for a missing release date.
  SearchHit series = hit(5, std::nullopt, 0);
  series.first_air_date = "2000-09-01";
  EXPECT_TRUE(compare_candidates(2000, series, hit(6, "2001", 100)) < 0);
}

TEST(CandidateFromHit, FallsBackOnPresenceAndOnTheId) {
  SearchHit h;
  h.id = 1399;
  h.name = " 长夜王座 ";
  h.original_name = "Throne of the Long Night";
  h.first_air_date = "2011-04-17";
  h.overview = "  ";
  h.media_type = "tv";
  EXPECT_EQ(candidate_from_hit(h),
            (TmdbCandidate{1399, "tv", "长夜王座", "Throne of the Long Night", 2011, std::nullopt}));

  h.title = " ";  // present but blank: the name is not looked at
  EXPECT_EQ(candidate_from_hit(h).title, "TMDB #1399");
  SearchHit bare;
  bare.id = 7;
  EXPECT_EQ(candidate_from_hit(bare), (TmdbCandidate{7, "", "TMDB #7", std::nullopt, std::nullopt, std::nullopt}));
}

TEST(SerializeTmdbCandidate, WritesSixKeysInOrder) {
  common::JsonWriter w;
  w.begin_array();
  serialize_tmdb_candidate(w, TmdbCandidate{603, "movie", "黑客帝国", "The Matrix", 1999, "x"});
  serialize_tmdb_candidate(w, TmdbCandidate{7, "tv", "TMDB #7", std::nullopt, std::nullopt, std::nullopt});
  w.end_array();
  EXPECT_EQ(w.str(),
            R"([{"tmdbId":603,"mediaType":"movie","title":"黑客帝国","originalTitle":"The Matrix",)"
            R"("year":1999,"overview":"x"},{"tmdbId":7,"mediaType":"tv","title":"TMDB #7",)"
            R"("originalTitle":null,"year":null,"overview":null}])");
}

using SearchCandidates = ClientTest;

TEST_F(SearchCandidates, ABlankQueryAsksNothing) {
  const auto result = search_candidates(client(), " \t\xE3\x80\x80", 2000);
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->empty());
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(SearchCandidates, SearchesFilmsThenSeriesWithAdultTitlesAndTheYear) {
  server.route("/3/search/movie", Reply::fixture("search_movie.json"));
  server.route("/3/search/tv", Reply::fixture("search_tv.json"));
  const auto result = search_candidates(client(), "  黑客帝国 ", 1999);
  ASSERT_TRUE(result.has_value()) << common::error_to_string(result.error());

  const auto movie = server.requests_to("/3/search/movie").at(0);
  EXPECT_EQ(movie.query, (testing::Pairs{{"language", "zh-CN"}, {"api_key", kTestApiKey},
                                         {"query", "黑客帝国"}, {"include_adult", "true"},
                                         {"year", "1999"}}));
  const auto tv = server.requests_to("/3/search/tv").at(0);
  EXPECT_EQ(tv.query_keys(), (std::vector<std::string>{"language", "api_key", "query", "include_adult",
                                                       "first_air_date_year"}));
  EXPECT_EQ(tv.query_value("first_air_date_year"), "1999");
  // 1999, then 2001, then 2003 and 2011 by distance; the film search's kind is set on its hits.
  EXPECT_EQ(ids(*result), (std::vector<std::int64_t>{603, 14543, 604, 1399}));
  EXPECT_EQ(result->at(0), (TmdbCandidate{603, "movie", "黑客帝国", "The Matrix", 1999,
                                          "一名年轻的网络黑客发现看似正常的现实世界实际上是由名为“母体”的计算机人工智能系统控制的。"}));
  EXPECT_EQ(result->at(2).media_type, "movie");
  EXPECT_EQ(result->at(3).media_type, "tv");
  EXPECT_EQ(result->at(1).overview, std::nullopt);
}

TEST_F(SearchCandidates, WithoutAYearPopularityAloneOrders) {
  server.route("/3/search/movie", Reply::fixture("search_movie.json"));
  server.route("/3/search/tv", Reply::fixture("search_tv.json"));
  const auto result = search_candidates(client(), "x", std::nullopt);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(ids(*result), (std::vector<std::int64_t>{1399, 603, 604, 14543}));
  EXPECT_EQ(server.requests_to("/3/search/movie").at(0).query_value("year"), std::nullopt);
  EXPECT_EQ(server.requests_to("/3/search/tv").at(0).query_value("first_air_date_year"), std::nullopt);
}

TEST_F(SearchCandidates, OffersAtMostTwentyAndKeepsEqualHitsInPlace) {
  std::vector<SearchHit> films, series;
  for (int i = 0; i < 25; ++i) films.push_back(hit(100 + i, "2000", 5));
  for (int i = 0; i < 25; ++i) series.push_back(hit(200 + i, "2000", 5));
  server.route("/3/search/movie", Reply::json(search_body(films)));
  server.route("/3/search/tv", Reply::json(search_body(series)));
  const auto result = search_candidates(client(), "x", std::nullopt);
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->size(), 20u);
  EXPECT_EQ(result->front().tmdb_id, 100);
  EXPECT_EQ(result->back().tmdb_id, 119);
}

TEST_F(SearchCandidates, NotFoundIsNoHitsButAnErrorDropsEverything) {
  server.route("/3/search/movie", Reply::error(404));
  server.route("/3/search/tv", Reply::fixture("search_tv.json"));
  const auto series_only = search_candidates(client(), "x", std::nullopt);
  ASSERT_TRUE(series_only.has_value());
  EXPECT_EQ(ids(*series_only), std::vector<std::int64_t>{1399});

  testing::FakeTmdbServer failing;
  failing.route("/3/search/movie", Reply::fixture("search_movie.json"));
  failing.route("/3/search/tv", Reply::error(500));
  const auto result = search_candidates(client_of(failing, waits), "x", std::nullopt);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().chain(), std::vector<std::string>{"TMDB 请求返回 HTTP 500：/search/tv"});
}

using LookupCandidates = ClientTest;

TEST_F(LookupCandidates, ABareIdAsksForTheFilmThenTheSeries) {
  server.route("/3/movie/603", Reply::fixture("movie_603.json"));
  server.route("/3/tv/603", Reply::json(R"({"id":603,"name":"  ","first_air_date":"2020-01-01"})"));
  for (const char* input : {"603", " +603 "}) {
    const auto result = lookup_candidates(client(), input);
    ASSERT_TRUE(result.has_value()) << input;
    ASSERT_EQ(result->size(), 2u);
    EXPECT_EQ(result->at(0).media_type, "movie");
    EXPECT_EQ(result->at(0).title, "黑客帝国");
    EXPECT_EQ(result->at(0).year, 1999);
    EXPECT_EQ(result->at(0).overview,
              "一名年轻的网络黑客发现看似正常的现实世界实际上是由名为“母体”的计算机人工智能系统控制的。");
    EXPECT_EQ(result->at(1), (TmdbCandidate{603, "tv", "TMDB #603", std::nullopt, 2020, std::nullopt}));
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].path, "/3/movie/603");
  EXPECT_EQ(requests[1].path, "/3/tv/603");
  EXPECT_EQ(requests[0].query_keys(), (std::vector<std::string>{"language", "api_key"}));
}

TEST_F(LookupCandidates, ReadsAddressesAndIgnoresEverythingElse) {
  server.route("/3/movie/603", Reply::fixture("movie_603.json"));
  server.route("/3/tv/1399", Reply::fixture("tv_1399.json"));
  server.route("/3/tv/42", Reply::json(R"({"id":42,"name":"答案"})"));
  struct Case {
    std::string_view input;
    std::vector<std::string> paths;  // requested, in order
  };
  const Case cases[] = {
      {"https://www.themoviedb.org/movie/603-the-matrix?language=zh-CN", {"/3/movie/603"}},
      {"https://www.themoviedb.org/tv/1399-long-night/season/1", {"/3/tv/1399"}},
      {"https://www.themoviedb.org/movie/abc/tv/42", {"/3/tv/42"}},
      {"/movie/99999999999999999999/tv/42", {"/3/tv/42"}},
      {"/movie/0/tv/42", {"/3/tv/42"}},
      {"0", {}},
      {"-5", {}},
      {"abc", {}},
      {"movie/603", {}},
      {"   ", {}},
      {"99999999999999999999", {}},
  };
  for (const auto& c : cases) {
    testing::FakeTmdbServer fresh;
    fresh.route("/3/movie/603", Reply::fixture("movie_603.json"));
    fresh.route("/3/tv/1399", Reply::fixture("tv_1399.json"));
    fresh.route("/3/tv/42", Reply::json(R"({"id":42,"name":"答案"})"));
    const auto result = lookup_candidates(client_of(fresh, waits), c.input);
    ASSERT_TRUE(result.has_value()) << c.input;
    std::vector<std::string> paths;
    for (const auto& r : fresh.requests()) paths.push_back(r.path);
    EXPECT_EQ(paths, c.paths) << c.input;
    EXPECT_EQ(result->size(), c.paths.size()) << c.input;
  }
}

TEST_F(LookupCandidates, AFailedSeriesRequestDropsTheFilm) {
  server.route("/3/movie/603", Reply::fixture("movie_603.json"));
  server.route("/3/tv/603", Reply::error(401));
  const auto result = lookup_candidates(client(), "603");
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().message().starts_with("TMDB 鉴权失败（HTTP 401）"));

  testing::FakeTmdbServer unknown;
  const auto none = lookup_candidates(client_of(unknown, waits), "603");  // 404 for both kinds
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace corvana::scraper
