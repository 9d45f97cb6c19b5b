// The answer records are read strictly and all or nothing: these cases are the service's answers
// that must decode, and the faults that must fail the whole answer with the reader's text.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "common/strict_decoder.hpp"
#include "scraper/tmdb_schemas.hpp"
#include "support/fake_tmdb_server.hpp"

namespace corvana::scraper {
namespace {

using common::decode_into;

template <class R>
R decoded(std::string_view body) {
  R record;
  const auto fault = decode_into(body, record);
  EXPECT_FALSE(fault.has_value()) << body << " -> " << fault.value_or("");
  return record;
}

template <class R>
std::string fault_of(std::string_view body) {
  R record;
  const auto fault = decode_into(body, record);
  EXPECT_TRUE(fault.has_value()) << body << " decoded";
  return fault.value_or("");
}

struct Refusal {
  std::string_view body;
  std::string_view fault;  // text the reader's message holds
};

TEST(DecodeSearch, RefusesTheWholeAnswerForOneBadHit) {
  const Refusal cases[] = {
      {R"({"results":null})", "invalid type: null, expected a sequence"},
      {R"({"results":{}})", "invalid type: map, expected a sequence"},
      {R"({"results":[{"id":1},{"title":"no id"}]})", "missing field `id`"},
      {R"({"results":[{"id":null}]})", "invalid type: null, expected i64"},
      {R"({"results":[{"id":12.0}]})", "invalid type: floating point `12.0`, expected i64"},
      {R"({"results":[{"id":1e2}]})", "expected i64"},
      {R"({"results":[{"id":"12"}]})", "invalid type: string, expected i64"},
      {R"({"results":[{"id":9223372036854775808}]})", "invalid value: integer `9223372036854775808`"},
      {R"({"results":[{"id":1,"popularity":null}]})", "invalid type: null, expected f64"},
      {R"({"results":[{"id":1,"popularity":"7"}]})", "invalid type: string, expected f64"},
      {R"({"results":[{"id":1,"title":null,"title":"x"}]})", "duplicate field `title`"},
      {R"({"results":[{"id":1,"title":7}]})", "invalid type: integer `7`, expected a string"},
      {R"({"results":[null]})", "invalid type: null, expected struct SearchHit"},
      {R"({"results":["x"]})", "invalid type: string, expected struct SearchHit"},
      {R"([])", "invalid type: sequence, expected struct SearchResp"},
      {R"({"results":[]},)", "expected end of input"},
      {R"({"results":[]} {})", "expected end of input"},
      {R"({"results":[)", "unexpected end of input"},
      {"<html>Bad Gateway</html>", "syntax error"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(fault_of<SearchResp>(c.body).find(c.fault), std::string::npos)
        << c.body << " -> " << fault_of<SearchResp>(c.body);
  }
}

TEST(DecodeSearch, ReadsHitsAndSkipsEverythingElseAtAnyDepth) {
  const auto empty = decoded<SearchResp>(R"({"page":1,"results":[],"total_pages":0})");
  EXPECT_TRUE(empty.results.empty());
  EXPECT_TRUE(decoded<SearchResp>(R"({"page":1})").results.empty());

  const auto r = decoded<SearchResp>(
      R"({"results":[{"id":-5},{"id":7,"popularity":7,"Title":"other case","genre_ids":[1,2],)"
      R"("x":[[{"a":{"b":[1,{"c":null}]}}]],"x":true,"\u0074itle":"escaped key"}]} )"
      "\n");
  ASSERT_EQ(r.results.size(), 2u);
  EXPECT_EQ(r.results[0].id, -5);
  EXPECT_EQ(r.results[0].title, std::nullopt);
  EXPECT_EQ(r.results[0].release_date, std::nullopt);
  EXPECT_EQ(r.results[0].popularity, 0.0);
  EXPECT_EQ(r.results[1].popularity, 7.0);
  EXPECT_EQ(r.results[1].title, "escaped key");
}

TEST(DecodeSearch, ReadsARealisticAnswer) {
  const auto r = decoded<SearchResp>(testing::FakeTmdbServer::fixture_text("search_movie.json"));
  ASSERT_EQ(r.results.size(), 3u);
  EXPECT_EQ(r.results[0].id, 603);
  EXPECT_EQ(r.results[0].title, "黑客帝国");
  EXPECT_EQ(r.results[0].original_title, "The Matrix");
  EXPECT_EQ(r.results[0].release_date, "1999-03-31");
  EXPECT_DOUBLE_EQ(r.results[0].popularity, 85.326);
  EXPECT_EQ(r.results[2].overview, "");
}

TEST(DecodeMovie, KeepsTheNumbersAndTextsAsSent) {
  const auto m = decoded<MovieDetail>(
      R"({"id":603,"runtime":null,"vote_average":8,"imdb_id":"","credits":null,)"
      R"("production_countries":[{"name":"no code"},{"iso_3166_1":null},{"iso_3166_1":"US"}],)"
      R"("genres":[{"id":28,"name":"动作"}],"name":"not a movie key","episode_run_time":"skipped"})");
  EXPECT_EQ(m.runtime, std::nullopt);
  EXPECT_EQ(m.vote_average, 8.0);
  EXPECT_EQ(m.imdb_id, "");
  EXPECT_EQ(m.credits, std::nullopt);
  EXPECT_EQ(m.translations, std::nullopt);
  ASSERT_EQ(m.production_countries.size(), 3u);
  EXPECT_EQ(m.production_countries[0].iso_3166_1, std::nullopt);
  EXPECT_EQ(m.production_countries[1].iso_3166_1, std::nullopt);
  ASSERT_EQ(m.genres.size(), 1u);
  EXPECT_EQ(m.genres[0].name, "动作");

  EXPECT_EQ(decoded<MovieDetail>(R"({"id":1,"runtime":0})").runtime, 0);
  EXPECT_EQ(decoded<MovieDetail>(R"({"id":1,"runtime":-1})").runtime, -1);
  EXPECT_EQ(decoded<MovieDetail>(R"({"id":1,"runtime":2147483647})").runtime, 2147483647);
}

TEST(DecodeMovie, RefusesWrongKindsAndMissingRequiredFields) {
  const Refusal cases[] = {
      {R"({"title":"x"})", "missing field `id`"},
      {R"({"id":1,"runtime":95.5})", "invalid type: floating point `95.5`, expected i32"},
      {R"({"id":1,"runtime":2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"id":1,"runtime":-2147483649})", "expected i32"},
      {R"({"id":1,"vote_average":"8.2"})", "invalid type: string, expected f64"},
      {R"({"id":1,"genres":[{"id":28}]})", "missing field `name`"},
      {R"({"id":1,"genres":[{"id":28,"name":null}]})", "invalid type: null, expected a string"},
      {R"({"id":1,"genres":[null]})", "invalid type: null, expected struct Genre"},
      {R"({"id":1,"genres":null})", "invalid type: null, expected a sequence"},
      {R"({"id":1,"production_countries":[3]})", "expected struct ProductionCountry"},
      {R"({"id":1,"credits":{"cast":[{"name":"x"}]}})", "missing field `id`"},
      {R"({"id":1,"translations":"none"})", "invalid type: string, expected struct Translations"},
      {R"({"id":1,"imdb_id":false})", "invalid type: boolean `false`, expected a string"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(fault_of<MovieDetail>(c.body).find(c.fault), std::string::npos)
        << c.body << " -> " << fault_of<MovieDetail>(c.body);
  }
}

TEST(DecodeTv, ReadsEpisodeRunTimesAndExternalIds) {
  EXPECT_TRUE(decoded<TvDetail>(R"({"id":1,"episode_run_time":[]})").episode_run_time.empty());
  EXPECT_EQ(decoded<TvDetail>(R"({"id":1,"episode_run_time":[45,50]})").episode_run_time,
            (std::vector<std::int32_t>{45, 50}));
  EXPECT_EQ(decoded<TvDetail>(R"({"id":1,"external_ids":null})").external_ids, std::nullopt);
  const auto empty_ids = decoded<TvDetail>(R"({"id":1,"external_ids":{}})");
  ASSERT_TRUE(empty_ids.external_ids.has_value());
  EXPECT_EQ(empty_ids.external_ids->imdb_id, std::nullopt);

  const Refusal cases[] = {
      {R"({"id":1,"episode_run_time":[45.5]})", "expected i32"},
      {R"({"id":1,"episode_run_time":[null]})", "invalid type: null, expected i32"},
      {R"({"id":1,"episode_run_time":null})", "expected a sequence"},
      {R"({"id":1,"external_ids":5})", "invalid type: integer `5`, expected struct ExternalIds"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(fault_of<TvDetail>(c.body).find(c.fault), std::string::npos) << c.body;
  }

  const auto tv = decoded<TvDetail>(testing::FakeTmdbServer::fixture_text("tv_1399.json"));
  EXPECT_EQ(tv.external_ids->imdb_id, "tt0944947");
  EXPECT_EQ(tv.episode_run_time, (std::vector<std::int32_t>{60, 55}));
  ASSERT_TRUE(tv.credits.has_value());
  EXPECT_EQ(tv.credits->cast.size(), 2u);
}

TEST(DecodeCredits, ReadsCastAndCrewInOrder) {
  const auto empty = decoded<Credits>(R"({"id":1,"cast":[],"crew":[]})");
  EXPECT_TRUE(empty.cast.empty());
  EXPECT_TRUE(empty.crew.empty());
  EXPECT_TRUE(decoded<Credits>("{}").cast.empty());
  EXPECT_TRUE(decoded<Translations>("{}").translations.empty());
  EXPECT_TRUE(decoded<PersonTranslations>("{}").translations.empty());
  const auto nobody = decoded<PersonResp>("{}");
  EXPECT_EQ(nobody.biography, std::nullopt);
  EXPECT_EQ(nobody.translations, std::nullopt);

  const auto c = decoded<Credits>(
      R"({"cast":[{"id":-7,"order":null,"popularity":3.2,"original_name":"X"},{"id":2,"order":1}],)"
      R"("crew":[{"id":3,"job":"Director"}]})");
  ASSERT_EQ(c.cast.size(), 2u);
  EXPECT_EQ(c.cast[0].id, -7);
  EXPECT_EQ(c.cast[0].order, std::nullopt);
  EXPECT_EQ(c.cast[0].name, std::nullopt);
  EXPECT_EQ(c.cast[1].order, 1);
  EXPECT_EQ(c.crew[0].job, "Director");

  const Refusal cases[] = {
      {R"({"cast":null})", "expected a sequence"},
      {R"({"cast":[{"name":"x"}]})", "missing field `id`"},
      {R"({"cast":[{"id":null}]})", "invalid type: null, expected i64"},
      {R"({"cast":[{"id":7.0}]})", "floating point `7.0`"},
      {R"({"cast":[{"id":"7"}]})", "invalid type: string, expected i64"},
      {R"({"cast":[{"id":1,"order":2.5}]})", "floating point `2.5`"},
      {R"({"cast":[{"id":1,"name":null,"name":"x"}]})", "duplicate field `name`"},
      {R"({"crew":[{"id":1}, "x"]})", "expected struct CrewMember"},
      {R"({"cast":[]}
x)", "expected end of input"},
  };
  for (const auto& c2 : cases) {
    EXPECT_NE(fault_of<Credits>(c2.body).find(c2.fault), std::string::npos) << c2.body;
  }
}

TEST(DecodeTranslations, ReadsOnlyTheDataOfEachTranslation) {
  const auto t = decoded<Translations>(
      R"({"translations":[{"iso_639_1":"en","name":"English","data":null},)"
      R"({"iso_639_1":"en","iso_3166_1":"US","data":{"title":"T","name":"N","overview":"o"}}]})");
  ASSERT_EQ(t.translations.size(), 2u);
  EXPECT_EQ(t.translations[0].data, std::nullopt);
  EXPECT_EQ(t.translations[0].iso_3166_1, std::nullopt);
  EXPECT_EQ(t.translations[1].data->title, "T");
  EXPECT_EQ(t.translations[1].data->name, "N");
}

TEST(DecodePerson, ReadsTranslationsWhenPresent) {
  const auto p = decoded<PersonResp>(R"({"birthday":null,"translations":null})");
  EXPECT_EQ(p.birthday, std::nullopt);
  EXPECT_EQ(p.translations, std::nullopt);
  EXPECT_NE(fault_of<PersonResp>(R"({"translations":{"translations":null}})").find("expected a sequence"),
            std::string::npos);
  const auto full = decoded<PersonResp>(testing::FakeTmdbServer::fixture_text("person_6384.json"));
  ASSERT_TRUE(full.translations.has_value());
  EXPECT_EQ(full.translations->translations.size(), 5u);
  EXPECT_EQ(full.translations->translations[2].data, std::nullopt);
}

TEST(DecodeFromStream, ReadsTheSameAsFromText) {
  std::istringstream in(testing::FakeTmdbServer::fixture_text("movie_603.json"));
  MovieDetail m;
  EXPECT_EQ(decode_into(in, m), std::nullopt);
  EXPECT_EQ(m.id, 603);
  ASSERT_TRUE(m.credits.has_value());
  EXPECT_EQ(m.credits->crew.size(), 5u);
  ASSERT_TRUE(m.translations.has_value());
  EXPECT_EQ(m.translations->translations.size(), 2u);
}

}  // namespace
}  // namespace corvana::scraper
