// Finding moved roots: temporary folders as volumes, a real catalogue.
#include "scan/root_resolution.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "db/support/fixture.hpp"
#include "scan/fake_volumes.hpp"
#include "scan/library_root_disk.hpp"
#include "support/faulty_file_system.hpp"

namespace corvana::scan {
namespace {

namespace fs = std::filesystem;
using common::error_to_string;
using testing::Catalogue;
using testing::FakeVolumes;
using testing::must;
using testing::TempDir;

// Each test writes one of these two root uuids into a stored root and into marker files, so the
// resolver can only match a marker to the root whose uuid is its text.
constexpr const char* kUuidA = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kUuidB = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

// Three volumes E, F and G (G without a serial) in one temporary folder.
struct Drives {
  Catalogue cat;
  TempDir dir;
  FakeVolumes volumes;
  // The tests read `listed` to see which folders the search opened and fill `unlistable` with
  // folders it must fail to list.
  testing::FaultyFileSystem files;
  // Declared after `files` and `volumes`, so the pointers it takes are to members that are already
  // constructed; every file and volume access of the resolver goes through these two.
  platform::DiskAccess disk{.files = &files, .volumes = &volumes};

  // E and F get distinct serials and G none, so a root can be matched by serial only on E or F,
  // and a relocation onto F must take F's serial.
  Drives() {
    for (const char* v : {"E", "F", "G"}) fs::create_directories(dir / v);
    volumes.add(dir / "E", "AAAA-0001");
    volumes.add(dir / "F", "BBBB-0002");
    volumes.add(dir / "G");
  }
  // Expected paths are compared as strings, so they are built from the temporary folder exactly as
  // the roots and markers are.
  std::string vol(const fs::path& rel) { return (dir / rel).string(); }
  // A root stored at `path` with `serial`.
  std::int64_t add_root(const char* uuid, const fs::path& rel,
                        std::optional<std::string> serial = {}) {
    return must(db::with_tx_add_library_root(
        cat.db(), {.root_uuid = uuid, .label = {}, .current_path = vol(rel),
                   .volume_serial = std::move(serial)}));
  }
  // The marker's content is what the resolver compares with a root's uuid; one test adds a
  // trailing CR LF and still expects a match.
  void marker(const fs::path& folder_rel, const std::string& text) {
    dir.write(folder_rel / ".medialib_root", text);
  }
  // A failure is recorded without stopping here, and an empty list comes back, so each caller's
  // size assertion ends the test instead of indexing past the end.
  std::vector<RootResolution> resolve() {
    auto r = resolve_library_roots(cat.db(), disk);
    EXPECT_TRUE(r) << error_to_string(r.error());
    return r ? *r : std::vector<RootResolution>{};
  }
};


TEST(ResolveRoots, RootAtItsPlaceIsUnchangedAndTouched) {
  Drives d;
  d.add_root(kUuidA, "E/Media", "AAAA-0001");
  d.marker("E/Media", kUuidA);
  const auto r = d.resolve();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(common::to_json_text(r[0].outcome), R"({"kind":"unchanged"})");
  EXPECT_TRUE(r[0].root.last_seen_at);
  EXPECT_EQ(r[0].root.current_path, d.vol("E/Media"));
}

// The root was stored on G without a serial; finding its marker on F both rewrites its path and
// gives it F's serial, and the stored row shows the new path.
TEST(ResolveRoots, MovedRootIsRelocatedWithItsNewSerial) {
  Drives d;
  const auto id = d.add_root(kUuidA, "G/Media");
  d.marker("F/Archive/Media", std::string(kUuidA) + "\r\n");
  const auto r = d.resolve();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(common::to_json_text(r[0].outcome),
            R"({"kind":"relocated","path":")" + d.vol("F/Archive/Media") + "\"}");
  EXPECT_EQ(r[0].root.current_path, d.vol("F/Archive/Media"));
  EXPECT_EQ(r[0].root.volume_serial, "BBBB-0002");
  EXPECT_TRUE(r[0].root.last_seen_at);
  auto stored = must(db::with_conn_root_by_id(d.cat.db(), id));
  EXPECT_EQ(stored->current_path, d.vol("F/Archive/Media"));
}

// Counting the marker file as a level below the volume, a/b/c/d/e/.medialib_root lies six deep and
// is found, while 1/2/3/4/5/6/.medialib_root lies seven deep, so that root stays notFound and is
// never marked as seen.
TEST(ResolveRoots, MarkerFileAtDepthSixIsFoundAndAtSevenNot) {
  Drives d;
  d.add_root(kUuidA, "gone/A");
  d.add_root(kUuidB, "gone/B");
  d.marker("E/a/b/c/d/e", kUuidA);
  d.marker("E/1/2/3/4/5/6", kUuidB);
  const auto r = d.resolve();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(common::to_json_text(r[0].outcome), R"({"kind":"relocated","path":")" + d.vol("E/a/b/c/d/e") + "\"}");
  EXPECT_EQ(common::to_json_text(r[1].outcome), R"({"kind":"notFound"})");
  EXPECT_FALSE(r[1].root.last_seen_at);
}

// F's marker sits higher than E's, yet E's copy wins: drives are tried in order before depth
// counts.
TEST(ResolveRoots, FirstCopyInDriveOrderWins) {
  Drives d;
  d.add_root(kUuidA, "gone/A");
  d.marker("F/Media", kUuidA);
  d.marker("E/x/y/Media", kUuidA);
  const auto r = d.resolve();
  EXPECT_EQ(r[0].root.current_path, d.vol("E/x/y/Media"));
}

