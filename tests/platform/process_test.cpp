// The process runner against real children. /bin/sh is only the child here, driven by an explicit
// argument list like any other program.
#include "platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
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

  // The line runner says whether the child ever ran, so a caller can word a start failure apart.
  bool started = true;
  auto lines = run_by_lines(dir / "no-such-program", {}, [](OutputStream, std::string_view) {}, &started);
  ASSERT_FALSE(lines);
  EXPECT_FALSE(started);
  auto ran = run_by_lines(kSh, {"-c", "exit 4"}, [](OutputStream, std::string_view) {}, &started);
  ASSERT_TRUE(ran);
  EXPECT_TRUE(started);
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
// the end would make it give up (after some 30 seconds, far beyond any busy machine) and say so.
TEST(Process, LinesArriveWhileTheChildRuns) {
  testing::TempDir dir;
  const auto flag = dir / "seen";
  std::vector<std::string> seen;
  auto r = run_by_lines(kSh,
                        {"-c",
                         "echo first; i=0; while [ ! -e \"$1\" ] && [ $i -lt 3000 ]; do sleep 0.01; "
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

// A descriptor opened without close-on-exec, as libraries open their sockets, stays with us; only
// the three standard streams reach the child.
TEST(Process, TheChildInheritsOnlyTheStandardStreams) {
  const int plain = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(plain, 3);
  const int high = ::dup2(plain, 200);
  ASSERT_EQ(high, 200);
  auto out = sh("for n in 0 1 2 \"$1\" \"$2\"; do if [ -e /proc/$$/fd/$n ]; then echo \"$n\"; fi; done",
                {std::to_string(plain), std::to_string(high)});
  ::close(plain);
  ::close(high);
  EXPECT_EQ(out.out, "0\n1\n2\n");
}

// The processes whose parent is this one, those ended but not yet waited for included.
std::set<pid_t> children_of_this_process() {
  std::set<pid_t> out;
  const pid_t self = ::getpid();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (!std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; })) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    // "pid (name) state ppid …"; the name may hold spaces and parentheses itself.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;  // ended while the folder was read
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    if (rest >> state >> parent && parent == self) out.insert(std::stoi(name));
  }
  EXPECT_FALSE(ec) << ec.message();
  return out;
}

// The limits are tiny here because the children never end on their own: nothing but the limit can
// stop them, so a short one is no race.
TEST(Process, AChildPastTheTimeLimitIsKilledAndReaped) {
  const std::pair<const char*, const char*> cases[] = {
      {"silent", "exec sleep 100000"},
      {"streams closed", "exec sleep 100000 >/dev/null 2>&1"},
      {"writing slowly", "exec sh -c 'while :; do echo tick; sleep 0.01; done'"},
  };
  for (const auto& [what, script] : cases) {
    SCOPED_TRACE(what);
    // Children of other tests of this program (a private session bus) may live on beside it.
    const auto before = children_of_this_process();
    auto r = run_captured(kSh, {"-c", script}, RunLimits{std::chrono::milliseconds(200), std::nullopt});
    ASSERT_TRUE(r) << common::error_to_string(r.error());
    EXPECT_EQ(r->limit, LimitPassed::Time);
    EXPECT_EQ(r->status, (ExitStatus{ExitStatus::Kind::Signaled, SIGKILL}));
    // Reaped: the killed child is gone, neither running nor left for a wait.
    EXPECT_EQ(children_of_this_process(), before);
  }
}

TEST(Process, OutputUpToTheLimitIsKeptAndOneByteMoreKillsTheChild) {
  const RunLimits limits{std::nullopt, 1000};
  auto exact = run_captured(kSh, {"-c", "head -c 600 /dev/zero; head -c 400 /dev/zero >&2"}, limits);
  ASSERT_TRUE(exact) << common::error_to_string(exact.error());
  EXPECT_EQ(exact->limit, LimitPassed::None);
  EXPECT_TRUE(exact->status.success());
  EXPECT_EQ(exact->out.size() + exact->err.size(), 1000u);

  auto over = run_captured(kSh, {"-c", "head -c 600 /dev/zero; head -c 401 /dev/zero >&2"}, limits);
  ASSERT_TRUE(over) << common::error_to_string(over.error());
  EXPECT_EQ(over->limit, LimitPassed::Output);
  EXPECT_LE(over->out.size() + over->err.size(), 1000u);

  auto endless = run_captured(kSh, {"-c", "exec cat /dev/zero"}, limits);
  ASSERT_TRUE(endless) << common::error_to_string(endless.error());
  EXPECT_EQ(endless->limit, LimitPassed::Output);
  EXPECT_EQ(endless->status, (ExitStatus{ExitStatus::Kind::Signaled, SIGKILL}));
}

TEST(Process, AChildWithinItsLimitsEndsAsUsual) {
  auto r = run_captured(kSh, {"-c", "printf done; exit 4"}, RunLimits{std::chrono::seconds(30), 4});
  ASSERT_TRUE(r) << common::error_to_string(r.error());
  EXPECT_EQ(r->limit, LimitPassed::None);
  EXPECT_EQ(r->out, "done");
  EXPECT_EQ(r->status, (ExitStatus{ExitStatus::Kind::Exited, 4}));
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

// Sets PATH (or unsets it) and the current folder for one test.
class ScopedPathAndFolder {
 public:
  ScopedPathAndFolder(const char* path, const std::filesystem::path& folder)
      : old_folder_(std::filesystem::current_path()) {
    if (const char* p = std::getenv("PATH")) old_path_ = p;
    if (path) {
      ::setenv("PATH", path, 1);
    } else {
      ::unsetenv("PATH");
    }
    std::filesystem::current_path(folder);
  }
  ~ScopedPathAndFolder() {
    std::filesystem::current_path(old_folder_);
    if (old_path_) {
      ::setenv("PATH", old_path_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }
  ScopedPathAndFolder(const ScopedPathAndFolder&) = delete;
  ScopedPathAndFolder& operator=(const ScopedPathAndFolder&) = delete;

 private:
  std::filesystem::path old_folder_;
  std::optional<std::string> old_path_;
};

TEST(Process, WithoutPathNothingIsFoundInTheCurrentFolder) {
  testing::TempDir dir;
  const auto tool = dir.write("tool", "#!/bin/sh\n");
  std::filesystem::permissions(tool, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  for (const char* path : {static_cast<const char*>(nullptr), ""}) {
    SCOPED_TRACE(path ? "empty PATH" : "no PATH");
    ScopedPathAndFolder scope(path, dir.path());
    EXPECT_EQ(find_program_on_path("tool"), std::nullopt);
  }
  // An empty entry of a PATH that names folders is still the current folder.
  ScopedPathAndFolder scope("/nonexistent:", dir.path());
  EXPECT_EQ(find_program_on_path("tool"), tool);
}

}  // namespace
}  // namespace corvana::platform
