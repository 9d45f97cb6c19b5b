// Starting a program and forgetting it, against a recording script.
#include "platform/detached_launch.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/recording_program.hpp"
#include "support/temp_dir.hpp"

namespace corvana::platform {
namespace {

using testing::RecordingProgram;
using testing::TempDir;

// The arguments include a space, quotes, an empty string, a command substitution, a glob and "-".
// Each must reach the program unchanged, so nothing passes through a shell.
TEST(DetachedLaunch, ExactArgumentsNullStreamsNoDescriptorOfOursAndNoZombie) {
  TempDir dir;
  const RecordingProgram program(dir / "bin/player", dir / "records");
  // A descriptor that is not close-on-exec, as libcurl leaves its sockets.
  const auto marker = dir.write("leak-marker");
  // O_RDONLY without O_CLOEXEC makes this descriptor inheritable, and it stays open during
  // launch_detached.
  const int leaky = ::open(marker.c_str(), O_RDONLY);
  ASSERT_GE(leaky, 0);

  const std::vector<std::string> args{"/v/a b.mkv", "--x=\"y\"", "", "$(touch z)", "*", "-"};
  const auto launched = launch_detached(program.path(), args);
  ::close(leaky);
  ASSERT_TRUE(launched) << common::error_to_string(launched.error());

  const auto start = program.wait_for_start();
  ASSERT_TRUE(start);
  // The expected argv is the program path as argv[0], followed by args in order.
  std::vector<std::string> expected{program.path().string()};
  expected.insert(expected.end(), args.begin(), args.end());
  EXPECT_EQ(start->argv, expected);
  // stdin, stdout and stderr must all be /dev/null.
  for (const char* stream : {"0 /dev/null", "1 /dev/null", "2 /dev/null"}) {
    EXPECT_NE(std::find(start->fds.begin(), start->fds.end(), stream), start->fds.end()) << stream;
  }
  for (const auto& fd : start->fds) EXPECT_EQ(fd.find("leak-marker"), std::string::npos) << fd;

  // Once the script has ended it is reaped without anyone waiting for it.
  const auto proc = std::filesystem::path("/proc") / std::to_string(start->pid);
  // /proc/<pid> disappears only once the process has been reaped. The check goes through
  // testing::eventually, since the script ends on its own time.
  EXPECT_TRUE(testing::eventually([&] { return !std::filesystem::exists(proc); }))
      << "the player stayed a zombie";
  EXPECT_EQ(testing::zombie_children(), std::vector<int>{});
}

// A missing file and a file that cannot be executed both fail at launch, and the error text is
// exactly the system's reason.
TEST(DetachedLaunch, AFailedStartAnswersTheSystemsReason) {
  TempDir dir;
  const auto garbage = dir.write("garbage", "not a program\n");
  // owner_all grants execute permission, so the failure comes from the file's format rather than
  // from permissions.
  std::filesystem::permissions(garbage, std::filesystem::perms::owner_all);
  const struct {
    std::filesystem::path program;
    const char* reason;
  } cases[] = {
      {dir / "missing", "No such file or directory"},
      {garbage, "Exec format error"},
  };
  for (const auto& c : cases) {
    const auto r = launch_detached(c.program, {});
    ASSERT_FALSE(r) << c.program;
    EXPECT_EQ(common::error_to_string(r.error()), c.reason);
  }
}

}  // namespace
}  // namespace corvana::platform
