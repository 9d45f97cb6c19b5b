// The metadata match commands against the loopback metadata server.
#include <gtest/gtest.h>

#include "harness.hpp"
#include "support/recording_program.hpp"

namespace corvana::app {
namespace {

// Each test builds its own Harness, so server routes, catalogue rows and recorded requests never
// carry over from one test to the next.
class MatchCommands : public ::testing::Test {
 protected:
  // Routes the three requests that applying or creating entry 603 needs: the movie record, its
  // credits and the w500 poster image. Tests that check the poster file and the credit rows call
  // this first.
  void route_matrix() {
    h_.server().route("/3/movie/603", Reply::fixture("movie_603.json"));
    h_.server().route("/3/movie/603/credits", Reply::fixture("movie_603_credits_en.json"));
    h_.server().route("/t/p/w500/hEpWvX6Bp79eLxY1kX5ZZJcme5U.jpg", Reply::image("poster"));
  }
  // Only mediaItemId varies and tmdbId is fixed at 603. For example, apply_args(7) dumps an object
  // with mediaItemId 7, tmdbId 603 and mediaType "movie".
  std::string apply_args(std::int64_t work, std::string_view type = "movie") {
    return json{{"mediaItemId", work}, {"tmdbId", 603}, {"mediaType", type}}.dump();
  }
  Harness h_;
};

// A key made only of spaces counts as no credential. Each command must refuse with the same text
// before it reads the work or calls the server. The empty request log, the unchanged dump and the
// absent posters folder prove this afterwards.
TEST_F(MatchCommands, WithoutACredentialTheClientCommandsTouchNothing) {
  h_.write_config(R"({"tmdbApiKey":"   "})");
  const auto work = h_.cat.add_work({.title = "W"});
  // Snapshot of every table, compared at the end to show that no command wrote anything.
  const std::string before = h_.cat.dump_all();
  const std::pair<std::string, std::string> calls[] = {
      {"search_tmdb_candidates", R"({"query":"matrix","year":null})"},
      {"lookup_tmdb_by_id", R"({"input":"603"})"},
      {"apply_tmdb_match", apply_args(work)},
      {"apply_tmdb_match", apply_args(424242)},  // the credential is checked before the work
      {"create_media_from_tmdb", R"({"tmdbId":603,"mediaType":"movie","title":"x"})"},
      {"rescrape_unmatched", "{}"},
  };
  // The command name is streamed into each failure, so a mismatch names the command that broke.
  for (const auto& [name, args] : calls) {
    EXPECT_EQ(h_.error(name, args), "未配置 TMDB API Key，请先在设置中填写") << name;
  }
  EXPECT_TRUE(h_.server().requests().empty());
  EXPECT_EQ(h_.cat.dump_all(), before);
  // The data folder exists, but no posters subfolder was created, so not even a download location
  // was prepared.
  EXPECT_TRUE(fs::is_directory(h_.data.path()));
  EXPECT_FALSE(fs::exists(h_.data / "posters"));
}

// "[1," is a truncated JSON array. Commands that read settings fail on it, but merge works only on
// catalogue rows and still succeeds.
TEST_F(MatchCommands, BrokenSettingsFailTheCommandsThatReadThemButNotTheMerge) {
  h_.write_config("[1,");
  const auto a = h_.cat.add_work({.title = "A"});
  const auto b = h_.cat.add_work({.title = "B"});
  // Compared by prefix, so anything the command appends after the config path is not checked.
  const std::string expected = "解析配置文件失败（JSON 格式损坏？）：" + (h_.data / "config.json").string();
  EXPECT_TRUE(h_.error("search_tmdb_candidates", R"({"query":"x"})").starts_with(expected));
  EXPECT_TRUE(h_.error("get_person_detail", R"({"personId":1})").starts_with(expected));
  // A merge answers JSON null on success, and afterwards only one of the two works is left.
  EXPECT_EQ(h_.call("merge_media_into", json{{"fromId", a}, {"intoId", b}}.dump()).text, "null");
  EXPECT_EQ(h_.cat.count("media_items"), 1);
}

// The work is looked up before any network call: an unknown id fails with the missing-work text,
// and the server records no request.
TEST_F(MatchCommands, ApplyToAMissingWorkAsksNothing) {
  h_.set_key();
  EXPECT_EQ(h_.error("apply_tmdb_match", apply_args(31337)), "作品不存在（可能已被移除）");
  EXPECT_TRUE(h_.server().requests().empty());
}

// Entry 603 already belongs to another work, so apply stores nothing. It answers
// conflictNeedsMerge with the holder's id and leaves the merge to the caller.
TEST_F(MatchCommands, ApplyingAnEntryAnotherWorkHoldsAsksForAMergeThenTheMergeFoldsThem) {
  h_.set_key();
  const auto root = h_.cat.add_root("u1");
  const auto stray = h_.cat.add_work({.title = "matrix"});
  const auto holder = h_.cat.add_work({.title = "黑客帝国", .tmdb_id = 603});
  h_.cat.add_file({.root = root, .work = stray, .path = "m.mkv"});
  const std::string before = h_.cat.dump_all();

  EXPECT_EQ(h_.value("apply_tmdb_match", apply_args(stray)),
            json::parse(R"({"kind":"conflictNeedsMerge","intoId":)" + std::to_string(holder) + "}"));
  // The conflict is detected from local rows alone: the catalogue is unchanged and the server
  // received no request.
  EXPECT_EQ(h_.cat.dump_all(), before);
  EXPECT_TRUE(h_.server().requests().empty());

  // Merging the stray into the holder moves the stray's file onto the holder and removes the
  // stray, leaving one work.
  EXPECT_EQ(h_.call("merge_media_into", json{{"fromId", stray}, {"intoId", holder}}.dump()).text,
            "null");
  EXPECT_EQ(h_.cat.count("media_items"), 1);
  EXPECT_EQ(h_.cat.one<std::int64_t>("SELECT media_item_id FROM video_files"), holder);
  // Merging a work into itself is accepted: it answers null, and the work count stays at one.
  EXPECT_EQ(h_.call("merge_media_into", json{{"fromId", holder}, {"intoId", holder}}.dump()).text,
            "null");
  EXPECT_EQ(h_.cat.count("media_items"), 1);
}

// A work that already holds 603 is not a conflict. Apply fetches the record, the credits and the
// poster, stores the fetched title and locks the metadata. normalized_name keeps the value derived
// from the old title.
TEST_F(MatchCommands, ApplyStoresTheRecordConfirmedWithCreditsAndPoster) {
  h_.set_key();
  route_matrix();
  const auto work = h_.cat.add_work({.title = "the matrix", .tmdb_id = 603});  // its own entry
  EXPECT_EQ(h_.value("apply_tmdb_match", apply_args(work)), json::parse(R"({"kind":"applied"})"));
  // Pipe-joined columns: the fetched title, metadata_locked, a poster_path relative to the data
  // folder, and normalized_name.
  EXPECT_EQ(h_.cat.row("SELECT title, metadata_locked, poster_path, normalized_name FROM media_items"),
            "黑客帝国|1|posters/603.jpg|the matrix");
  EXPECT_TRUE(fs::exists(h_.data / "posters" / "603.jpg"));
  EXPECT_GT(h_.cat.count("media_credits"), 0);

  // A 404 for the record becomes an error naming the requested id, here 604.
  h_.server().route("/3/movie/604", Reply::error(404));
  EXPECT_EQ(h_.error("apply_tmdb_match",
                     json{{"mediaItemId", work}, {"tmdbId", 604}, {"mediaType", "movie"}}.dump()),
            "TMDB 未返回该作品详情（id=604）");
}

// While a work holds 603, create answers that work's id, makes no request and ignores the given
// title. Once the table is emptied, a new work is made: "The.Matrix.1999.1080p.BluRay" yields the
// normalized name "the matrix", with the year and release tags dropped.
TEST_F(MatchCommands, CreateAnswersAnExistingHolderOrMakesTheWorkUnderTheCleanedTitle) {
  h_.set_key();
  const auto holder = h_.cat.add_work({.title = "X", .tmdb_id = 603});
  EXPECT_EQ(h_.value("create_media_from_tmdb",
                     R"({"tmdbId":603,"mediaType":"movie","title":"anything"})"),
            holder);
  EXPECT_TRUE(h_.server().requests().empty());

  h_.cat.exec("DELETE FROM media_items");
  route_matrix();
  const json id = h_.value("create_media_from_tmdb",
                           R"({"tmdbId":603,"mediaType":"movie","title":"The.Matrix.1999.1080p.BluRay"})");
  // The id that create answers is the row's own id, and the new work is stored with metadata
  // already locked.
  EXPECT_EQ(h_.cat.row("SELECT id, normalized_name, metadata_locked FROM media_items"),
            std::to_string(id.get<std::int64_t>()) + "|the matrix|1");

  h_.cat.exec("DELETE FROM media_items");
  // A title made only of a release tag is not cleaned away to nothing: the trimmed "1080p" becomes
  // the name.
  h_.value("create_media_from_tmdb", R"({"tmdbId":603,"mediaType":"movie","title":"  1080p  "})");
  EXPECT_EQ(h_.cat.one<std::string>("SELECT normalized_name FROM media_items"), "1080p");
}

// Without a key, the stored person is answered as is (birthday null) and nothing is requested.
// With a key, the first call fetches the details and later calls answer from the catalogue, so two
// calls make one request.
TEST_F(MatchCommands, APersonsDetailsAreFetchedOnceAndOnlyWithACredential) {
  const auto person = h_.cat.add_person(6384, "基安·里弗斯");
  h_.server().route("/3/person/6384", Reply::fixture("person_6384.json"));
  // The argument is the catalogue id that add_person returned, not the remote id 6384.
  const std::string args = R"({"personId":)" + std::to_string(person) + "}";

  EXPECT_EQ(h_.value("get_person_detail", args)["birthday"], nullptr);  // no credential: as stored
  EXPECT_TRUE(h_.server().requests().empty());

  h_.set_key();
  EXPECT_EQ(h_.value("get_person_detail", args)["birthday"], "1964-09-02");
  EXPECT_EQ(h_.value("get_person_detail", args)["placeOfBirth"], "Beirut, Lebanon");
  EXPECT_EQ(h_.server().requests_to("/3/person/6384").size(), 1u);
  // Id 999 has no person row, so the command fails with the missing-person text instead of
  // fetching.
  EXPECT_EQ(h_.error("get_person_detail", R"({"personId":999})"), "人物不存在（可能已被移除）");
}

// The route answers 500 first and the fixture second. The failed fetch still answers the stored
// row (name "Kian"), and because nothing was stored, the next call fetches again and gets the
// birthday.
TEST_F(MatchCommands, AFailedPersonFetchAnswersTheStoredRecordAndTriesAgainNextTime) {
  h_.set_key();
  const auto person = h_.cat.add_person(6384, "Kian");
  h_.server().route("/3/person/6384", {Reply::error(500), Reply::fixture("person_6384.json")});
  const std::string args = R"({"personId":)" + std::to_string(person) + "}";
  EXPECT_EQ(h_.value("get_person_detail", args)["name"], "Kian");
  EXPECT_EQ(h_.value("get_person_detail", args)["birthday"], "1964-09-02");
}

// The tv search answers an empty list, so the first candidate comes from the movie fixture: tmdbId
// 603, mediaType movie.
TEST_F(MatchCommands, SearchAndLookupAnswerCandidates) {
  h_.set_key();
  h_.server().route("/3/search/movie", Reply::fixture("search_movie.json"));
  h_.server().route("/3/search/tv", Reply::json(R"({"results":[]})"));
  const json found = h_.value("search_tmdb_candidates", R"({"query":"matrix","year":1999})");
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found[0]["tmdbId"], 603);
  EXPECT_EQ(found[0]["mediaType"], "movie");

