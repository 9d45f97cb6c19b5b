// The catalogue commands through the dispatcher: what each command checks or combines itself,
// and the shape of its answers. The operations behind them have their own tests.
#include <gtest/gtest.h>

#include "harness.hpp"

namespace corvana::app {
namespace {

// Each test gets a fresh Harness. h_.cat seeds and inspects the catalogue directly, while
// h_.value, h_.error and h_.call go through the command dispatcher.
class CatalogueCommands : public ::testing::Test {
 protected:
  std::string id(std::int64_t v) { return std::to_string(v); }
  // Counts rows in scan_exclusions directly, so the checks see what a command stored rather than
  // what list_exclusions answers.
  std::int64_t exclusions() { return h_.cat.count("scan_exclusions"); }
  Harness h_;
};

// Seeds one root, a work with one country, one person credited in the cast and one file, then
// checks that each read command answers the seeded record under its JSON field names.
TEST_F(CatalogueCommands, ReadsAnswerTheRecordsAsJson) {
  const auto root = h_.cat.add_root("u1", "/media/a");
  const auto work = h_.cat.add_work({.title = "Heat", .year = 1995, .tmdb_id = 949,
                                     .countries = R"(["US"])"});
  const auto person = h_.cat.add_person(1, "Al");
  h_.cat.add_credit(work, person, "cast", "Vincent", 0);
  const auto file = h_.cat.add_file({.root = root, .work = work, .path = "Heat.mkv", .name = "Heat.mkv"});

  const json roots = h_.value("list_library_roots");
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_EQ(roots[0]["currentPath"], "/media/a");
  EXPECT_EQ(h_.value("list_media_types"), json::parse(R"(["movie"])"));
  EXPECT_EQ(h_.value("list_countries"), json::parse(R"([{"code":"US","count":1}])"));
  EXPECT_EQ(h_.value("get_media_detail", R"({"mediaItemId":)" + id(work) + "}")["versions"][0]["id"],
            file);
  EXPECT_EQ(h_.value("get_media_credits", R"({"mediaItemId":)" + id(work) + "}")[0]["character"],
            "Vincent");
  EXPECT_EQ(h_.value("list_people", R"({"query":{}})")[0]["name"], "Al");
  EXPECT_EQ(h_.value("list_video_files", R"({"rootId":)" + id(root) + "}")[0]["relativePath"],
            "Heat.mkv");
  EXPECT_EQ(h_.value("list_exclusions", R"({"rootId":)" + id(root) + "}"), json::array());
  EXPECT_EQ(h_.value("count_scan_changes",
                     R"({"since":"1999-01-01T00:00:00Z","kind":"updated","onlyUnmatched":false})"),
            0);
}

TEST_F(CatalogueCommands, ExcludePathRefusesTheWholeRootAndKeepsAnEarlierExclusion) {
  const auto root = h_.cat.add_root("u1");
  const auto work = h_.cat.add_work({.title = "A"});
  h_.cat.add_file({.root = root, .work = work, .path = "Old\\a.mkv"});
  const std::string r = id(root);

  // The blank path is refused like the empty one, since both name the root itself; the zero count
  // below shows nothing was stored.
  EXPECT_EQ(h_.error("exclude_path", R"({"rootId":)" + r + R"(,"relativePath":"  ","isDir":true})"),
            "不能排除整个库根");
  EXPECT_EQ(h_.error("exclude_path", R"({"rootId":)" + r + R"(,"relativePath":"","isDir":true})"),
            "不能排除整个库根");
  EXPECT_EQ(exclusions(), 0);

  // Excluding Old as a file answers 0, because the only file is Old\a.mkv, which a file rule on
  // Old does not cover.
  EXPECT_EQ(h_.value("exclude_path", R"({"rootId":)" + r + R"(,"relativePath":"Old","isDir":false})"), 0);
  EXPECT_EQ(exclusions(), 1);
  // The second exclusion of the path keeps the first (a file) and still deletes what the folder
  // rule covers now, and the work left without files.
  EXPECT_EQ(h_.value("exclude_path", R"({"rootId":)" + r + R"(,"relativePath":"Old","isDir":true})"), 1);
  EXPECT_EQ(h_.value("list_exclusions", R"({"rootId":)" + r + "}"),
            json::parse(R"([{"relativePath":"Old","isDir":false}])"));
  EXPECT_EQ(h_.cat.count("media_items"), 0);
}

// One work has files in two roots, one of them marked missing; each file's exclusion must land in
// that file's own root, missing files included.
TEST_F(CatalogueCommands, DeleteMediaItemExcludesEveryFileOfTheWorkInItsOwnRoot) {
  const auto a = h_.cat.add_root("ua", "/a");
  const auto b = h_.cat.add_root("ub", "/b");
  const auto work = h_.cat.add_work({.title = "W"});
  h_.cat.add_file({.root = a, .work = work, .path = "x.mkv"});
  h_.cat.add_file({.root = a, .work = work, .path = "BDMV_DISC", .status = "missing"});
  h_.cat.add_file({.root = b, .work = work, .path = "y\\z.mkv"});

  EXPECT_EQ(h_.error("delete_media_item", R"({"mediaItemId":999,"excludeFiles":true})"),
            "作品不存在（可能已被移除）：#999");
  EXPECT_EQ(exclusions(), 0);

  EXPECT_EQ(h_.call("delete_media_item", R"({"mediaItemId":)" + id(work) + R"(,"excludeFiles":true})")
                .text,
            "null");
  EXPECT_EQ(h_.cat.dump("scan_exclusions").empty(), false);
  // Root a lists BDMV_DISC before x.mkv, the reverse of the order the files were added, and both
  // come back with isDir false.
  EXPECT_EQ(h_.value("list_exclusions", R"({"rootId":)" + id(a) + "}"),
            json::parse(R"([{"relativePath":"BDMV_DISC","isDir":false},{"relativePath":"x.mkv","isDir":false}])"));
  EXPECT_EQ(h_.value("list_exclusions", R"({"rootId":)" + id(b) + "}"),
            json::parse(R"([{"relativePath":"y\\z.mkv","isDir":false}])"));
  EXPECT_EQ(h_.cat.count("video_files"), 0);
}

// Setting the same episode twice must answer the same value, so the second call reuses the episode
// the first one made.
TEST_F(CatalogueCommands, SetFileEpisodeMakesTheEpisodeOnceAndGetMediaDetailOfAGoneWork) {
  const auto root = h_.cat.add_root("u1");
  const auto work = h_.cat.add_work({.media_type = "tv", .title = "S"});
  const auto file = h_.cat.add_file({.root = root, .work = work, .path = "e.mkv"});
  const std::string args = R"({"videoFileId":)" + id(file) + R"(,"season":2,"episode":5})";
  const json first = h_.value("set_file_episode", args);
  EXPECT_EQ(h_.value("set_file_episode", args), first);
  EXPECT_EQ(h_.error("set_file_episode", R"({"videoFileId":4242,"season":1,"episode":1})"),
            "文件不存在：#4242");

  // The work row is deleted behind the commands' back; the detail read then fails with the
  // gone-work text, without the #id suffix that delete_media_item's error carries.
  h_.cat.exec("DELETE FROM media_items WHERE id = ?1", work);
  EXPECT_EQ(h_.error("get_media_detail", R"({"mediaItemId":)" + id(work) + "}"),
            "作品不存在（可能已被移除）");
}

TEST_F(CatalogueCommands, ChangesAnswerTheirCountsAndConfirmationSticks) {
  const auto root = h_.cat.add_root("u1");
  const auto matched = h_.cat.add_work({.title = "M", .tmdb_id = 1});
  const auto confirmed = h_.cat.add_work({.title = "C", .tmdb_id = 2, .locked = true});
  const auto f1 = h_.cat.add_file({.root = root, .work = matched, .path = "1.mkv", .status = "replaced"});
  const auto f2 = h_.cat.add_file({.root = root, .work = matched, .path = "2.mkv", .status = "replaced"});
  h_.cat.add_file({.root = root, .work = confirmed, .path = "3.mkv"});

  // An empty id list changes nothing; with both ids, only the unlocked work is reset, so the
  // answer is 1.
  EXPECT_EQ(h_.value("reset_matches_to_unmatched", R"({"mediaItemIds":[]})"), 0);
  EXPECT_EQ(h_.value("reset_matches_to_unmatched",
                     R"({"mediaItemIds":[)" + id(matched) + "," + id(confirmed) + "]}"),
            1);
  // f1 is deleted first, so of the two ids only f2 is cleaned up and the count is 1; the vanished
  // id is skipped rather than reported as an error.
  h_.cat.exec("DELETE FROM video_files WHERE id = ?1", f1);
  EXPECT_EQ(h_.value("cleanup_replaced_files", R"({"videoFileIds":[)" + id(f1) + "," + id(f2) + "]}"),
            1);
  EXPECT_EQ(h_.call("set_media_confirmed", R"({"mediaItemId":)" + id(matched) + R"(,"confirmed":true})")
                .text,
            "null");
  EXPECT_EQ(h_.error("set_media_confirmed", R"({"mediaItemId":77,"confirmed":true})"),
            "作品不存在（可能已被移除）：#77");
  // This unconfirmed work is the one clear_index is expected to remove, leaving the locked work
  // and the one just confirmed.
  h_.cat.add_work({.title = "Loose"});
  EXPECT_EQ(h_.call("clear_index").text, "null");
  EXPECT_EQ(h_.cat.count("media_items"), 2);  // the two confirmed works stay
  EXPECT_EQ(h_.value("reset_unconfirmed_matches"), 0);
}

// An unknown root id answers null instead of an error, and a work with no files is not removed
// along with it.
TEST_F(CatalogueCommands, RemoveLibraryRootOfAnUnknownIdAnswersNullAndRemovesNothing) {
  h_.cat.add_work({.title = "No files yet"});
  EXPECT_EQ(h_.call("remove_library_root", R"({"rootId":12345})").text, "null");
  EXPECT_EQ(h_.cat.count("media_items"), 1);
}

TEST_F(CatalogueCommands, ABodyErrorIsTheWholeChainJoinedByColonAndBlank) {
  const auto root = h_.cat.add_root("u1");
  const auto work = h_.cat.add_work({.title = "A"});
  const auto file = h_.cat.add_file({.root = root, .work = work, .path = "a.mkv", .status = "replaced"});
  // Makes a DELETE on video_files fail with "boom"; the error answer then shows the command's own
  // context joined to that cause by ": ".
  h_.cat.fail_on("DELETE", "video_files");
  EXPECT_EQ(h_.error("cleanup_replaced_files", R"({"videoFileIds":[)" + id(file) + "]}"),
            "删除 video_files 记录失败: boom");
  EXPECT_EQ(h_.cat.count("video_files"), 1);
}

}  // namespace
}  // namespace corvana::app
