/*
 * Tests how db/video_files finds what to play and lists stored files. The locate functions return
 * the root's current path plus the relative path of the chosen file, and an unknown or unplayable
 * target gives nullopt rather than an error. The listing functions return file rows with titles
 * and root data, and the tests check their JSON shape, including nulls.
 */
#include <gtest/gtest.h>

#include "common/json.hpp"
#include "db/support/fixture.hpp"
#include "db/video_files.hpp"

namespace corvana::db {
namespace {

using corvana::testing::Catalogue;
using corvana::testing::must;

// Lookup by file id works for any status. The work's default only considers active files, so a
// work whose files are all missing or replaced has none.
TEST(Locate, AnyFileByIdButOnlyActiveFilesByDefault) {
  Catalogue cat;
  const auto root = cat.add_root("r", "/media/disk");
  const auto w = cat.add_work({});
  const auto missing = cat.add_file({.root = root, .work = w, .path = "a.mkv", .status = "missing"});
  const auto replaced =
      cat.add_file({.root = root, .work = w, .path = "b.mkv", .status = "replaced"});

  EXPECT_EQ(must(with_conn_locate_file(cat.db(), missing)),
            (PlayLocation{"/media/disk", "a.mkv"}));
  EXPECT_EQ(must(with_conn_locate_file(cat.db(), replaced)),
            (PlayLocation{"/media/disk", "b.mkv"}));
  EXPECT_EQ(must(with_conn_locate_file(cat.db(), 999)), std::nullopt);
  EXPECT_EQ(must(with_conn_locate_item(cat.db(), w)), std::nullopt);
}

// The default version is the highest rank. Any rank, even 0, beats no rank, and ties go by name
// compared without case. Every case uses its own work, and prefixing paths with the work id keeps
// them unique under the shared root.
TEST(Locate, DefaultVersionByRankThenNameWithoutCase) {
  Catalogue cat;
  const auto root = cat.add_root("r", "/m");
  const struct {
    const char* what;
    std::vector<std::pair<const char*, std::optional<std::int64_t>>> files;  // name, rank
    const char* expected;
  } cases[] = {
      {"higher rank", {{"hd.mkv", 1080}, {"uhd.mkv", 2160}}, "uhd.mkv"},
      {"rank 0 beats none", {{"none.mkv", std::nullopt}, {"zero.mkv", 0}}, "zero.mkv"},
      {"equal rank: name without case", {{"b.mkv", 1080}, {"A.mkv", 1080}}, "A.mkv"},
      {"no rank: name without case", {{"b.mkv", std::nullopt}, {"A.mkv", std::nullopt}}, "A.mkv"},
  };
  for (const auto& c : cases) {
    const auto w = cat.add_work({});
    for (const auto& [name, rank] : c.files) {
      cat.add_file({.root = root, .work = w, .path = std::to_string(w) + "\\" + name, .name = name,
                    .rank = rank});
    }
    const auto located = must(with_conn_locate_item(cat.db(), w));
    ASSERT_TRUE(located) << c.what;
    EXPECT_EQ(located->relative_path, std::to_string(w) + "\\" + c.expected) << c.what;
  }
}

// For a series, the default is chosen among all of the work's active files, bound or not. e2 at
// 2160 beats extra at 1080 and e1 at 720, while the missing 4320 file is ignored. An episode whose
// only file is replaced has no location.
TEST(Locate, SeriesDefaultAmongAllEpisodesAndEpisodeDefault) {
  Catalogue cat;
  const auto root = cat.add_root("r", "/m");
  const auto show = cat.add_work({.media_type = "tv"});
  const auto e1 = cat.add_episode(show, 1, 1);
  const auto e2 = cat.add_episode(show, 1, 2);
  const auto empty = cat.add_episode(show, 1, 3);
  cat.add_file({.root = root, .work = show, .path = "e1.mkv", .episode = e1, .name = "e1.mkv",
                .rank = 720});
  cat.add_file({.root = root, .work = show, .path = "e2.mkv", .episode = e2, .name = "e2.mkv",
                .rank = 2160});
  cat.add_file({.root = root, .work = show, .path = "e2-old.mkv", .episode = e2,
                .status = "missing", .name = "e2-old.mkv", .rank = 4320});
  cat.add_file({.root = root, .work = show, .path = "extra.mkv", .name = "extra.mkv", .rank = 1080});
  cat.add_file({.root = root, .work = show, .path = "empty.mkv", .episode = empty,
                .status = "replaced"});

  EXPECT_EQ(must(with_conn_locate_item(cat.db(), show))->relative_path, "e2.mkv");
  EXPECT_EQ(must(with_conn_locate_episode(cat.db(), e1))->relative_path, "e1.mkv");
  EXPECT_EQ(must(with_conn_locate_episode(cat.db(), e2))->relative_path, "e2.mkv");
  EXPECT_EQ(must(with_conn_locate_episode(cat.db(), empty)), std::nullopt);
}

// With no root filter, every file of every status and root is listed in byte order of
// relative_path, so "C" sorts before "a" and "b". Unset names and sizes come back as nullopt.
TEST(ListVideoFiles, EveryStatusInByteOrderOfPathsAcrossRoots) {
  Catalogue cat;
  const auto r1 = cat.add_root("1", "/one");
  const auto r2 = cat.add_root("2", "/two");
  const auto w = cat.add_work({.title = "作品"});
  const auto b = cat.add_file({.root = r1, .work = w, .path = "b", .name = "b.mkv", .size = 7});
  const auto a = cat.add_file({.root = r2, .work = w, .path = "a", .status = "missing"});
  const auto upper = cat.add_file({.root = r2, .work = w, .path = "C"});

  EXPECT_EQ(must(with_conn_list_video_files(cat.db(), std::nullopt)),
            (std::vector<VideoFileRow>{
                {upper, w, "作品", "C", std::nullopt, std::nullopt, "active"},
                {a, w, "作品", "a", std::nullopt, std::nullopt, "missing"},
                {b, w, "作品", "b", "b.mkv", 7, "active"},
            }));
  const auto of_r1 = must(with_conn_list_video_files(cat.db(), r1));
  ASSERT_EQ(of_r1.size(), 1u);

  EXPECT_EQ(common::to_json_text(of_r1[0]),
            R"({"id":)" + std::to_string(b) + R"(,"mediaItemId":)" + std::to_string(w) +
                R"(,"title":"作品","relativePath":"b","fileName":"b.mkv","fileSize":7,)"
                R"("status":"active"})");
  // In r2's list "C" sorts first, so index 1 is "a", which has no name or size and must serialize
  // both as null.
  const std::string nulls =
      common::to_json_text(must(with_conn_list_video_files(cat.db(), r2))[1]);
  EXPECT_NE(nulls.find(R"("fileName":null,"fileSize":null)"), std::string::npos);
}

// Every file of the work is returned whatever its status, each with its root id, the root's path
// and the work's title. The test sorts by id because it does not check the order.
TEST(FilesOfItem, EveryFileWithItsRootFolder) {
  Catalogue cat;
  const auto r1 = cat.add_root("1", "/one");
  const auto r2 = cat.add_root("2", "/two");
  const auto w = cat.add_work({.title = "W"});
  const auto other = cat.add_work({});
  const auto a = cat.add_file({.root = r1, .work = w, .path = "a"});
  const auto b = cat.add_file({.root = r2, .work = w, .path = "b", .status = "replaced"});
  cat.add_file({.root = r1, .work = other, .path = "c"});
  auto rows = must(cat.db().with_conn([&](Connection& c) { return files_of_item(c, w); }));
  std::sort(rows.begin(), rows.end(),
            [](const ItemFileRow& x, const ItemFileRow& y) { return x.id < y.id; });
  EXPECT_EQ(rows, (std::vector<ItemFileRow>{{a, r1, "/one", "a", "active", w, "W"},
                                            {b, r2, "/two", "b", "replaced", w, "W"}}));
}

}  // namespace
}  // namespace corvana::db
