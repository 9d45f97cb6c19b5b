/*
 * Checks conversion between slash-separated paths and the stored form, which separates with
 * backslashes. to_stored_path drops empty and "." segments and fails on ".." or on a name that
 * holds a backslash. from_stored_path and resolve_stored_path turn it back, and join_stored adds
 * no separator to an empty base.
 */
#include "common/stored_path.hpp"

#include <gtest/gtest.h>

namespace corvana::common {
namespace {

TEST(StoredPath, ConvertsBothWays) {
  auto stored = to_stored_path("Movies/Heat (1995)/Heat.mkv");
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, "Movies\\Heat (1995)\\Heat.mkv");
  EXPECT_EQ(from_stored_path(*stored), std::filesystem::path("Movies/Heat (1995)/Heat.mkv"));
  EXPECT_EQ(resolve_stored_path("/media/disk", *stored),
            std::filesystem::path("/media/disk/Movies/Heat (1995)/Heat.mkv"));
  EXPECT_EQ(*to_stored_path("a//b/./c/"), "a\\b\\c");
  EXPECT_EQ(*to_stored_path("Title: Part 2.mkv"), "Title: Part 2.mkv");  // ":" is ordinary here
}

TEST(StoredPath, RefusesNamesThatWouldSplit) {
  auto r = to_stored_path("Movies/back\\slash.mkv");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("back\\slash.mkv"), std::string::npos);
  EXPECT_FALSE(to_stored_path("a/../b"));
  EXPECT_FALSE(is_storable_name("a\\b"));
}

TEST(StoredPath, Joins) {
  EXPECT_EQ(join_stored("", "x"), "x");
  EXPECT_EQ(join_stored("a\\b", "x"), "a\\b\\x");
}

}  // namespace
}  // namespace corvana::common