  h_.server().route("/3/movie/603", Reply::fixture("movie_603.json"));
  // Lookup accepts a web address and takes the type and the id from its "/movie/603-..." path. It
  // answers a one-element array holding the fetched title.
  const json looked_up = h_.value("lookup_tmdb_by_id", R"({"input":"https://x/movie/603-the-matrix"})");
  ASSERT_EQ(looked_up.size(), 1u);
  EXPECT_EQ(looked_up[0]["title"], "黑客帝国");
}

// The search route stalls before sending headers, and the read timeout is 30 seconds. Merge and
// list_library_roots must still answer while the search is pending.
TEST(LongCommands, ASlowSearchDoesNotDelayAMerge) {
  Harness h({.read_timeout = std::chrono::seconds(30)});
  h.set_key();
  h.server().route("/3/search/movie", Reply::stall_before_headers());
  const auto a = h.cat.add_work({.title = "A"});
  const auto b = h.cat.add_work({.title = "B"});

  // start returns a future for the command's answer instead of waiting for it.
  auto search = h.start("search_tmdb_candidates", R"({"query":"slow"})");
  // The search is under way once the server holds its request; it stays held until the server
  // closes.
  ASSERT_TRUE(testing::eventually([&] { return !h.server().requests_to("/3/search/movie").empty(); }));

  EXPECT_EQ(h.call("merge_media_into", json{{"fromId", a}, {"intoId", b}}.dump()).text, "null");
  EXPECT_EQ(h.call("list_library_roots").text, "[]");
  // A zero-second wait shows that the search is still pending after the other two commands have
  // answered.
  EXPECT_EQ(search.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  // Closing the server ends the stalled request, so the search completes, and it completes as a
  // failure.
  h.stop_server();
  EXPECT_FALSE(wait_for(search).ok);
}

// The on_client hook throws while a long command prepares its client. Each command answers once,
// with its own prefix, then a shared wrapper, then the exception text "boom", and later commands
// are still served.
TEST(LongCommands, APreparationThatThrowsIsAnsweredOnceWithItsPrefix) {
  Harness h({.on_client = [](const model::AppConfig&) { throw std::runtime_error("boom"); }});
  h.set_key();
  auto answer = h.start("search_tmdb_candidates", R"({"query":"x"})");
  EXPECT_EQ(wait_for(answer).text, "搜索任务异常退出：任务异常终止：boom");
  EXPECT_EQ(h.error("rescrape_unmatched"), "重刮任务异常退出：任务异常终止：boom");
  EXPECT_EQ(h.call("list_library_roots").text, "[]");
  // Three commands gave three replies: the throw caused no extra answer and no lost one.
  EXPECT_EQ(h.replies, 3);
}

}  // namespace
}  // namespace corvana::app
