// The re-scrape of unmatched works: its failure streak, its counts, its events, and what it leaves
// to the user.
#include <gtest/gtest.h>

#include "harness.hpp"

namespace corvana::app {
namespace {

// A server error counts as a failed lookup. kNothing is a successful search with no results, which
// counts as not found.
const Reply kError = Reply::error(500);
const Reply kNothing = Reply::json(R"({"results":[]})");

// Every test starts with a key set and one root, so it only adds targets and routes.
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
  // Runs the whole pass and waits for its summary object.
  json summary() { return h_.value("rescrape_unmatched"); }

  Harness h_;
  std::int64_t root_ = 0;
};

// Case one: errors on a, b, d and e around a not-found on c never reach three in a row, so the
// pass finishes with 4 failed and 1 not found. Case two: a, b and c fail, the pass aborts, and d
// and e are never started. Case three: a, c and d fail with the blank-titled target in between,
// which is skipped without a request or event and does not reset the count.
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
    // Removes the previous case's works, so each case counts only its own five targets.
    h.cat.exec("DELETE FROM media_items");
    h.server().route("/3/search/movie", c.searches);
    // Events accumulate across cases; only payloads from this index on belong to this case.
    const auto before = h.app->events().size();
    for (const auto& name : c.names) target(name);
    EXPECT_EQ(summary(), json::parse(c.expected)) << c.what;
    std::vector<std::string> statuses;
    const auto all = h.app->payloads("scrape://progress");
    for (std::size_t i = before; i < all.size(); ++i) statuses.push_back(all[i]["status"]);
    EXPECT_EQ(statuses, c.statuses) << c.what;
  }
}

// A matched work is not a target. With no targets, every count is zero, nothing is emitted and
// nothing is requested.
TEST_F(Rescrape, NoTargetsAnswersZerosWithoutAnyEventOrRequest) {
  h_.cat.add_work({.title = "matched", .tmdb_id = 5});
  EXPECT_EQ(summary(), json::parse(R"({"total":0,"matched":0,"merged":0,"notFound":0,"failed":0,)"
                                   R"("skipped":0,"aborted":false})"));
  EXPECT_TRUE(h_.app->events().empty());
  EXPECT_TRUE(h_.server().requests().empty());
}

// The search finds 603, which another work holds, so the target's file moves to the holder, the
// target goes away and the credits land on the holder. The summary counts this as merged, while
// the progress status says matched.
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
  // Two searches for the one target: the first with the year, the second without it.
  EXPECT_EQ(h_.server().requests_to("/3/search/movie").size(), 2u);
  EXPECT_EQ(h_.cat.count("media_items"), 1);
  EXPECT_EQ(h_.cat.one<std::int64_t>("SELECT media_item_id FROM video_files"), holder);
  EXPECT_GT(h_.cat.one<std::int64_t>("SELECT COUNT(*) FROM media_credits WHERE media_item_id = ?1",
                                     holder),
            0);
}

// A found work gets the fetched id and title but stays unconfirmed (metadata_locked 0, where apply
// sets 1). The file's binding_locked keeps whatever value the test set.
TEST_F(Rescrape, AFoundWorkIsAppliedUnconfirmedAndAFileBoundByHandKeepsItsBinding) {
  h_.server().route("/3/search/movie", Reply::fixture("search_movie.json"));
  h_.server().route("/3/movie/603", Reply::fixture("movie_603.json"));
  h_.server().route("/3/movie/603/credits", Reply::fixture("movie_603_credits_en.json"));
  for (const bool bound_by_hand : {false, true}) {
    SCOPED_TRACE(bound_by_hand ? "bound by hand" : "bound by the scan");
    h_.cat.exec("DELETE FROM media_items");
    const auto work = target("Films\\The Matrix (1999)\\The.Matrix.1999.mkv");
    // Sets the flag on the single file the target owns.
    h_.cat.exec("UPDATE video_files SET binding_locked = ?1", bound_by_hand ? 1 : 0);
    EXPECT_EQ(summary(), json::parse(R"({"total":1,"matched":1,"merged":0,"notFound":0,"failed":0,)"
                                     R"("skipped":0,"aborted":false})"));
    EXPECT_EQ(h_.cat.row("SELECT tmdb_id, title, metadata_locked FROM media_items WHERE id = ?1", work),
              "603|黑客帝国|0");
    EXPECT_EQ(h_.cat.row("SELECT media_item_id, binding_locked FROM video_files"),
              std::to_string(work) + "|" + (bound_by_hand ? "1" : "0"));
  }
}

