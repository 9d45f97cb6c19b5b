#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "platform/spawn_setup.hpp"
#include "platform/unique_fd.hpp"

extern char** environ;

namespace corvana::platform {

namespace {

using Clock = std::chrono::steady_clock;

std::string system_text(int err) { return std::system_category().message(err); }

// poll's timeout until `deadline` (rounded up, so a wake-up never comes early), or -1 for none.
int poll_timeout(const std::optional<Clock::time_point>& deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

bool passed(const std::optional<Clock::time_point>& deadline) { return deadline && Clock::now() >= *deadline; }

struct Pipe {
  UniqueFd read;   // our end
  UniqueFd write;  // the child's end, closed in the parent once the child is started
};

common::Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    return common::fail("创建管道失败", common::Error(system_text(errno)));
  }
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// A started child that is reaped when this goes out of scope, should the caller leave early.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0) (void)wait();
  }

  // Kills the child; it is reaped by wait() as usual. Unreaped, its pid cannot name another process.
  void kill() {
    if (pid_ > 0) (void)::kill(pid_, SIGKILL);
  }

  // Waits until the child has ended or `deadline` has passed; false on the deadline. The child is
  // not reaped here. Without a pidfd (an old kernel) this cannot wait with a deadline and answers
  // true at once, leaving wait() to block.
  bool wait_until(const std::optional<Clock::time_point>& deadline) {
    if (!deadline || pid_ <= 0) return true;
    // Through syscall(): Debian 12's <sys/pidfd.h> declares pidfd_open without C linkage.
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
    if (pidfd.get() < 0) return true;
    pollfd fd{pidfd.get(), POLLIN, 0};
    for (;;) {
      const int n = ::poll(&fd, 1, poll_timeout(deadline));
      if (n > 0) return true;
      if (n < 0 && errno != EINTR) return true;
      if (passed(deadline)) return false;
    }
  }

  common::Result<ExitStatus> wait() {
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
      const int err = errno;
      pid_ = -1;
      return common::fail("等待子进程失败", common::Error(system_text(err)));
    }
    pid_ = -1;
    if (WIFSIGNALED(status)) return ExitStatus{ExitStatus::Kind::Signaled, WTERMSIG(status)};
    return ExitStatus{ExitStatus::Kind::Exited, WEXITSTATUS(status)};
  }

 private:
  pid_t pid_;  // -1 once reaped
};

common::Result<pid_t> spawn(const std::filesystem::path& program, const std::vector<std::string>& args,
                            int out_fd, int err_fd) {
  SpawnSetup s;
  int rc = posix_spawn_file_actions_addopen(&s.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&s.actions, out_fd, STDOUT_FILENO);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&s.actions, err_fd, STDERR_FILENO);
  // Whatever else is open here (another thread's socket, a descriptor some library opened without
  // close-on-exec) stays with us.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&s.actions, STDERR_FILENO + 1);
  if (rc == 0) rc = set_clean_signals(s.attr);
  if (rc != 0) return common::fail(system_text(rc));

  ArgumentVector argv(program, args);
  pid_t pid = -1;
  rc = ::posix_spawn(&pid, argv.program(), &s.actions, &s.attr, argv.argv(), environ);
  if (rc != 0) return common::fail(system_text(rc));
  return pid;
}

// Takes one chunk of output; false stops the child (it passed the output limit).
using ChunkHandler = std::function<bool(OutputStream, std::string_view)>;

// Reads both pipes until both have closed, handing every chunk to `on_chunk`; stops early when the
// deadline passes or the handler says so, and answers which limit stopped it.
common::Result<LimitPassed> drain(int out_fd, int err_fd, const ChunkHandler& on_chunk,
                                  const std::optional<Clock::time_point>& deadline) {
  std::array<pollfd, 2> fds{pollfd{out_fd, POLLIN, 0}, pollfd{err_fd, POLLIN, 0}};
  std::array<char, 65536> buf;
  int open = 2;
  while (open > 0) {
    const int n = ::poll(fds.data(), fds.size(), poll_timeout(deadline));
    if (n < 0) {
      if (errno == EINTR) continue;
      return common::fail("读取子进程输出失败", common::Error(system_text(errno)));
    }
    if (n == 0) {
      if (passed(deadline)) return LimitPassed::Time;
      continue;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buf.data(), buf.size());
      if (got < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return common::fail("读取子进程输出失败", common::Error(system_text(errno)));
      }
      if (got == 0) {
        fds[i].fd = -1;  // poll skips negative descriptors
        --open;
        continue;
      }
      if (!on_chunk(i == 0 ? OutputStream::Stdout : OutputStream::Stderr,
                    std::string_view(buf.data(), static_cast<std::size_t>(got)))) {
        return LimitPassed::Output;
      }
    }
    // A child that keeps writing never lets poll time out; the deadline holds all the same.
    if (passed(deadline)) return LimitPassed::Time;
  }
  return LimitPassed::None;
}

struct RunEnd {
  ExitStatus status;  // how the child ended
  LimitPassed limit;  // the limit it was killed for, if any
};