// The upper-case name, a folder named like the marker and a symlink to a file holding the uuid are
// all passed over, so the root is notFound.
TEST(ResolveRoots, OnlyARegularFileNamedExactlySoIsAMarker) {
  Drives d;
  d.add_root(kUuidA, "gone/A");
  d.marker("E/upper", "x");
  fs::rename(d.dir / "E/upper/.medialib_root", d.dir / "E/upper/.MEDIALIB_ROOT");
  d.dir.write("E/upper/.MEDIALIB_ROOT", kUuidA);
  d.dir.write("E/folder/.medialib_root/inner.txt", kUuidA);
  d.dir.write("E/real.txt", kUuidA);
  fs::create_directories(d.dir / "E/linked");
  fs::create_symlink(d.dir / "E/real.txt", d.dir / "E/linked/.medialib_root");
  const auto r = d.resolve();
  EXPECT_EQ(common::to_json_text(r[0].outcome), R"({"kind":"notFound"})");
}

// A matching serial alone, with no marker found, gives only a candidate path at the volume's top;
// the stored rows, compared as a dump, are left exactly as they were.
TEST(ResolveRoots, DriveWithTheStoredSerialIsOnlyACandidate) {
  Drives d;
  d.add_root(kUuidA, "gone/A", "BBBB-0002");
  d.add_root(kUuidB, "gone/B", "CCCC-0003");
  d.add_root("no-serial", "gone/C");
  const std::string before = d.cat.dump("library_roots");
  const auto r = d.resolve();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(common::to_json_text(r[0].outcome),
            R"({"kind":"volumeSerialCandidate","path":")" + d.vol("F") + "\"}");
  EXPECT_EQ(common::to_json_text(r[1].outcome), R"({"kind":"notFound"})");
  EXPECT_EQ(common::to_json_text(r[2].outcome), R"({"kind":"notFound"})");
  EXPECT_EQ(d.cat.dump("library_roots"), before);
}

// The first root's marker folder has a name that is not UTF-8, so the whole command fails; root B,
// resolved after it, keeps an empty last_seen_at.
TEST(ResolveRoots, HitInAFolderThatIsNotUtf8FailsTheCommandBeforeLaterRoots) {
  Drives d;
  d.add_root(kUuidA, "gone/A");
  const auto b = d.add_root(kUuidB, "E/B");
  d.marker("E/B", kUuidB);
  d.marker("F/bad\xff", kUuidA);
  auto r = resolve_library_roots(d.cat.db(), d.disk);
  ASSERT_FALSE(r);
  EXPECT_EQ(error_to_string(r.error()),
            "命中的库根路径含非法字符：" + d.vol("F/bad\xEF\xBF\xBD"));
  EXPECT_FALSE(must(db::with_conn_root_by_id(d.cat.db(), b))->last_seen_at);
}

// The sorted list of listed folders holds no duplicates, so no folder is walked twice; both roots
// are found on E and F, so G is never listed.
TEST(ResolveRoots, EachVolumeIsWalkedAtMostOnceAndOnlyAsFarAsNeeded) {
  Drives d;
  d.add_root(kUuidA, "gone/A");
  d.add_root(kUuidB, "gone/B");
  d.marker("F/one/A", kUuidA);
  d.marker("E/two/B", kUuidB);  // met while A is searched for on E, remembered for B
  d.dir.write("G/deep/x.txt");
  const auto r = d.resolve();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].root.current_path, d.vol("F/one/A"));
  EXPECT_EQ(r[1].root.current_path, d.vol("E/two/B"));
  auto listed = d.files.listed;
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(std::adjacent_find(listed.begin(), listed.end()), listed.end());
  EXPECT_EQ(std::count(listed.begin(), listed.end(), d.dir / "G"), 0);
}

// The unlistable folder on E is skipped rather than failing the search, and a volume whose folder
// is absent is dropped from the drive list.
TEST(ResolveRoots, UnlistableFoldersAndGoneDrivesArePassedOver) {
  Drives d;
  d.add_root(kUuidA, "gone/A");
  d.marker("E/locked/A", kUuidA);
  d.marker("F/open/A", kUuidA);
  d.files.unlistable.insert(d.dir / "E/locked");
  d.volumes.add(d.dir / "D-missing", "AAAA-0001");
  EXPECT_EQ(list_drive_roots(d.disk),
            (std::vector<std::string>{d.vol("E"), d.vol("F"), d.vol("G")}));
  const auto r = d.resolve();
  EXPECT_EQ(r[0].root.current_path, d.vol("F/open/A"));
}

// Unset optional fields are written as null, and the keys come in a fixed order.
TEST(ResolveRoots, ResolutionRecord) {
  RootResolution r;
  r.root.id = 3;
  r.root.root_uuid = "u";
  r.root.current_path = "/media/x";
  r.outcome = ResolveOutcome{ResolveOutcome::Kind::Relocated, "/media/x"};
  common::JsonWriter out;
  r.write_json(out);
  EXPECT_EQ(out.str(),
            R"({"root":{"id":3,"rootUuid":"u","label":null,"currentPath":"/media/x",)"
            R"("volumeSerial":null,"lastSeenAt":null},"outcome":{"kind":"relocated",)"
            R"("path":"/media/x"}})");
}

}  // namespace
}  // namespace corvana::scan