// The pass looks works up for minutes while the user keeps working; what the user did to a work
// in that time must survive the pass's store.
TEST(RescrapeDuringUse, AWorkMatchedOrConfirmedMeanwhileKeepsWhatTheUserGaveIt) {
  // The pass waits for the held search as long as the test needs.
  Harness h({.read_timeout = scraper::kGenerousTimeout});
  // The pass runs in the background, so a key is needed for it and for the user's apply below.
  h.set_key();
  const auto root = h.cat.add_root("u1");
  const auto matched_by_hand = h.cat.add_work({.title = "placeholder"});
  h.cat.add_file({.root = root, .work = matched_by_hand, .path = "Some.Other.Film.2001.mkv"});
  const auto confirmed = h.cat.add_work({.title = "placeholder"});
  const auto confirmed_file =
      h.cat.add_file({.root = root, .work = confirmed, .path = "The.Matrix.Reloaded.2003.mkv"});
  // Gives the confirmed work a play state (watched 1, play count 3) that must still be on it after
  // the pass.
  h.cat.add_play_state(confirmed, std::nullopt, 1, 3, 0, "2024-05-01T20:00:00Z");
  // A third work already holds entry 604; being matched, it is not a target.
  h.cat.add_work({.title = "黑客帝国2：重装上阵", .tmdb_id = 604});

  // The first work's search is held; once released it finds another film than the one the user
  // gives it meanwhile. The second work's search finds a film another work holds: storing it
  // would merge the confirmed work away.
  const auto hold = std::make_shared<testing::FakeTmdbServer::Hold>();
  h.server().route(
      "/3/search/movie",
      {Reply::held(hold, Reply::json(R"({"results":[{"id":999,"title":"Some Other Film",)"
                                     R"("original_title":"Some Other Film",)"
                                     R"("release_date":"2001-06-01"}]})")),
       Reply::fixture("search_movie.json")});
  h.server().route("/3/movie/999", Reply::json(R"({"id":999,"title":"Some Other Film",)"
                                               R"("release_date":"2001-06-01"})"));
  h.server().route("/3/movie/604", Reply::json(R"({"id":604,"title":"黑客帝国2：重装上阵",)"
                                               R"("release_date":"2003-05-15"})"));
  h.server().route("/3/movie/603", Reply::fixture("movie_603.json"));
  h.server().route("/3/movie/603/credits", Reply::fixture("movie_603_credits_en.json"));

  // Starts the pass without waiting, so the user's commands below run while it is under way.
  auto pass = h.start("rescrape_unmatched");
  // Once the server holds the first search, the pass is mid-flight, and the user's edits happen
  // between its lookup and its store.
  EXPECT_TRUE(hold->wait_for_request());  // no early return: the hold is released below
  EXPECT_EQ(h.value("apply_tmdb_match", json{{"mediaItemId", matched_by_hand},
                                             {"tmdbId", 603},
                                             {"mediaType", "movie"}}
                                            .dump()),
            json::parse(R"({"kind":"applied"})"));
  EXPECT_EQ(h.call("set_media_confirmed",
                   json{{"mediaItemId", confirmed}, {"confirmed", true}}.dump())
                .text,
            "null");
  // Snapshot taken after the user's edits; the pass must not change anything from here on.
  const std::string given = h.cat.dump_all();
  hold->release();

  // Both targets were looked up but stored nothing, because each had been matched or confirmed
  // meanwhile, so both count as skipped.
  EXPECT_EQ(value_of(wait_for(pass)),
            json::parse(R"({"total":2,"matched":0,"merged":0,"notFound":0,"failed":0,)"
                        R"("skipped":2,"aborted":false})"));
  EXPECT_EQ(h.server().requests_to("/3/search/movie").size(), 2u);  // both were looked up
  EXPECT_EQ(h.cat.dump_all(), given);
  // The user's apply stands: entry 603, its title, and metadata locked as apply sets it.
  EXPECT_EQ(h.cat.row("SELECT tmdb_id, title, metadata_locked FROM media_items WHERE id = ?1",
                      matched_by_hand),
            "603|黑客帝国|1");
  EXPECT_EQ(h.cat.row("SELECT metadata_locked FROM media_items WHERE id = ?1", confirmed), "1");
  // The confirmed work keeps its own file instead of being merged into the holder of 604.
  EXPECT_EQ(h.cat.one<std::int64_t>("SELECT media_item_id FROM video_files WHERE id = ?1",
                                    confirmed_file),
            confirmed);
  EXPECT_EQ(h.cat.row("SELECT watched, play_count FROM play_state WHERE media_item_id = ?1",
                      confirmed),
            "1|3");
  // Each target emitted only its start, with no result status.
  EXPECT_EQ(h.app->scrape_statuses(), (std::vector<std::string>{"started", "started"}));
}

}  // namespace
}  // namespace corvana::app
