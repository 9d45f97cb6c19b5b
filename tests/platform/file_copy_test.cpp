/*
 * Checks copy_file_new: a copy keeps content, permission bits and modification time, an existing
 * file or link at the target is reported and left alone, and a failed copy leaves no target
 * behind.
 */
#include "platform/file_copy.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/temp_dir.hpp"

namespace corvana::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::string content(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  // Reads the whole file as bytes, so a missing file gives an empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FileCopy, KeepsContentModeAndTime) {
  TempDir dir;
  // 300003 bytes, so the copy has to move more than one small block.
  const auto from = dir.write("a.jpg", std::string(300000, 'x') + "end");
  fs::permissions(from, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  const auto mtime = fs::file_time_type(std::chrono::seconds(1'500'000'000));
  // A fixed whole-second time, so the copied time can be compared exactly.
  fs::last_write_time(from, mtime);

  const auto r = copy_file_new(from, dir / "b.jpg");
  ASSERT_TRUE(r) << common::error_to_string(r.error());
  EXPECT_EQ(*r, CopyOutcome::kCopied);
  EXPECT_EQ(content(dir / "b.jpg"), content(from));
  EXPECT_EQ(fs::status(dir / "b.jpg").permissions(), fs::status(from).permissions());
  EXPECT_EQ(fs::last_write_time(dir / "b.jpg"), mtime);
}

TEST(FileCopy, NeverWritesOverOrThroughWhatIsThere) {
  TempDir dir;
  const auto from = dir.write("a.jpg", "new");
  dir.write("existing.jpg", "old");
  dir.write("target.txt", "keep");
  fs::create_symlink(dir / "target.txt", dir / "link.jpg");
  // A symlink at the target counts as an existing target, even though its own target is a regular
  // file.
  for (const char* name : {"existing.jpg", "link.jpg"}) {
    const auto r = copy_file_new(from, dir / name);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, CopyOutcome::kTargetExisted) << name;
  }
  EXPECT_EQ(content(dir / "existing.jpg"), "old");
  // target.txt still holds "keep", so the link was not written through.
  EXPECT_EQ(content(dir / "target.txt"), "keep");
}

TEST(FileCopy, AFailedCopyLeavesNoPartialTarget) {
  // Reading this file fails at once although it opens as a regular file.
  TempDir dir;
  const auto r = copy_file_new("/proc/self/mem", dir / "copy");
  ASSERT_FALSE(r);
  EXPECT_EQ(common::error_to_string(r.error()), "Input/output error");
  // The failed read leaves no partly written file at the target.
  EXPECT_FALSE(fs::exists(dir / "copy"));

  const auto missing = copy_file_new(dir / "missing", dir / "copy");
  ASSERT_FALSE(missing);
  // A missing source fails with the system's message and creates no target either.
  EXPECT_EQ(common::error_to_string(missing.error()), "No such file or directory");
  EXPECT_FALSE(fs::exists(dir / "copy"));
}

}  // namespace
}  // namespace corvana::platform
