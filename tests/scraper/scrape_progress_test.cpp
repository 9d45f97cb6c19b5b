#include "scraper/scrape_progress.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace corvana::scraper {
namespace {

class RecordingSink final : public common::EventSink {
 public:
  void emit(std::string_view name, std::string payload) override {
    events.emplace_back(std::string(name), std::move(payload));
  }
  std::vector<std::pair<std::string, std::string>> events;
};

TEST(ScrapeProgress, EveryPayloadCarriesAllFourKeys) {
  struct Case {
    ScrapeProgress payload;
    std::string_view json;
  };
  const Case cases[] = {
      {ScrapeProgress{"黑客帝国", ScrapeStatus::Started, std::nullopt, std::nullopt},
       R"({"title":"黑客帝国","status":"started","matchedTitle":null,"error":null})"},
      {scrape_progress_matched("the matrix", "黑客帝国"),
       R"({"title":"the matrix","status":"matched","matchedTitle":"黑客帝国","error":null})"},
      {scrape_progress_not_found("nothing"),
       R"({"title":"nothing","status":"notFound","matchedTitle":null,"error":null})"},
      {scrape_progress_failed("x", "TMDB 请求返回 HTTP 500：/search/movie"),
       R"({"title":"x","status":"failed","matchedTitle":null,"error":"TMDB 请求返回 HTTP 500：/search/movie"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(serialize_scrape_progress(c.payload), c.json);
}

TEST(ScrapeProgress, IsSentAsOneScrapeEventInOrder) {
  RecordingSink sink;
  emit_scrape_progress(sink, ScrapeProgress{"a", ScrapeStatus::Started, {}, {}});
  emit_scrape_progress(sink, scrape_progress_not_found("a"));
  ASSERT_EQ(sink.events.size(), 2u);
  EXPECT_EQ(sink.events[0].first, "scrape://progress");
  EXPECT_EQ(sink.events[1].second,
            R"({"title":"a","status":"notFound","matchedTitle":null,"error":null})");
  common::NullEventSink nobody;  // no page open
  emit_scrape_progress(nobody, scrape_progress_not_found("a"));
}

}  // namespace
}  // namespace corvana::scraper
