/*
 * Checks the real file system's stat and list_dir: modification times cut to whole seconds toward
 * zero, entry kinds, per-entry stat chosen by a callback, errors kept for dangling links, and
 * whether a link given as the folder to list is followed.
 */
#include "platform/file_system.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/temp_dir.hpp"

namespace corvana::platform {
namespace {

namespace fs = std::filesystem;

void set_mtime(const fs::path& path, time_t sec, long nsec) {
  // UTIME_OMIT leaves the access time alone; AT_SYMLINK_NOFOLLOW sets the time on a link itself
  // rather than on its target.
  const timespec times[2] = {{0, UTIME_OMIT}, {sec, nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Keyed by name, so checks do not depend on listing order; a repeated name would keep the last
// entry.
std::map<std::string, DirEntry> by_name(const DirListing& listing) {
  std::map<std::string, DirEntry> out;
  for (const auto& e : listing.entries) out[e.name] = e;
  return out;
}

TEST(FileSystem, TimesAreWholeSecondsTruncatedTowardZero) {
  testing::TempDir dir;
  const auto file = dir.write("a.mkv", "x");
  struct Case {
    time_t sec;
    long nsec;
    std::int64_t expected;
  };
  // -1.5 s is stored as -2 s + 0.5 s.
  const Case cases[] = {{1, 900000000, 1}, {-2, 500000000, -1}, {-2, 0, -2}, {0, 0, 0},
                        {1700000000, 999999999, 1700000000}, {-100, 1, -99}};
  for (const auto& c : cases) {
    set_mtime(file, c.sec, c.nsec);
    auto st = real_file_system().stat(file, false);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->mtime, c.expected) << c.sec << "." << c.nsec;
  }
}

TEST(FileSystem, ListingGivesKindsAndTheMetadataAskedFor) {
  testing::TempDir dir;
  dir.write("film.mkv", "12345");
  dir.write("notes.txt", "1");
  fs::create_directory(dir / "Sub");
  fs::create_symlink(dir / "film.mkv", dir / "link.mkv");
  fs::create_symlink(dir / "nowhere", dir / "dangling.mkv");
  ASSERT_EQ(::mkfifo((dir / "pipe.mkv").c_str(), 0644), 0);

  // Follow for links, own metadata for regular files, nothing for the rest.
  auto listing = real_file_system().list_dir(dir.path(), false,
                                             [](std::string_view name, EntryKind kind) {
                                               // The callback picks a stat mode per entry from its
                                               // name and kind: None gives no stat at all, Follow
                                               // reports what a link leads to.
                                               if (name == "notes.txt") return StatMode::None;
                                               return kind == EntryKind::Symlink
                                                          ? StatMode::Follow
                                                          : StatMode::NoFollow;
                                             });
  ASSERT_TRUE(listing);
  auto e = by_name(*listing);
  // Six entries, with no "." or ".." among them.
  ASSERT_EQ(e.size(), 6u);
  // listing->dir describes the listed folder itself.
  EXPECT_EQ(listing->dir.kind, EntryKind::Directory);

  EXPECT_EQ(e["film.mkv"].kind, EntryKind::Regular);
  ASSERT_TRUE(e["film.mkv"].stat);
  EXPECT_EQ(e["film.mkv"].stat->size, 5u);
  EXPECT_EQ(e["notes.txt"].kind, EntryKind::Regular);
  EXPECT_FALSE(e["notes.txt"].stat);
  EXPECT_EQ(e["Sub"].kind, EntryKind::Directory);
  EXPECT_EQ(e["pipe.mkv"].kind, EntryKind::Other);

  // A followed link reports the file it leads to; a dangling one the system's error.
  EXPECT_EQ(e["link.mkv"].kind, EntryKind::Symlink);
  ASSERT_TRUE(e["link.mkv"].stat);
  EXPECT_EQ(e["link.mkv"].stat->kind, EntryKind::Regular);
  EXPECT_EQ(e["link.mkv"].stat->size, 5u);
  EXPECT_EQ(e["dangling.mkv"].kind, EntryKind::Symlink);
  EXPECT_FALSE(e["dangling.mkv"].stat);
  // The failed stat of the dangling link keeps the system error ENOENT in stat_error.
  EXPECT_EQ(e["dangling.mkv"].stat_error.value(), ENOENT);
}

TEST(FileSystem, AFolderLinkIsListedOnlyWhenAskedToFollowIt) {
  testing::TempDir dir;
  dir.write("real/a.mkv");
  fs::create_directory_symlink(dir / "real", dir / "link");
  // The second argument decides whether a link given as the folder to list is followed; false
  // refuses to list it.
  auto refused = real_file_system().list_dir(dir / "link", false, {});
  ASSERT_FALSE(refused);
  auto followed = real_file_system().list_dir(dir / "link", true, {});
  ASSERT_TRUE(followed);
  ASSERT_EQ(followed->entries.size(), 1u);
  EXPECT_EQ(followed->entries[0].name, "a.mkv");
}

TEST(FileSystem, MissingFolderIsTheSystemsError) {
  testing::TempDir dir;
  auto r = real_file_system().list_dir(dir / "gone", true, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().value(), ENOENT);
  // system_error_text gives the system's message for the error code.
  EXPECT_EQ(system_error_text(r.error()), "No such file or directory");
}

}  // namespace
}  // namespace corvana::platform
