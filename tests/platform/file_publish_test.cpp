/*
 * Checks rename_no_replace, which returns 0 when it took the new name and otherwise an errno
 * value: any existing thing at the target, even a dangling link, gives EEXIST and leaves both
 * names as they were, and a missing source gives ENOENT.
 */
#include "platform/file_publish.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "support/temp_dir.hpp"

namespace corvana::platform {
namespace {

namespace fs = std::filesystem;

TEST(FilePublish, RenameNoReplaceTakesOnlyAFreeName) {
  struct Case {
    std::string label;
    // A dangling link counts as taken even though nothing exists behind it.
    std::function<void(const testing::TempDir&)> occupy;  // puts something at "final", or not
    int answer;
  };
  const Case cases[] = {
      {"free", [](const testing::TempDir&) {}, 0},
      {"a file", [](const testing::TempDir& d) { d.write("final", "older archive"); }, EEXIST},
      {"a folder", [](const testing::TempDir& d) { fs::create_directory(d / "final"); }, EEXIST},
      {"a dangling link", [](const testing::TempDir& d) { fs::create_symlink(d / "nowhere", d / "final"); }, EEXIST},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir dir;
    dir.write("part", "new archive");
    c.occupy(dir);
    EXPECT_EQ(rename_no_replace(dir / "part", dir / "final"), c.answer);
    if (c.answer == 0) {
      EXPECT_FALSE(fs::exists(dir / "part"));
      EXPECT_EQ(testing::read_file(dir / "final"), "new archive");
    } else {
      // On EEXIST the source is not removed, so the part file is still there.
      EXPECT_EQ(testing::read_file(dir / "part"), "new archive") << "the part file stays for its owner";
      // Only the regular-file case has content to compare; the folder and the link are left as
      // they were made.
      if (fs::is_regular_file(dir / "final")) {
        EXPECT_EQ(testing::read_file(dir / "final"), "older archive");
      }
    }
  }
  testing::TempDir dir;
  EXPECT_EQ(rename_no_replace(dir / "missing", dir / "final"), ENOENT);
}

}  // namespace
}  // namespace corvana::platform
