/*
 * Tests for reading and writing small files through the platform helpers, using real temporary
 * folders that hold regular files, links, folders and named pipes. The read tests check that only
 * a regular file within the byte limit yields its text. The write tests check that a write creates
 * or truncates the file and replaces a link instead of writing through it.
 */
#include "platform/small_file.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_dir.hpp"

namespace corvana::platform {
namespace {

namespace fs = std::filesystem;

TEST(SmallFile, ReadsOnlyRegularFilesUpToTheLimit) {
  testing::TempDir dir;
  dir.write("ok", "hello");
  // A file of exactly the limit (16 bytes) is still read, while the 17-byte one below is refused,
  // so the limit is inclusive.
  dir.write("exact", std::string(16, 'x'));
  dir.write("long", std::string(17, 'x'));
  fs::create_symlink(dir / "ok", dir / "link");
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);

  EXPECT_EQ(read_small_file(dir / "ok", 16), "hello");
  EXPECT_EQ(read_small_file(dir / "exact", 16), std::string(16, 'x'));
  EXPECT_EQ(read_small_file(dir / "long", 16), std::nullopt);
  // A link to a readable regular file is refused, so the read does not follow links.
  EXPECT_EQ(read_small_file(dir / "link", 16), std::nullopt);
  EXPECT_EQ(read_small_file(dir / "folder", 16), std::nullopt);
  EXPECT_EQ(read_small_file(dir / "fifo", 16), std::nullopt);  // and does not wait for a writer
  EXPECT_EQ(read_small_file(dir / "missing", 16), std::nullopt);
}

TEST(SmallFile, WritesCreateOrRewriteAndNeverFollowALink) {
  testing::TempDir dir;
  ASSERT_TRUE(write_small_file(dir / "new", "abc"));
  EXPECT_EQ(testing::read_file(dir / "new"), "abc");

  dir.write("old", "a much longer text");
  ASSERT_TRUE(write_small_file(dir / "old", "short"));
  EXPECT_EQ(testing::read_file(dir / "old"), "short");

  dir.write("target", "keep me");
  fs::create_symlink(dir / "target", dir / "link");
  // Writing to the link replaces the link itself with a regular file, and the file it pointed to
  // keeps its old text.
  ASSERT_TRUE(write_small_file(dir / "link", "mine"));
  EXPECT_FALSE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(testing::read_file(dir / "link"), "mine");
  EXPECT_EQ(testing::read_file(dir / "target"), "keep me");

  fs::create_symlink(dir / "nowhere", dir / "dangling");
  // A dangling link is replaced too, and its missing target is never created.
  ASSERT_TRUE(write_small_file(dir / "dangling", "x"));
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  EXPECT_EQ(testing::read_file(dir / "dangling"), "x");
}

TEST(SmallFile, FolderOrSpecialFileOfThatNameFails) {
  testing::TempDir dir;
  fs::create_directory(dir / "folder");
  auto r = write_small_file(dir / "folder", "x");
  ASSERT_FALSE(r);
  // A folder's refusal carries the system's error text.
  EXPECT_EQ(common::error_to_string(r.error()), "Is a directory");

  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  r = write_small_file(dir / "fifo", "x");
  ASSERT_FALSE(r);
  // A named pipe is refused with the library's own message rather than a system error text.
  EXPECT_EQ(common::error_to_string(r.error()), "不是普通文件");
}

}  // namespace
}  // namespace corvana::platform