// Starts the child, drains its output into `on_chunk` and reaps it; past `time_limit` (or when
// `on_chunk` says stop) it is killed first.
common::Result<RunEnd> run(const std::filesystem::path& program, const std::vector<std::string>& args,
                           const ChunkHandler& on_chunk,
                           const std::optional<std::chrono::milliseconds>& time_limit = std::nullopt,
                           bool* started = nullptr) {
  CORVANA_TRY_ASSIGN(Pipe out, make_pipe());
  CORVANA_TRY_ASSIGN(Pipe err, make_pipe());
  std::optional<Clock::time_point> deadline;
  if (time_limit) deadline = Clock::now() + *time_limit;
  CORVANA_TRY_ASSIGN(pid_t pid, spawn(program, args, out.write.get(), err.write.get()));
  if (started) *started = true;
  Child child(pid);
  // Only the child may hold the write ends now, or the pipes would never report their end.
  out.write.reset();
  err.write.reset();
  // Declared after `child`, so that leaving early closes them before the child is reaped: a child
  // still writing then ends instead of blocking.
  UniqueFd out_read = std::move(out.read);
  UniqueFd err_read = std::move(err.read);
  auto drained = drain(out_read.get(), err_read.get(), on_chunk, deadline);
  LimitPassed limit = drained ? *drained : LimitPassed::None;
  // Killed before its pipes close, so that it ends by this kill and not by a broken pipe.
  if (limit != LimitPassed::None) child.kill();
  out_read.reset();
  err_read.reset();
  // A child may close its streams and still run: the deadline covers its end too.
  if (drained && limit == LimitPassed::None && !child.wait_until(deadline)) {
    limit = LimitPassed::Time;
    child.kill();
  }
  auto status = child.wait();
  if (!drained) return std::unexpected(std::move(drained).error());
  if (!status) return std::unexpected(std::move(status).error());
  return RunEnd{*status, limit};
}

// Splits one stream's chunks into lines.
class LineSplitter {
 public:
  LineSplitter(OutputStream stream, const LineHandler& on_line) : stream_(stream), on_line_(on_line) {}

  void feed(std::string_view chunk) {
    while (!chunk.empty()) {
      const auto nl = chunk.find('\n');
      if (nl == std::string_view::npos) {
        pending_.append(chunk);
        return;
      }
      if (pending_.empty()) {
        emit(chunk.substr(0, nl));
      } else {
        pending_.append(chunk.substr(0, nl));
        emit(pending_);
        pending_.clear();
      }
      chunk.remove_prefix(nl + 1);
    }
  }

  void finish() {
    if (!pending_.empty()) emit(pending_);
    pending_.clear();
  }

 private:
  void emit(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    on_line_(stream_, line);
  }

  OutputStream stream_;        // which stream these lines come from
  const LineHandler& on_line_; // the caller's handler
  std::string pending_;        // the start of a line whose line feed has not arrived yet
};

}  // namespace

std::string exit_code_text(std::uint32_t code) {
  if (code & 0x80000000u) return fmt::format("exit code: {:#x}", code);
  return fmt::format("exit code: {}", code);
}

std::string exit_status_text(const ExitStatus& status) {
  if (status.kind == ExitStatus::Kind::Signaled) return fmt::format("signal: {}", status.code);
  return exit_code_text(static_cast<std::uint32_t>(status.code));
}

common::Result<ProcessOutput> run_captured(const std::filesystem::path& program,
                                           const std::vector<std::string>& args, const RunLimits& limits) {
  ProcessOutput output;
  const auto keep = [&](OutputStream s, std::string_view chunk) {
    if (limits.output_bytes) {
      const std::size_t kept = output.out.size() + output.err.size();
      if (chunk.size() > *limits.output_bytes - kept) return false;
    }
    (s == OutputStream::Stdout ? output.out : output.err).append(chunk);
    return true;
  };
  CORVANA_TRY_ASSIGN(auto end, run(program, args, keep, limits.time));
  output.status = end.status;
  output.limit = end.limit;
  return output;
}

common::Result<ExitStatus> run_by_lines(const std::filesystem::path& program,
                                        const std::vector<std::string>& args,
                                        const LineHandler& on_line, bool* started) {
  if (started) *started = false;
  LineSplitter out(OutputStream::Stdout, on_line);
  LineSplitter err(OutputStream::Stderr, on_line);
  CORVANA_TRY_ASSIGN(auto end, run(program, args, [&](OutputStream s, std::string_view chunk) {
                       (s == OutputStream::Stdout ? out : err).feed(chunk);
                       return true;
                     },
                     std::nullopt, started));
  out.finish();
  err.finish();
  return end.status;
}

std::optional<std::filesystem::path> find_program(std::string_view name, std::string_view folders) {
  if (name.empty() || name.find('/') != std::string_view::npos || folders.empty()) return std::nullopt;
  while (true) {
    const auto colon = folders.find(':');
    const auto folder = folders.substr(0, colon);
    std::filesystem::path candidate = folder.empty() ? std::filesystem::path(".") : std::filesystem::path(folder);
    candidate /= name;
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      std::error_code ec;
      auto absolute = std::filesystem::absolute(candidate, ec);
      if (!ec) return absolute.lexically_normal();
    }
    if (colon == std::string_view::npos) return std::nullopt;
    folders.remove_prefix(colon + 1);
  }
}

std::optional<std::filesystem::path> find_program_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  return find_program(name, path);
}

}  // namespace corvana::platform
