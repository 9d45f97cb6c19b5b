#include "scraper/credits.hpp"

#include <gtest/gtest.h>

#include "client_fixture.hpp"

namespace corvana::scraper {
namespace {

CrewMember crew(std::int64_t id, std::optional<std::string> name, std::string job) {
  CrewMember c;
  c.id = id;
  c.name = std::move(name);
  c.job = std::move(job);
  return c;
}

CastMember cast(std::int64_t id, std::optional<std::string> name, std::optional<std::int64_t> order) {
  CastMember c;
  c.id = id;
  c.name = std::move(name);
  c.order = order;
  return c;
}

// "type:name" of each credit, in order.
std::vector<std::string> summary(const std::vector<model::TmdbCredit>& credits) {
  std::vector<std::string> out;
  for (const auto& c : credits) out.push_back(c.credit_type + ":" + c.name);
  return out;
}

TEST(CollectCredits, DirectorsInCrewOrderThenOneWriterCreditPerPerson) {
  Credits c;
  c.crew = {crew(1, "A", "Writer"), crew(2, "B", "Director"), crew(1, "A", "Story"),
            crew(3, " C ", "Screenplay"), crew(2, "B", "Director"), crew(4, "D", "director"),
            crew(5, "E", "Co-Director"), crew(6, "F", "Teleplay"), crew(7, "  ", "Writer"),
            crew(7, "G", "Story")};
  EXPECT_EQ(summary(collect_credits(c)),
            (std::vector<std::string>{"director:B", "director:B", "writer:A", "writer:C"}));
  EXPECT_TRUE(collect_credits(std::nullopt).empty());
}

TEST(CollectCredits, CrewCreditsCarryDepartmentAndPhotoOnly) {
  CrewMember d = crew(9, " Lila ", "Director");
  d.known_for_department = " Directing ";
  d.profile_path = "";
  const auto credits = collect_credits(Credits{{}, {d}});
  ASSERT_EQ(credits.size(), 1u);
  const model::TmdbCredit& c = credits[0];
  EXPECT_EQ(c.person_tmdb_id, 9);
  EXPECT_EQ(c.name, "Lila");
  EXPECT_EQ(c.known_for_department, "Directing");
  EXPECT_EQ(c.remote_profile_path, std::nullopt);
  EXPECT_EQ(c.character, std::nullopt);
  EXPECT_EQ(c.sort_order, std::nullopt);
  EXPECT_EQ(c.original_name, std::nullopt);
  EXPECT_EQ(c.profile_path, std::nullopt);
}

TEST(CollectCredits, CastByOrderWithTheUnorderedLastAndAtMostTenExamined) {
  Credits c;
  c.cast = {cast(1, "three", 3), cast(2, "none", std::nullopt), cast(3, "zero", 0), cast(4, "one", 1),
            cast(5, "one too", 1)};
  EXPECT_EQ(summary(collect_credits(c)),
            (std::vector<std::string>{"cast:zero", "cast:one", "cast:one too", "cast:three", "cast:none"}));

  Credits twelve;
  for (int i = 0; i < 12; ++i) twelve.cast.push_back(cast(100 + i, "p" + std::to_string(i), i));
  twelve.cast[1].name = " ";  // second by order: skipped, and nobody takes its place
  const auto credits = collect_credits(twelve);
  ASSERT_EQ(credits.size(), 9u);
  EXPECT_EQ(credits.back().name, "p9");
}

TEST(CollectCredits, CastCreditsKeepCharacterAndOrder) {
  CastMember m = cast(6384, " 基安 ", 0);
  m.character = "";
  m.known_for_department = "Acting";
  m.profile_path = "/k.jpg";
  const auto credits = collect_credits(Credits{{m}, {}});
  ASSERT_EQ(credits.size(), 1u);
  EXPECT_EQ(credits[0].name, "基安");
  EXPECT_EQ(credits[0].credit_type, "cast");
  EXPECT_EQ(credits[0].character, std::nullopt);
  EXPECT_EQ(credits[0].sort_order, 0);
  EXPECT_EQ(credits[0].remote_profile_path, "/k.jpg");
  EXPECT_EQ(credits[0].known_for_department, "Acting");
}

using EnglishNames = ClientTest;

model::TmdbMetadata with_credits(std::int64_t work_id, std::vector<std::int64_t> people) {
  model::TmdbMetadata m;
  m.tmdb_id = work_id;
  for (auto id : people) {
    model::TmdbCredit c;
    c.person_tmdb_id = id;
    c.name = "n" + std::to_string(id);
    c.credit_type = "cast";
    c.original_name = "stale";
    m.credits.push_back(c);
  }
  return m;
}

TEST_F(EnglishNames, TheFirstNameInCastThenCrewWinsAndIsTrimmed) {
  server.route("/3/movie/603/credits", Reply::fixture("movie_603_credits_en.json"));
  model::TmdbMetadata m = with_credits(603, {6384, 9340, 530});
  fill_english_names(client(), m, false);
  EXPECT_EQ(m.credits[0].original_name, "Kian Rivers");  // not the crew entry's name
  EXPECT_EQ(m.credits[1].original_name, "Lana Walt");
  EXPECT_EQ(m.credits[2].original_name, std::nullopt);   // not in the English credits
  const auto r = server.requests_to("/3/movie/603/credits").at(0);
  EXPECT_EQ(r.query, (testing::Pairs{{"language", "en-US"}, {"api_key", kTestApiKey}}));
}

TEST_F(EnglishNames, NotFoundClearsTheNamesQuietly) {
  model::TmdbMetadata m = with_credits(1399, {1, 2});
  ::testing::internal::CaptureStderr();
  fill_english_names(client(), m, true);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(m.credits[0].original_name, std::nullopt);
  EXPECT_EQ(server.requests().at(0).path, "/3/tv/1399/credits");
}

TEST_F(EnglishNames, AFailureIsOneLineAndLeavesTheCredits) {
  server.route("/3/movie/603/credits", Reply::error(500));
  model::TmdbMetadata m = with_credits(603, {6384});
  ::testing::internal::CaptureStderr();
  fill_english_names(client(), m, false);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[Corvana] 拉取英文 credits 失败（tmdb=603）：TMDB 请求返回 HTTP 500：/movie/603/credits\n");
  EXPECT_EQ(m.credits[0].original_name, "stale");
}

TEST_F(EnglishNames, NoCreditsNoRequest) {
  model::TmdbMetadata m = with_credits(603, {});
  fill_english_names(client(), m, false);
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace corvana::scraper
