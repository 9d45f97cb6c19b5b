// The re-scrape of unmatched works: its failure streak, its counts and its events.
#include <gtest/gtest.h>

#include "harness.hpp"

namespace corvana::app {
namespace {

const Reply kError = Reply::error(500);
const Reply kNothing = Reply::json(R"({"results":[]})");

class Rescrape : public ::testing::Test {
 protected:
  Rescrape() {
    h_.set_key();
    root_ = h_.cat.add_root("u1");
  }
  // An unmatched work with one active file at `rel`.
  std::int64_t target(std::string rel) {
    const auto work = h_.cat.add_work({.title = "placeholder"});
    h_.cat.add_file({.root = root_, .work = work, .path = std::move(rel)});
    return work;
  }
  json summary() { return h_.value("rescrape_unmatched"); }

  Harness h_;
  std::int64_t root_ = 0;
};

TEST_F(Rescrape, TheStreakOfFailedLookups) {
  struct Case {
    std::string what;
    std::vector<std::string> names;  // one target per name, in id order
    std::vector<Reply> searches;     // the answers of the film searches, in turn
    std::string expected;            // the summary
    std::vector<std::string> statuses;
  };
  const Case cases[] = {
      {"a not-found resets the count",
       {"a.mkv", "b.mkv", "c.mkv", "d.mkv", "e.mkv"},
       {kError, kError, kNothing, kError, kError},
       R"({"total":5,"matched":0,"merged":0,"notFound":1,"failed":4,"skipped":0,"aborted":false})",
       {"started", "failed", "started", "failed", "started", "notFound", "started", "failed",
        "started", "failed"}},
      {"the third error in a row stops the pass",
       {"a.mkv", "b.mkv", "c.mkv", "d.mkv", "e.mkv"},
       {kError},
       R"({"total":5,"matched":0,"merged":0,"notFound":0,"failed":3,"skipped":0,"aborted":true})",
       {"started", "failed", "started", "failed", "started", "failed"}},
      {"a blank title does not reset the count",
       {"a.mkv", "1080p.mkv", "c.mkv", "d.mkv", "e.mkv"},
       {kError},
       R"({"total":5,"matched":0,"merged":0,"notFound":0,"failed":3,"skipped":1,"aborted":true})",
       {"started", "failed", "started", "failed", "started", "failed"}},
  };
  for (const auto& c : cases) {
    Harness& h = h_;
    h.cat.exec("DELETE FROM media_items");
    h.server().route("/3/search/movie", c.searches);
    const auto before = h.app->events().size();
    for (const auto& name : c.names) target(name);
    EXPECT_EQ(summary(), json::parse(c.expected)) << c.what;
    std::vector<std::string> statuses;
    const auto all = h.app->payloads("scrape://progress");
    for (std::size_t i = before; i < all.size(); ++i) statuses.push_back(all[i]["status"]);
    EXPECT_EQ(statuses, c.statuses) << c.what;
  }
}

TEST_F(Rescrape, NoTargetsAnswersZerosWithoutAnyEventOrRequest) {
  h_.cat.add_work({.title = "matched", .tmdb_id = 5});
  EXPECT_EQ(summary(), json::parse(R"({"total":0,"matched":0,"merged":0,"notFound":0,"failed":0,)"
                                   R"("skipped":0,"aborted":false})"));
  EXPECT_TRUE(h_.app->events().empty());
  EXPECT_TRUE(h_.server().requests().empty());
}

TEST_F(Rescrape, AMatchHeldByAnotherWorkIsMergedAndADatedMissIsTriedWithoutTheYear) {
  h_.server().route("/3/search/movie", Reply::fixture("search_movie.json"));
  h_.server().route("/3/movie/603", Reply::fixture("movie_603.json"));
  h_.server().route("/3/movie/603/credits", Reply::fixture("movie_603_credits_en.json"));
  const auto holder = h_.cat.add_work({.title = "黑客帝国", .tmdb_id = 603});
  // The year is off by more than one, so only the second search without it finds the film.
  target("The.Matrix.2005.mkv");

  EXPECT_EQ(summary(), json::parse(R"({"total":1,"matched":0,"merged":1,"notFound":0,"failed":0,)"
                                   R"("skipped":0,"aborted":false})"));
  EXPECT_EQ(h_.app->scrape_statuses(), (std::vector<std::string>{"started", "matched"}));
  EXPECT_EQ(h_.server().requests_to("/3/search/movie").size(), 2u);
  EXPECT_EQ(h_.cat.count("media_items"), 1);
  EXPECT_EQ(h_.cat.one<std::int64_t>("SELECT media_item_id FROM video_files"), holder);
  EXPECT_GT(h_.cat.one<std::int64_t>("SELECT COUNT(*) FROM media_credits WHERE media_item_id = ?1",
                                     holder),
            0);
}

TEST_F(Rescrape, AFoundWorkIsAppliedUnconfirmed) {
  h_.server().route("/3/search/movie", Reply::fixture("search_movie.json"));
  h_.server().route("/3/movie/603", Reply::fixture("movie_603.json"));
  h_.server().route("/3/movie/603/credits", Reply::fixture("movie_603_credits_en.json"));
  const auto work = target("Films\\The Matrix (1999)\\movie.mkv");
  EXPECT_EQ(summary()["matched"], 1);
  EXPECT_EQ(h_.cat.row("SELECT tmdb_id, metadata_locked FROM media_items WHERE id = ?1", work),
            "603|0");
}

}  // namespace
}  // namespace corvana::app
