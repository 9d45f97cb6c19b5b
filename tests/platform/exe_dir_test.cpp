/*
 * Checks exe_dir against this test binary, and parent_folder on absolute, root, bare and empty
 * paths, including the error text given when there is no parent.
 */
#include "platform/exe_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace corvana::platform {
namespace {

TEST(ExeDir, IsTheFolderOfThisTestProgram) {
  auto dir = exe_dir();
  ASSERT_TRUE(dir) << common::error_to_string(dir.error());
  EXPECT_TRUE(dir->is_absolute());
  // The binary is expected to be named platform_tests.
  EXPECT_TRUE(std::filesystem::is_regular_file(*dir / "platform_tests"));
}

TEST(ExeDir, ParentFolder) {
  struct Case {
    std::filesystem::path exe;
    std::optional<std::filesystem::path> parent;  // nothing: the "no parent" error
  };
  // "/" has no parent of its own, while "/corvana" gives "/"; a bare name and an empty path also
  // give no parent.
  const Case cases[] = {
      {"/opt/corvana/bin/corvana", "/opt/corvana/bin"},
      {"/corvana", "/"},
      {"/", std::nullopt},
      {"corvana", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = parent_folder(c.exe);
    if (c.parent) {
      ASSERT_TRUE(r) << c.exe;
      EXPECT_EQ(*r, *c.parent);
    } else {
      ASSERT_FALSE(r) << c.exe;
      EXPECT_EQ(common::error_to_string(r.error()), "可执行文件路径缺少父目录");
    }
  }
}

}  // namespace
}  // namespace corvana::platform
