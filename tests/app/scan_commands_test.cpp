// The scan commands on temporary folders as roots, with real media files.
#include <gtest/gtest.h>

#include "harness.hpp"
#include "scan/library_root_disk.hpp"

namespace corvana::app {
namespace {

// put_video copies from this fixture folder, whose location comes from the CORVANA_FIXTURES_DIR
// macro.
const fs::path kMedia = fs::path(CORVANA_FIXTURES_DIR) / "media";

class ScanCommands : public ::testing::Test {
 protected:
  // Each test starts with one registered, empty root. The folder is created first, then
  // add_library_root registers it with a null label, and root_id_ keeps the id from the answer.
  ScanCommands() {
    fs::create_directories(root_dir_);
    const json root = h_.value("add_library_root",
                               json{{"path", root_dir_.string()}, {"label", nullptr}}.dump());
    root_id_ = root["id"];
  }

  // Copies a real video file to `rel` below the root.
  void put_video(const fs::path& rel) {
    fs::create_directories((root_dir_ / rel).parent_path());
    fs::copy_file(kMedia / "h264_aac_text.mp4", root_dir_ / rel);
  }
  // Builds {"rootId":N} by hand. The no-argument form uses the fixture's root, while tests pass
  // 999 for an id that was never registered.
  std::string root_arg(std::int64_t id) { return R"({"rootId":)" + std::to_string(id) + "}"; }
  std::string root_arg() { return root_arg(root_id_); }
  std::string include_arg(std::string_view rel) {
    return json{{"rootId", root_id_}, {"relativePath", rel}, {"isDir", true}}.dump();
  }

