#include "scraper/person.hpp"

#include <gtest/gtest.h>

#include "client_fixture.hpp"

namespace corvana::scraper {
namespace {

using FetchTmdbPerson = ClientTest;

TEST_F(FetchTmdbPerson, FillsABlankBiographyFromTheFirstUsableEnglishTranslation) {
  server.route("/3/person/6384", Reply::fixture("person_6384.json"));
  const auto result = fetch_tmdb_person(client(), 6384);
  ASSERT_TRUE(result.has_value()) << common::error_to_string(result.error());
  ASSERT_TRUE(result->has_value());
  const model::TmdbPerson& p = **result;
  // "EN" and an empty "en" biography are passed over, so is an "en" entry without data.
  EXPECT_EQ(p.biography, "Kian Rivers is an actor born in Beirut.");
  EXPECT_EQ(p.birthday, "1964-09-02");
  EXPECT_EQ(p.place_of_birth, "Beirut, Lebanon");
  EXPECT_EQ(p.known_for_department, "Acting");
  EXPECT_EQ(p.profile_path, "/4D0PpNI0kmP58hgrwGC3wCjxhnm.jpg");  // the remote path, as sent
  const auto r = server.requests_to("/3/person/6384").at(0);
  EXPECT_EQ(r.query, (testing::Pairs{{"language", "zh-CN"}, {"api_key", kTestApiKey},
                                     {"append_to_response", "translations"}}));
}

TEST(PersonFromResponse, KeepsTheLocalBiographyAndDropsBlankFields) {
  PersonResp r;
  r.biography = " 本地简介 ";
  r.birthday = "";
  r.translations = PersonTranslations{{PersonTranslation{"en", PersonTransData{"English"}}}};
  const model::TmdbPerson p = person_from_response(r);
  EXPECT_EQ(p.biography, "本地简介");
  EXPECT_EQ(p.birthday, std::nullopt);
  EXPECT_EQ(p.place_of_birth, std::nullopt);

  PersonResp none;
  none.translations = PersonTranslations{{PersonTranslation{"en", PersonTransData{" "}}}};
  EXPECT_EQ(person_from_response(none).biography, std::nullopt);
}

TEST_F(FetchTmdbPerson, NotFoundIsNothingAndOtherFailuresAreErrors) {
  const auto missing = fetch_tmdb_person(client(), 1);
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());

  server.route("/3/person/2", Reply::json(R"({"biography":"x","biography":"y"})"));
  const auto broken = fetch_tmdb_person(client(), 2);
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().chain(),
            (std::vector<std::string>{"解析 TMDB 响应 JSON 失败（结构变更？）",
                                      "Failed to read JSON: duplicate field `biography`"}));
}

}  // namespace
}  // namespace corvana::scraper
