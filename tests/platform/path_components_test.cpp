/*
 * Checks path_components, which drops empty and "." components but keeps "/" and "..", and
 * components_below, which gives the components of a path below a root by whole components, or
 * nothing when the path is not under that root.
 */
#include "platform/path_components.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvana::platform {
namespace {

using Parts = std::vector<std::string>;

TEST(PathComponents, EmptyAndDotComponentsDoNotCount) {
  EXPECT_EQ(path_components("/a/./b//c/"), (Parts{"/", "a", "b", "c"}));
  // ".." is kept as a component, not resolved against "a".
  EXPECT_EQ(path_components("a/../b"), (Parts{"a", "..", "b"}));
  EXPECT_EQ(path_components(""), Parts{});
}

TEST(PathComponents, BelowARootByWholeComponents) {
  struct Case {
    const char* root;
    const char* path;
    std::optional<Parts> below;
  };
  const Case cases[] = {
      {"/r", "/r/a/b", Parts{"a", "b"}},
      {"/r/", "/r/./a", Parts{"a"}},
      {"/r", "/r", Parts{}},
      {"/r", "/rr/a", std::nullopt},
      {"/r/a", "/r", std::nullopt},
      {"", "a/b", Parts{"a", "b"}},
      {"/", "/a", Parts{"a"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(components_below(c.root, c.path), c.below) << c.root << " " << c.path;
  }
}

}  // namespace
}  // namespace corvana::platform