  Harness h_;
  testing::TempDir disk_;
  // Initialised from disk_, so disk_ must stay declared above it.
  fs::path root_dir_ = disk_ / "root";
  std::int64_t root_id_ = 0;
};

// With no key set, the scan adds the file and emits one progress event, with no scrape status and
// no request to the fake server. A second scan through scan_library_if_online counts the same file
// as unchanged.
TEST_F(ScanCommands, WithoutACredentialNewFilesComeInUnderTheirLocalNames) {
  put_video("Heat (1995)/Heat.1995.mp4");
  const json summary = h_.value("scan_library", root_arg());
  EXPECT_EQ(summary["added"], 1);
  EXPECT_EQ(summary["scanned"], 1);
  EXPECT_FALSE(summary["scanStartedAt"].get<std::string>().empty());
  EXPECT_EQ(h_.app->payloads("scan://progress").size(), 1u);
  EXPECT_TRUE(h_.app->scrape_statuses().empty());
  EXPECT_TRUE(h_.server().requests().empty());

  const json again = h_.value("scan_library_if_online", root_arg());
  EXPECT_EQ(again["unchanged"], 1);
}

TEST_F(ScanCommands, WithACredentialTheScanLooksNewWorksUp) {
  // The three routes answer the search, details and credits requests from fixtures. The work is
  // matched and takes tmdb_id 603 from them.
  h_.set_key();
  h_.server().route("/3/search/movie", Reply::fixture("search_movie.json"));
  h_.server().route("/3/movie/603", Reply::fixture("movie_603.json"));
  h_.server().route("/3/movie/603/credits", Reply::fixture("movie_603_credits_en.json"));
  put_video("The.Matrix.1999.mp4");
  const json summary = h_.value("scan_library", root_arg());
  EXPECT_EQ(summary["added"], 1);
  EXPECT_EQ(h_.app->scrape_statuses(), (std::vector<std::string>{"started", "matched"}));
  EXPECT_EQ(h_.cat.one<std::int64_t>("SELECT tmdb_id FROM media_items"), 603);
}

TEST_F(ScanCommands, AnOfflineRootIsNullForTheAutomaticScanAndAnErrorForTheManualOne) {
  const std::string path = root_dir_.string();
  // With the folder gone, the automatic scan answers null and emits no event, while the manual
  // scan fails naming the old path.
  fs::remove_all(root_dir_);
  EXPECT_EQ(h_.call("scan_library_if_online", root_arg()).text, "null");
  EXPECT_TRUE(h_.app->events().empty());
  EXPECT_EQ(h_.error("scan_library", root_arg()), "库根路径不可访问（盘是否离线？）：" + path);

  // A file in the folder's place, and another disk's folder at the same place, are offline too.
  disk_.write("root", "a file");
  EXPECT_EQ(h_.call("scan_library_if_online", root_arg()).text, "null");
  fs::remove(root_dir_);
  fs::create_directories(root_dir_);
  // The recreated folder carries a root marker written with a fixed id and holds a video. The
  // automatic scan still answers null and catalogues no video file.
  ASSERT_TRUE(scan::write_root_marker(root_dir_, "00000000-0000-4000-8000-000000000000"));
  put_video("x.2001.mp4");
  EXPECT_EQ(h_.call("scan_library_if_online", root_arg()).text, "null");
  EXPECT_TRUE(h_.app->events().empty());
  EXPECT_EQ(h_.cat.count("video_files"), 0);
}

TEST_F(ScanCommands, AnUnknownRootIsAnErrorForAllThree) {
  EXPECT_EQ(h_.error("scan_library", root_arg(999)), "库根不存在：999");
  EXPECT_EQ(h_.error("scan_library_if_online", root_arg(999)), "库根不存在：999");
  EXPECT_EQ(h_.error("include_path",
                     json{{"rootId", 999}, {"relativePath", "a"}, {"isDir", false}}.dump()),
            "库根不存在：999");
}

TEST_F(ScanCommands, IncludePathRemovesTheExclusionAndRescansFromThere) {
  put_video("Kept/a.2001.mp4");
  put_video("Back/b.2002.mp4");
  h_.value("scan_library", root_arg());
  // exclude_path answers 1 here. The blank path tried next is refused and leaves that exclusion in
  // place.
  ASSERT_EQ(h_.value("exclude_path", json{{"rootId", root_id_}, {"relativePath", "Back"},
                                          {"isDir", true}}.dump()),
            1);

  EXPECT_EQ(h_.error("include_path", include_arg("  ")), "路径无效");
  EXPECT_EQ(h_.cat.count("scan_exclusions"), 1);

  // Including Back removes its exclusion and scans it: its one video is added, and nothing is
  // reported missing or replaced.
  const json summary = h_.value("include_path", include_arg("Back"));
  EXPECT_EQ(summary["added"], 1);
  EXPECT_EQ(summary["missing"], 0);
  EXPECT_EQ(summary["replaced"], 0);
  EXPECT_EQ(summary["replacedItems"], json::array());
  EXPECT_EQ(h_.cat.count("scan_exclusions"), 0);

  // isDir changes nothing; a path never excluded is scanned all the same.
  const json file_again = h_.value("include_path",
                                   json{{"rootId", root_id_}, {"relativePath", "Back"}, {"isDir", false}}.dump());
  EXPECT_EQ(file_again["unchanged"], 1);
}

TEST_F(ScanCommands, IncludePathOfADeletedFolderAnswersTheEmptySummary) {
  // Gone was never on disk. Including it still answers the all-zero summary with an empty
  // scanStartedAt, and the exclusion row is deleted all the same.
  h_.value("exclude_path", json{{"rootId", root_id_}, {"relativePath", "Gone"}, {"isDir", true}}.dump());
  const json summary = h_.value("include_path", include_arg("Gone"));
  EXPECT_EQ(summary, json::parse(R"({"scanStartedAt":"","scanned":0,"added":0,"updated":0,)"
                                 R"("unchanged":0,"missing":0,"replaced":0,"replacedItems":[],"errors":0})"));
  EXPECT_EQ(h_.cat.count("scan_exclusions"), 0);
}

TEST_F(ScanCommands, BrokenSettingsStopTheScanButTheExclusionStaysRemoved) {
  put_video("a.2001.mp4");
  h_.value("exclude_path", json{{"rootId", root_id_}, {"relativePath", "a.2001.mp4"}, {"isDir", false}}.dump());
  h_.write_config("{ not json");
  // Both errors start with the parse failure and the config path. include_path has already dropped
  // the exclusion by then, and no video file is catalogued.
  const std::string expected_start = "解析配置文件失败（JSON 格式损坏？）：" + (h_.data / "config.json").string() + ": ";
  EXPECT_TRUE(h_.error("scan_library", root_arg()).starts_with(expected_start));
  EXPECT_TRUE(h_.error("include_path", include_arg("a.2001.mp4")).starts_with(expected_start));
  EXPECT_EQ(h_.cat.count("scan_exclusions"), 0);
  EXPECT_EQ(h_.cat.count("video_files"), 0);
}

TEST_F(ScanCommands, AScanBodyThatThrowsAnswersTheTaskPrefix) {
  put_video("a.2001.mp4");
  // Every emitted event throws, so the scan's error wraps the thrown text in the task prefixes.
  // After the flag is reset, other commands still answer.
  h_.app->throw_on_emit = true;
  EXPECT_EQ(h_.error("scan_library", root_arg()), "扫描任务异常退出：任务异常终止：事件通道已关闭");
  h_.app->throw_on_emit = false;
  EXPECT_EQ(h_.value("list_library_roots").size(), 1u);
}

TEST_F(ScanCommands, ListDirChildrenShowsOneFolderOfTheRoot) {
  put_video("Films/a.2001.mp4");
  h_.value("exclude_path", json{{"rootId", root_id_}, {"relativePath", "Films"}, {"isDir", true}}.dump());
  // A null relativePath lists the root's top level, where Films is shown with its exclusion flag.
  // Listing Films itself shows the video by name.
  const json top = h_.value("list_dir_children", json{{"rootId", root_id_}, {"relativePath", nullptr}}.dump());
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0]["relativePath"], "Films");
  EXPECT_EQ(top[0]["excluded"], true);
  EXPECT_EQ(h_.value("list_dir_children", json{{"rootId", root_id_}, {"relativePath", "Films"}}.dump())[0]
                ["name"],
            "a.2001.mp4");

