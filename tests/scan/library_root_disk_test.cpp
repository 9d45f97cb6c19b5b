// Library roots on disk: real temporary folders, a real catalogue, temporary folders as volumes.
#include "scan/library_root_disk.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "db/support/fixture.hpp"
#include "scan/fake_volumes.hpp"

namespace corvana::scan {
namespace {

namespace fs = std::filesystem;
using common::error_to_string;
using testing::Catalogue;
using testing::FakeVolumes;
using testing::must;
using testing::read_file;
using testing::TempDir;

// A catalogue and a disk: the temporary folder is one volume with the serial 1A2B-03CD.
struct Disk {
  // The members are declared in this order so `volumes` already exists when `disk` takes its
  // address.
  Catalogue cat;
  TempDir dir;
  FakeVolumes volumes;
  platform::DiskAccess disk{.volumes = &volumes};

  // The whole temporary folder is one volume, so every root made below it gets serial 1A2B-03CD.
  Disk() { volumes.add(dir.path(), "1A2B-03CD"); }
  // Creates the folder and any missing parents, then returns its absolute path.
  fs::path folder(const fs::path& rel) {
    fs::create_directories(dir / rel);
    return dir / rel;
  }
  std::string str(const fs::path& rel) { return folder(rel).string(); }
};

TEST(RootPaths, Overlap) {
  struct Case {
    const char* a;
    const char* b;
    bool overlap;
  };
  // Overlap ignores case, including non-ASCII letters such as Ä, treats a backslash like a slash,
  // and ignores a trailing separator. It compares whole components, so /media/a and /media/ab do
  // not overlap. A ".." is not resolved, so .../Movies/../Other does not overlap /data/Other.
  const Case cases[] = {
      {"/data/Movies", "/data/Movies/Films", true},
      {"/data/Movies", "/data/movies/films/", true},
      {"/data/Movies", "/data/Movies/", true},
      {"/data/Movies", "/data/movies", true},  // refused although Linux tells them apart
      {"/", "/data", true},
      {"/media/a", "/media/ab", false},
      {"/media/a", "/media/b", false},
      {"/media/a\\b", "/media/a/b", true},
      {"/Media/ÄRA", "/media/ära/x", true},
      {"/data/Movies/../Other", "/data/Other", false},  // nothing resolved
  };
  for (const auto& c : cases) {
    // Each pair is checked in both argument orders, so overlap must be symmetric.
    EXPECT_EQ(paths_overlap(c.a, c.b), c.overlap) << c.a << " | " << c.b;
    EXPECT_EQ(paths_overlap(c.b, c.a), c.overlap) << c.b << " | " << c.a;
  }
  // Normalising lower-cases the path, turns slashes into backslashes and drops trailing
  // separators; / becomes the empty string.
  EXPECT_EQ(normalize_root_path("/Data/Films//"), "\\data\\films");
  EXPECT_EQ(normalize_root_path("/"), "");
}

TEST(RootMarker, ReadTrimsAndRefusesWhatIsNoMarker) {
  TempDir dir;
  struct Case {
    std::string file;
    std::optional<std::string> text;
  };
  // Leading and trailing white space is trimmed, including CR LF, tabs and ideographic spaces. An
  // empty file gives an empty string, not a missing marker. 4096 bytes are accepted and 4097
  // refused. Invalid UTF-8 is refused.
  const Case cases[] = {
      {"0f8fad5b-d9cb-469f-a165-70867728950e\r\n", "0f8fad5b-d9cb-469f-a165-70867728950e"},
      {"  abc \t", "abc"},
      {"\xE3\x80\x80x\xE3\x80\x80", "x"},  // ideographic spaces are white space too
      {"", ""},
      {std::string(4096, 'a'), std::string(4096, 'a')},
      {std::string(4097, 'a'), std::nullopt},
      {"bad \xff", std::nullopt},
  };
  for (const auto& c : cases) {
    dir.write(kMarkerFileName, c.file);
    EXPECT_EQ(read_root_marker(dir.path()), c.text) << c.file.size();
  }
  fs::remove(dir / kMarkerFileName);
  // A missing marker, or a folder in the marker's place, reads as no marker.
  EXPECT_EQ(read_root_marker(dir.path()), std::nullopt);
  fs::create_directory(dir / kMarkerFileName);
  EXPECT_EQ(read_root_marker(dir.path()), std::nullopt);
}

TEST(RegisterRoot, WritesAMarkerAndStoresTheRootWithItsVolumeSerial) {
  Disk s;
  const auto path = s.str("Media");
  auto root = register_library_root(s.cat.db(), path, "电影", s.disk);
  ASSERT_TRUE(root) << error_to_string(root.error());
  // The new root UUID is a lower-case version-4 UUID.
  EXPECT_TRUE(std::regex_match(
      root->root_uuid,
      std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  // The marker holds exactly the UUID: 36 characters, with no line break.
  EXPECT_EQ(read_file(path + "/.medialib_root"), root->root_uuid);  // 36 characters, no line break
  EXPECT_EQ(root->label, "电影");
  EXPECT_EQ(root->current_path, path);
  EXPECT_EQ(root->volume_serial, "1A2B-03CD");
  // A freshly registered root has never been seen, so it has no last_seen_at.
  EXPECT_EQ(root->last_seen_at, std::nullopt);

  auto stored = must(db::with_conn_root_by_id(s.cat.db(), root->id));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->root_uuid, root->root_uuid);
  EXPECT_EQ(stored->volume_serial, "1A2B-03CD");
}

TEST(RegisterRoot, NoVolumeMeansNoSerial) {
  Disk s;
  FakeVolumes none;
  // With no volume around the folder, the root is stored with a NULL serial.
  auto root = register_library_root(s.cat.db(), s.str("Media"), std::nullopt,
                                    platform::DiskAccess{.volumes = &none});
  ASSERT_TRUE(root);
  EXPECT_EQ(root->volume_serial, std::nullopt);
  EXPECT_EQ(s.cat.row("SELECT volume_serial FROM library_roots"), "NULL");
}

TEST(RegisterRoot, ChecksComeInOrder) {
  Disk s;
  s.dir.write("file.mkv");
  const std::string bad = (s.dir / "bad\xff").string();
  fs::create_directory(bad);
  struct Case {
    std::string path;
    std::string error;
  };
  // Existence is checked before the path being absolute: the empty path fails as missing, while
  // "." exists and fails as relative. Invalid bytes are checked last, and the message shows them
  // as the replacement character.
  const Case cases[] = {
      {"no/such/folder", "库根目录不存在或不是目录：no/such/folder"},
      {(s.dir / "file.mkv").string(), "库根目录不存在或不是目录：" + (s.dir / "file.mkv").string()},
      {"", "库根目录不存在或不是目录："},
      {".", "库根路径必须是绝对路径：."},
      {bad, "库根路径含非法字符：" + (s.dir / "bad\xEF\xBF\xBD").string()},
  };
  for (const auto& c : cases) {
    auto r = register_library_root(s.cat.db(), c.path, std::nullopt, s.disk);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(error_to_string(r.error()), c.error);
  }
  // None of the refused paths left a marker or a row behind.
  EXPECT_FALSE(fs::exists(bad + "/.medialib_root"));
  EXPECT_EQ(s.cat.count("library_roots"), 0);
}

TEST(RegisterRoot, OverlappingRootsAreRefusedByLabelOrPath) {
  Disk s;
  must(register_library_root(s.cat.db(), s.str("Media/Films"), "影片", s.disk));
  must(register_library_root(s.cat.db(), s.str("Other"), std::nullopt, s.disk));
  const std::string prefix =
      "该目录与已添加的库根重叠（相同目录或互为子目录），不能重复添加。冲突库根：";
  struct Case {
    std::string path;
    std::string names;
  };
  // A root is named in the refusal by its label, or by its current path when it has none.
  // Registering / lies over both roots, but the expected text names only the first one.
  const Case cases[] = {
      {s.str("Media"), "影片"},
      {s.str("Media/Films") + "/", "影片"},
      {s.str("media/films"), "影片"},
      {s.str("Media/Films/Sub"), "影片"},
      {s.str("Other/Deep"), s.str("Other")},
      {"/", "影片"},
  };
  for (const auto& c : cases) {
    auto r = register_library_root(s.cat.db(), c.path, std::nullopt, s.disk);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(error_to_string(r.error()), prefix + c.names);
  }
  for (const char* refused : {"Media", "media/films", "Media/Films/Sub", "Other/Deep"}) {
    EXPECT_FALSE(fs::exists(s.dir / refused / ".medialib_root")) << refused;
  }
  EXPECT_EQ(s.cat.count("library_roots"), 2);
  // Films2 shares a prefix with Films but is a different component, so it is accepted.
  EXPECT_TRUE(register_library_root(s.cat.db(), s.str("Media/Films2"), std::nullopt, s.disk));
}

TEST(RegisterRoot, OverlapIsJudgedOnTheFoldersThePathsReallyName) {
  Disk s;
  must(register_library_root(s.cat.db(), s.str("Media/Films"), "影片", s.disk));
  // A root registered through a link is compared by the folder the link leads to.
  s.folder("Real shows/Season 1");
  fs::create_directory_symlink(s.dir / "Real shows", s.dir / "Shows link");
  must(register_library_root(s.cat.db(), (s.dir / "Shows link").string(), std::nullopt, s.disk));
  fs::create_directory_symlink(s.dir / "Media/Films", s.dir / "Films link");
  fs::create_directory_symlink(s.dir / "Media", s.dir / "Media link");
  s.folder("Media/Films/Sub");
  s.folder("Elsewhere");
  fs::create_directory_symlink(s.dir / "Elsewhere", s.dir / "Elsewhere link");
  const std::string prefix =
      "该目录与已添加的库根重叠（相同目录或互为子目录），不能重复添加。冲突库根：";
  struct Case {
    std::string path;
    std::optional<std::string> conflict;  // the root named in the refusal; none: accepted
  };
  // Paths are compared after resolving links and "..", which exist here: a link to Films, a link
  // to Media, and Elsewhere/../Media all resolve into the registered root. The root registered
  // through Shows link is named by that link path, and the real folder it leads to conflicts with
  // it. Elsewhere link leads to an unregistered folder and is accepted.
  const Case cases[] = {
      {(s.dir / "Films link").string(), "影片"},
      {(s.dir / "Media link").string(), "影片"},
      {(s.dir / "Media link/Films/Sub").string(), "影片"},
      {(s.dir / "Elsewhere/../Media/Films/Sub").string(), "影片"},
      {(s.dir / "Real shows").string(), (s.dir / "Shows link").string()},
      {(s.dir / "Real shows/Season 1").string(), (s.dir / "Shows link").string()},
      {(s.dir / "Elsewhere link").string(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = register_library_root(s.cat.db(), c.path, std::nullopt, s.disk);
    if (!c.conflict) {
      EXPECT_TRUE(r) << error_to_string(r.error());
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(error_to_string(r.error()), prefix + *c.conflict);
  }
  EXPECT_FALSE(fs::exists(s.dir / "Media/Films/Sub/.medialib_root"));
  EXPECT_FALSE(fs::exists(s.dir / "Real shows/Season 1/.medialib_root"));
  // Three roots now exist: Films, Shows link and Elsewhere link.
  EXPECT_EQ(s.cat.count("library_roots"), 3);
}

TEST(RegisterRoot, AFolderHoldingTheMarkerOfARegisteredRootIsRefused) {
  Disk s;
  const auto films = must(register_library_root(s.cat.db(), s.str("Films"), "影片", s.disk));
  const auto shows = must(register_library_root(s.cat.db(), s.str("Shows"), std::nullopt, s.disk));
  // The same disks mounted a second time somewhere else.
  const struct {
    std::string folder;
    std::string uuid;
    std::string name;  // how the refusal names the root
  } cases[] = {
      {"Second mount/Films", films.root_uuid, "影片"},
      {"Second mount/Shows", shows.root_uuid, shows.current_path},
  };
  for (const auto& c : cases) {
    s.dir.write(fs::path(c.folder) / ".medialib_root", c.uuid + "\n");
    auto r = register_library_root(s.cat.db(), s.str(c.folder), std::nullopt, s.disk);
    ASSERT_FALSE(r) << c.folder;
    EXPECT_EQ(error_to_string(r.error()), "该目录已是库根「" + c.name + "」的位置，不能重复添加");
    EXPECT_EQ(read_file(s.dir / c.folder / ".medialib_root"), c.uuid + "\n");
  }
  EXPECT_EQ(s.cat.count("library_roots"), 2);
}

TEST(RegisterRoot, OverwritesAnOldMarkerWithANewUuid) {
  Disk s;
  const auto path = s.str("Media");
  s.dir.write("Media/.medialib_root", "0f8fad5b-d9cb-469f-a165-70867728950e");
  auto root = must(register_library_root(s.cat.db(), path, std::nullopt, s.disk));
  // A marker whose UUID belongs to no registered root is overwritten with the new root's UUID.
  EXPECT_NE(root.root_uuid, "0f8fad5b-d9cb-469f-a165-70867728950e");
  EXPECT_EQ(read_file(path + "/.medialib_root"), root.root_uuid);
}

TEST(RegisterRoot, MarkerIsNeverWrittenThroughALink) {
  Disk s;
  const auto path = s.str("Media");
  const auto outside = s.dir.write("outside.txt", "keep");
  // The marker name is a link to a file outside the root. Registering replaces the link with a
  // regular file and leaves the outside file's text as it was.
  fs::create_symlink(outside, path + "/.medialib_root");
  auto root = must(register_library_root(s.cat.db(), path, std::nullopt, s.disk));
  EXPECT_FALSE(fs::is_symlink(path + "/.medialib_root"));
  EXPECT_EQ(read_file(path + "/.medialib_root"), root.root_uuid);
  EXPECT_EQ(read_file(outside), "keep");
}

TEST(RegisterRoot, MarkerWriteFailureStoresNothing) {
  Disk s;
  const auto path = s.str("Media");
  // A folder in the marker's place makes the marker write fail. The system error is appended, and
  // no row is inserted.
  fs::create_directory(path + "/.medialib_root");
  auto r = register_library_root(s.cat.db(), path, std::nullopt, s.disk);
  ASSERT_FALSE(r);
  EXPECT_EQ(error_to_string(r.error()),
            "写入库根标记文件失败：" + path + "/.medialib_root: Is a directory");
  EXPECT_EQ(s.cat.count("library_roots"), 0);
}

TEST(RegisterRoot, DatabaseFailureLeavesTheMarker) {
  Disk s;
  const auto path = s.str("Media");
  s.cat.fail_on("INSERT", "library_roots");
  auto r = register_library_root(s.cat.db(), path, std::nullopt, s.disk);
  ASSERT_FALSE(r);
  EXPECT_EQ(error_to_string(r.error()), "插入 library_roots 失败: boom");
  // When the insert fails, the marker already written stays, still 36 characters long.
  EXPECT_EQ(read_file(path + "/.medialib_root").size(), 36u);
}

// Two registered roots A and B, and a folder "New" to move A to.
struct RebindSetup : Disk {
  db::LibraryRoot a;
  db::LibraryRoot b;
  std::string target;
  // A and B are registered side by side under the one fake volume, and New is created empty as the
  // place to move A to.
  RebindSetup() {
    a = must(register_library_root(cat.db(), str("A"), std::nullopt, disk));
    b = must(register_library_root(cat.db(), str("B"), std::nullopt, disk));
    target = str("New");
  }
};

TEST(RebindRoot, MarkerOfThisRootIsLeftAndTheRootMoves) {
  RebindSetup s;
  s.dir.write("New/.medialib_root", s.a.root_uuid + "\n");
  FakeVolumes other;
  other.add(s.dir.path(), "FFFF-0000");
  // A marker already holding A's UUID is kept byte for byte, including its newline. The serial
  // comes from the volume system passed to this call, and the rebind sets last_seen_at.
  auto r = rebind_library_root(s.cat.db(), s.a.id, s.target,
                               platform::DiskAccess{.volumes = &other});
  ASSERT_TRUE(r) << error_to_string(r.error());
  EXPECT_EQ(read_file(s.target + "/.medialib_root"), s.a.root_uuid + "\n");
  EXPECT_EQ(r->current_path, s.target);
  EXPECT_EQ(r->volume_serial, "FFFF-0000");
  EXPECT_EQ(r->root_uuid, s.a.root_uuid);
  ASSERT_TRUE(r->last_seen_at);
}

// A missing marker, and one naming an unknown UUID, are both replaced by A's UUID without a line
// break.
TEST(RebindRoot, MissingOrForeignMarkerIsWrittenWithThisRootsUuid) {
  for (const std::optional<std::string>& old :
       {std::optional<std::string>{}, std::optional<std::string>{"someone-else"}}) {
    RebindSetup s;
    if (old) s.dir.write("New/.medialib_root", *old);
    auto r = rebind_library_root(s.cat.db(), s.a.id, s.target, s.disk);
    ASSERT_TRUE(r);
    EXPECT_EQ(read_file(s.target + "/.medialib_root"), s.a.root_uuid);
    EXPECT_EQ(r->current_path, s.target);
  }
}

TEST(RebindRoot, FolderOfAnotherRootIsRefusedAndNothingChanges) {
  RebindSetup s;
  const std::string before = s.cat.dump("library_roots");
  // B's folder holds B's marker, so moving A there is refused. The catalogue rows and B's marker
  // stay as they were.
  auto r = rebind_library_root(s.cat.db(), s.a.id, (s.dir / "B").string(), s.disk);
  ASSERT_FALSE(r);
  EXPECT_EQ(error_to_string(r.error()), "该目录已属于另一个库根，请指认正确的目录");
  EXPECT_EQ(s.cat.dump("library_roots"), before);
  EXPECT_EQ(read_file(s.dir / "B/.medialib_root"), s.b.root_uuid);
}

TEST(RebindRoot, Failures) {
  RebindSetup s;
  // An unknown root fails before the folder's marker (here another root's) is looked at.
  auto r = rebind_library_root(s.cat.db(), 99, (s.dir / "B").string(), s.disk);
  ASSERT_FALSE(r);
  EXPECT_EQ(error_to_string(r.error()), "库根不存在：99");

  // A target folder that does not exist is refused with its own message.
  r = rebind_library_root(s.cat.db(), s.a.id, (s.dir / "gone").string(), s.disk);
  ASSERT_FALSE(r);
  EXPECT_EQ(error_to_string(r.error()),
            "指认的目录不存在或不是目录：" + (s.dir / "gone").string());

}

TEST(RebindRoot, EveryCheckComesBeforeTheMarkerIsWritten) {
  RebindSetup s;
  s.folder("B/Sub");
  fs::create_directory_symlink(s.dir / "B", s.dir / "B link");
  const std::string bad = s.str("bad\xff");
  const std::string before = s.cat.dump("library_roots");
  const std::string overlap =
      "该目录与已添加的库根重叠（相同目录或互为子目录），不能重复添加。冲突库根：" +
      s.b.current_path;
  struct Case {
    std::string path;
    std::string error;
  };
  // Relative paths, invalid bytes, a folder inside B whether named directly or through a link, and
  // the folder holding both roots are all refused. In the last case the message names only B, so
  // A's own old folder is not counted as a conflict.
  const Case cases[] = {
      {".", "库根路径必须是绝对路径：."},
      {bad, "指认路径含非法字符：" + (s.dir / "bad\xEF\xBF\xBD").string()},
      {(s.dir / "B/Sub").string(), overlap},
      {(s.dir / "B link/Sub").string(), overlap},
      {s.dir.path().string(), overlap},
  };
  for (const auto& c : cases) {
    auto r = rebind_library_root(s.cat.db(), s.a.id, c.path, s.disk);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(error_to_string(r.error()), c.error);
  }
  // No refused case wrote a marker, and the catalogue dump is unchanged.
  EXPECT_FALSE(fs::exists(bad + "/.medialib_root"));
  EXPECT_FALSE(fs::exists(s.dir / "B/Sub/.medialib_root"));
  EXPECT_FALSE(fs::exists(s.dir / ".medialib_root"));
  EXPECT_EQ(s.cat.dump("library_roots"), before);
}

TEST(RebindRoot, TheRootMayBePointedAtItsOwnFolderAgain) {
  RebindSetup s;
  fs::create_directory_symlink(s.dir / "A", s.dir / "A link");
  // A may be rebound to its own folder directly, through a link, and directly again. The stored
  // current path is the path as given, link included.
  for (const fs::path& place : {s.dir / "A", s.dir / "A link", s.dir / "A"}) {
    auto r = rebind_library_root(s.cat.db(), s.a.id, place.string(), s.disk);
    ASSERT_TRUE(r) << error_to_string(r.error());
    EXPECT_EQ(r->current_path, place.string());
  }
  EXPECT_EQ(read_file(s.dir / "A/.medialib_root"), s.a.root_uuid);
}

TEST(VolumeSerial, OfTheVolumeThatReallyHoldsThePath) {
  TempDir dir;
  FakeVolumes volumes;
  volumes.add(dir / "disk1", "1111-1111");
  volumes.add(dir / "disk2", "2222-2222");
  fs::create_directories(dir / "disk1/Films");
  fs::create_directories(dir / "disk2/Films");
  fs::create_directory_symlink(dir / "disk2/Films", dir / "disk1/Linked");
  // The serial is that of the volume the resolved path lies on. Linked lives under disk1 but
  // points into disk2, so it gets disk2's serial. A path that does not exist yet gets the serial
  // of the volume holding it.
  EXPECT_EQ(volume_serial_of(volumes, (dir / "disk1/Films").string()), "1111-1111");
  EXPECT_EQ(volume_serial_of(volumes, (dir / "disk1/Linked").string()), "2222-2222");
  EXPECT_EQ(volume_serial_of(volumes, (dir / "disk1/not yet").string()), "1111-1111");
  // disk3 lies under no added volume. A relative path and a path with an invalid byte also give no
  // serial.
  EXPECT_EQ(volume_serial_of(volumes, (dir / "disk3").string()), std::nullopt);
  EXPECT_EQ(volume_serial_of(volumes, "disk1/Films"), std::nullopt);
  EXPECT_EQ(volume_serial_of(volumes, (dir / "disk1/\xff").string()), std::nullopt);
}

}  // namespace
}  // namespace corvana::scan
