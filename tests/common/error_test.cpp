/*
 * Checks that context() adds one message per level, so error_to_string joins them outermost first
 * with ": ". message() gives the outermost text, root_cause() the innermost, and values pass
 * through CORVANA_TRY and CORVANA_TRY_ASSIGN unchanged.
 */
#include "common/error.hpp"

#include <gtest/gtest.h>

namespace corvana::common {
namespace {

Result<int> inner(bool ok) {
  if (!ok) return fail("disk full");
  return 7;
}

Result<int> outer(bool ok) {
  CORVANA_TRY_ASSIGN(int v, context(inner(ok), "写入失败"));
  // On success v is 7 from inner, so outer gives 8.
  return v + 1;
}

Status outermost(bool ok) {
  CORVANA_TRY(context(outer(ok), "保存设置失败"));
  return {};
}

TEST(Error, ChainJoinsOutermostFirst) {
  auto r = outermost(false);
  ASSERT_FALSE(r);
  EXPECT_EQ(error_to_string(r.error()), "保存设置失败: 写入失败: disk full");
  EXPECT_EQ(r.error().message(), "保存设置失败");
  EXPECT_EQ(r.error().root_cause(), "disk full");
}

TEST(Error, ValuesPassThroughUntouched) {
  auto r = outer(true);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 8);
  EXPECT_TRUE(outermost(true));
}

}  // namespace
}  // namespace corvana::common