  // ".." anywhere is refused before the catalogue is asked, even for a root that does not exist.
  for (const char* rel : {"..", "Films/../..", "a..b"}) {
    EXPECT_EQ(h_.error("list_dir_children", json{{"rootId", 999}, {"relativePath", rel}}.dump()), "非法路径");
  }
  // "a..b" above is refused as well, so any ".." in the text is rejected. With no relativePath at
  // all, the lookup runs and reports the unknown root.
  EXPECT_EQ(h_.error("list_dir_children", json{{"rootId", 999}}.dump()), "库根不存在");
  // Once the root folder is gone, the error starts with the read failure and the root path.
  fs::remove_all(root_dir_);
  EXPECT_TRUE(h_.error("list_dir_children", json{{"rootId", root_id_}}.dump())
                  .starts_with("读取目录失败（盘是否离线？）：" + root_dir_.string()));
}

TEST_F(ScanCommands, RelocateLibraryRootPointsTheRootAtItsNewFolder) {
  const fs::path moved = disk_ / "moved";
  // The folder is moved first, so relocation points the root at a folder that exists. A path that
  // does not exist is refused, with that path in the message.
  fs::rename(root_dir_, moved);
  const json root = h_.value("relocate_library_root",
                             json{{"rootId", root_id_}, {"newPath", moved.string()}}.dump());
  EXPECT_EQ(root["currentPath"], moved.string());
  EXPECT_EQ(h_.error("relocate_library_root",
                     json{{"rootId", root_id_}, {"newPath", (disk_ / "nowhere").string()}}.dump()),
            "指认的目录不存在或不是目录：" + (disk_ / "nowhere").string());
}

}  // namespace
}  // namespace corvana::app
