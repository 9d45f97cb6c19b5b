// One level of the sidebar's folder tree, on real temporary folders.
#include "scan/dir_tree.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "support/faulty_file_system.hpp"
#include "support/temp_dir.hpp"

namespace corvana::scan {
namespace {

namespace fs = std::filesystem;
using common::error_to_string;
using testing::TempDir;

// One line per child: kind letter (D folder, U disc unit, V video), "x" when excluded, the
// relative path.
std::vector<std::string> lines(const std::vector<DirChild>& children) {
  std::vector<std::string> out;
  for (const auto& c : children) {
    // Exactly one of the three kind flags must be set; the expectation below checks that for every
    // child.
    std::string kind = c.is_dir ? "D" : c.is_disc_unit ? "U" : "V";
    EXPECT_EQ(int(c.is_dir) + int(c.is_disc_unit) + int(c.is_video), 1) << c.name;
    out.push_back(kind + (c.excluded ? "x " : " ") + c.relative_path);
  }
  return out;
}

std::vector<std::string> list(const TempDir& dir, std::string_view relative,
                              const std::vector<db::ScanExclusion>& exclusions = {}) {
  // Lists one level below the temporary root, expecting success, and turns the children into
  // lines. A failure yields an empty vector after reporting the error.
  auto r = list_dir_entries(dir.path().string(), relative, exclusions);
  EXPECT_TRUE(r) << error_to_string(r.error());
  return r ? lines(*r) : std::vector<std::string>{};
}

TEST(DirTree, KindsOrderAndRelativePaths) {
  TempDir dir;
  dir.write("Beta.mkv");
  dir.write("alpha2.mkv");
  dir.write("alpha.mkv");
  dir.write("Film/BDMV/index.bdmv");
  dir.write("Dvd/video_ts/VIDEO_TS.IFO");
  dir.write("bdmv/x.mkv");
  dir.write("Video_TS/y.mkv");
  dir.write("Movies/Trailer.mkv");
  dir.write("Movies/00001.m2ts");
  dir.write("Movies/Film.iso");
  dir.write("Movies/notes.txt");
  dir.write("Pictures/a.jpg");
  dir.write("Pictures/b.txt");
  dir.write("cover.jpg");
  dir.write("Ärger.mkv");
  dir.write("zeta.mkv");
  // Folders come first, then disc units, then videos. Within each group names sort without regard
  // to case (alpha, alpha2, Beta, zeta), while the non-ASCII Ärger sorts after z. Dvd and Film are
  // disc units because they hold video_ts or BDMV content. Folders named bdmv or Video_TS, and
  // non-video files such as cover.jpg, are left out. Pictures is still listed although it holds no
  // video.
  EXPECT_EQ(list(dir, ""),
            (std::vector<std::string>{"D Movies", "D Pictures", "U Dvd", "U Film", "V alpha.mkv",
                                      "V alpha2.mkv", "V Beta.mkv", "V zeta.mkv",
                                      "V Ärger.mkv"}));
  // Relative paths join the levels with a backslash. .m2ts, .iso and .mkv all count as videos, and
  // notes.txt does not.
  EXPECT_EQ(list(dir, "Movies"),
            (std::vector<std::string>{"V Movies\\00001.m2ts", "V Movies\\Film.iso",
                                      "V Movies\\Trailer.mkv"}));
  EXPECT_TRUE(list(dir, "Pictures").empty());
  // A trailing slash on the relative path gives the same listing.
  EXPECT_EQ(list(dir, "Movies/"), list(dir, "Movies"));
}

TEST(DirTree, ExcludedMarksOnlyTheExactPath) {
  TempDir dir;
  dir.write("Old/a.mkv");
  dir.write("Old/b.mkv");
  dir.write("c.mkv");
  // The exclusion for Old marks only Old itself: Old\a.mkv inside it stays unmarked, and Old\b.mkv
  // is marked only by its own entry.
  const std::vector<db::ScanExclusion> exclusions = {{"Old", true}, {"Old\\b.mkv", false}};
  EXPECT_EQ(list(dir, "", exclusions), (std::vector<std::string>{"Dx Old", "V c.mkv"}));
  EXPECT_EQ(list(dir, "Old", exclusions),
            (std::vector<std::string>{"V Old\\a.mkv", "Vx Old\\b.mkv"}));
}

TEST(DirTree, NamesDifferingOnlyInCaseKeepTheListingOrder) {
  TempDir dir;
  dir.write("Film.mkv");
  dir.write("film.mkv");
  dir.write("FILM.mkv");
  // The expected order is taken from the real file system listing, so names equal apart from case
  // keep the order the listing returns.
  auto listing = platform::real_file_system().list_dir(dir.path(), true, {});
  std::vector<std::string> expected;
  for (const auto& e : listing->entries) expected.push_back("V " + e.name);
  EXPECT_EQ(list(dir, ""), expected);
}

TEST(DirTree, LeavesOutLinksAndUnstorableNames) {
  TempDir dir;
  dir.write("real/a.mkv");
  dir.write("shown.mkv");
  fs::create_directory_symlink(dir / "real", dir / "linked folder");
  fs::create_symlink(dir / "shown.mkv", dir / "linked.mkv");
  dir.write("back\\slash.mkv");
  dir.write("back\\slash folder/b.mkv");
  dir.write("bad\xff.mkv");
  auto r = list_dir_entries(dir.path().string(), "", {});
  ASSERT_TRUE(r);
  // Both links, to a folder and to a file, are left out, as are a file and a folder whose names
  // contain a backslash. The invalid byte 0xFF shows up as the Unicode replacement character (EF
  // BF BD) in both the name and the relative path.
  EXPECT_EQ(lines(*r), (std::vector<std::string>{"D real", "V bad\xEF\xBF\xBD.mkv",
                                                 "V shown.mkv"}));
  EXPECT_EQ((*r)[1].name, "bad\xEF\xBF\xBD.mkv");
}

TEST(DirTree, OnlyRegularFilesAreVideos) {
  TempDir dir;
  dir.write("real.mkv");
  ASSERT_EQ(::mkfifo((dir / "pipe.mkv").c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = (dir / "socket.mkv").string();
  // The zero-initialised address needs room for the path plus a terminating zero, hence the strict
  // less-than.
  ASSERT_LT(sock_path.size(), sizeof(addr.sun_path));
  std::copy(sock_path.begin(), sock_path.end(), addr.sun_path);
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)), 0);
  ::close(sock);
  // A named pipe and a socket with a video extension are not regular files, so neither is listed.
  EXPECT_EQ(list(dir, ""), std::vector<std::string>{"V real.mkv"});
}

TEST(DirTree, Failures) {
  TempDir dir;
  dir.write("Movies/a.mkv");
  // Climbing out with "..", whether written with slashes, backslashes or a mix, is refused. The
  // message shows the root joined to the relative path as given.
  for (const char* climb : {"..", "Movies\\..\\..", "Movies/../x", "a/..\\b"}) {
    auto r = list_dir_entries(dir.path().string(), climb, {});
    ASSERT_FALSE(r) << climb;
    EXPECT_EQ(error_to_string(r.error()),
              "路径越界（不在库根下）：" + dir.path().string() + "/" + climb);
  }
  auto gone = list_dir_entries(dir.path().string(), "Gone", {});
  ASSERT_FALSE(gone);
  // A folder that cannot be listed yields the directory-read message with the system error
  // appended.
  EXPECT_EQ(error_to_string(gone.error()), "读取目录失败（盘是否离线？）：" +
                                               (dir / "Gone").string() +
                                               ": No such file or directory");
  testing::FaultyFileSystem faulty;
  // The faulty file system refuses to list Movies, so the same message comes back with a
  // permission error.
  faulty.unlistable.insert(dir / "Movies");
  auto locked = list_dir_entries(dir.path().string(), "Movies", {}, faulty);
  ASSERT_FALSE(locked);
  EXPECT_EQ(error_to_string(locked.error()),
            "读取目录失败（盘是否离线？）：" + (dir / "Movies").string() + ": Permission denied");
}

TEST(DirTree, ChildRecord) {
  DirChild c{.name = "a.mkv", .relative_path = "M\\a.mkv", .is_video = true, .excluded = true};
  common::JsonWriter out;
  c.write_json(out);
  // The JSON keys are camelCase and all six fields are written, including false flags.
  EXPECT_EQ(out.str(),
            R"({"name":"a.mkv","relativePath":"M\\a.mkv","isDir":false,"isDiscUnit":false,)"
            R"("isVideo":true,"excluded":true})");
  DirChild folder{.name = "b", .is_dir = true};
  // A folder orders before a video, and not the other way round.
  EXPECT_TRUE(dir_child_order(folder, c));
  EXPECT_FALSE(dir_child_order(c, folder));
}

}  // namespace
}  // namespace corvana::scan
