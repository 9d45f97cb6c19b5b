// The process runner against real children. /bin/sh is only the child here, driven by an explicit
// argument list like any other program.
#include "platform/process.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "support/temp_dir.hpp"

namespace corvana::platform {
namespace {

const std::filesystem::path kSh = "/bin/sh";

ProcessOutput sh(const std::string& script, std::vector<std::string> args = {}) {
  std::vector<std::string> argv{"-c", script, "sh"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = run_captured(kSh, argv);
  EXPECT_TRUE(r) << common::error_to_string(r.error());
  return r ? *r : ProcessOutput{};
}

struct Line {
  OutputStream stream;
  std::string text;
  friend bool operator==(const Line&, const Line&) = default;
};

std::vector<Line> sh_lines(const std::string& script, std::vector<std::string> args = {}) {
  std::vector<std::string> argv{"-c", script, "sh"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<Line> lines;
  auto r = run_by_lines(kSh, argv, [&](OutputStream s, std::string_view line) {
    lines.push_back({s, std::string(line)});
  });
  EXPECT_TRUE(r) << common::error_to_string(r.error());
  return lines;
}

TEST(Process, CapturesBothStreamsAndTheExitCode) {
  auto out = sh("printf 'to out'; printf 'to err' >&2; exit 3");
  EXPECT_EQ(out.out, "to out");
  EXPECT_EQ(out.err, "to err");
  EXPECT_EQ(out.status, (ExitStatus{ExitStatus::Kind::Exited, 3}));
  EXPECT_FALSE(out.status.success());
  EXPECT_EQ(exit_status_text(out.status), "exit code: 3");
}

TEST(Process, ChildEndedBySignal) {
  auto out = sh("kill -9 $$");
  EXPECT_EQ(out.status, (ExitStatus{ExitStatus::Kind::Signaled, 9}));
  EXPECT_EQ(exit_status_text(out.status), "signal: 9");
}

TEST(Process, ExitCodeText) {
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0, "exit code: 0"},
      {1, "exit code: 1"},
      {255, "exit code: 255"},
      {0x7FFFFFFF, "exit code: 2147483647"},
      {0x80000000, "exit code: 0x80000000"},
      {3221225781, "exit code: 0xc0000135"},
  };
  for (auto [code, text] : cases) EXPECT_EQ(exit_code_text(code), text);
}

TEST(Process, ArgumentsReachTheChildUnchanged) {
  const std::vector<std::string> args{"two words", "it's \"quoted\"", "$(echo no)", "; rm -rf x", "*", "",
                                      "line\nbreak", "-n"};
  std::vector<std::string> argv{"%s|"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = run_captured("/usr/bin/printf", argv);
  ASSERT_TRUE(r) << common::error_to_string(r.error());
  std::string expected;
  for (const auto& a : args) expected += a + "|";
  EXPECT_EQ(r->out, expected);
}

TEST(Process, StandardInputIsDevNull) {
  auto out = sh("readlink /proc/self/fd/0; if read line; then echo data; else echo eof; fi");
  EXPECT_EQ(out.out, "/dev/null\neof\n");
}

// A child that fills its standard error before writing standard output would stall a runner that
// read standard output to its end first; both pipes are drained together instead.
TEST(Process, MegabyteOnBothPipesDoesNotDeadlock) {
  auto out = sh("head -c 1048576 /dev/zero >&2; head -c 1048576 /dev/zero; head -c 1048576 /dev/zero >&2");
  EXPECT_EQ(out.out.size(), 1048576u);
  EXPECT_EQ(out.err.size(), 2097152u);
  EXPECT_TRUE(out.status.success());
}

TEST(Process, MissingProgramIsAnError) {
  testing::TempDir dir;
  auto r = run_captured(dir / "no-such-program", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().root_cause(), std::system_category().message(ENOENT));
}

// The runner's pipes take the lowest free descriptors of this (single-threaded) test; none of them
// may still be open in the child once it runs.
TEST(Process, RunnerDescriptorsDoNotLeakIntoTheChild) {
  std::vector<int> probes;
  for (int i = 0; i < 4; ++i) probes.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  std::vector<std::string> numbers;
  for (int fd : probes) {
    numbers.push_back(std::to_string(fd));
    ::close(fd);
  }
  auto out = sh("for n in \"$@\"; do if [ -e /proc/$$/fd/$n ]; then echo \"$n\"; fi; done", numbers);
  EXPECT_EQ(out.out, "");
}

TEST(Process, LinesPerStreamInOrder) {
  auto lines = sh_lines("printf 'a\\nb\\r\\n\\nc'; printf 'x\\ny\\n' >&2");
  std::vector<Line> out;
  std::vector<Line> err;
  for (auto& l : lines) (l.stream == OutputStream::Stdout ? out : err).push_back(l);
  EXPECT_EQ(out, (std::vector<Line>{{OutputStream::Stdout, "a"},
                                    {OutputStream::Stdout, "b"},
                                    {OutputStream::Stdout, ""},
                                    {OutputStream::Stdout, "c"}}));
  EXPECT_EQ(err, (std::vector<Line>{{OutputStream::Stderr, "x"}, {OutputStream::Stderr, "y"}}));
}

TEST(Process, LineLongerThanOneRead) {
  auto lines = sh_lines("head -c 200000 /dev/zero | tr '\\0' a; echo; echo end");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, std::string(200000, 'a'));
  EXPECT_EQ(lines[1].text, "end");
}

// The child waits until the handler has seen its first line: a runner that delivered lines only at
// the end would make it give up and say so.
TEST(Process, LinesArriveWhileTheChildRuns) {
  testing::TempDir dir;
  const auto flag = dir / "seen";
  std::vector<std::string> seen;
  auto r = run_by_lines(kSh,
                        {"-c",
                         "echo first; i=0; while [ ! -e \"$1\" ] && [ $i -lt 1000 ]; do sleep 0.01; "
                         "i=$((i+1)); done; if [ -e \"$1\" ]; then echo second; else echo late; fi",
                         "sh", flag.string()},
                        [&](OutputStream, std::string_view line) {
                          seen.emplace_back(line);
                          if (line == "first") dir.write("seen");
                        });
  ASSERT_TRUE(r);
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
}

TEST(Process, ManyLinesOnBothPipes) {
  auto lines = sh_lines("i=0; while [ $i -lt 20000 ]; do echo \"out $i\"; echo \"err $i\" >&2; i=$((i+1)); done");
  std::size_t out = 0;
  std::size_t err = 0;
  for (const auto& l : lines) {
    if (l.stream == OutputStream::Stdout) {
      EXPECT_EQ(l.text, "out " + std::to_string(out++));
    } else {
      EXPECT_EQ(l.text, "err " + std::to_string(err++));
    }
  }
  EXPECT_EQ(out, 20000u);
  EXPECT_EQ(err, 20000u);
}

TEST(Process, FindProgram) {
  testing::TempDir dir;
  namespace fs = std::filesystem;
  const auto plain = dir.write("a/tool", "x");
  const auto runnable = dir.write("b/tool", "x");
  fs::permissions(runnable, fs::perms::owner_exec, fs::perm_options::add);
  fs::create_directories(dir / "c/tool");
  const std::string folders = (dir / "c").string() + ":" + (dir / "a").string() + ":" + (dir / "b").string();

  EXPECT_EQ(find_program("tool", folders), runnable);
  EXPECT_EQ(find_program("tool", (dir / "a").string()), std::nullopt);  // not executable
  EXPECT_EQ(find_program("other", folders), std::nullopt);
  EXPECT_EQ(find_program("b/tool", dir.path().string()), std::nullopt);  // a name with "/" is no name
  EXPECT_EQ(find_program("tool", ""), std::nullopt);
}

}  // namespace
}  // namespace corvana::platform
