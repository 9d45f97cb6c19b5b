#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "platform/unique_fd.hpp"

extern char** environ;

namespace corvana::platform {

namespace {

std::string system_text(int err) { return std::system_category().message(err); }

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

// posix_spawn's file actions and attributes, destroyed on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

common::Result<pid_t> spawn(const std::filesystem::path& program, const std::vector<std::string>& args,
                            int out_fd, int err_fd) {
  SpawnSetup s;
  int rc = posix_spawn_file_actions_addopen(&s.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&s.actions, out_fd, STDOUT_FILENO);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&s.actions, err_fd, STDERR_FILENO);
  // The child starts with no blocked signals and with SIGPIPE at its default, whatever this
  // process set for itself.
  sigset_t none;
  sigset_t pipe_only;
  sigemptyset(&none);
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&s.attr, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&s.attr, &pipe_only);
  if (rc == 0) rc = posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (rc != 0) return common::fail(system_text(rc));

  std::string program_text = program.string();
  std::vector<std::string> owned;
  owned.reserve(args.size() + 1);
  owned.push_back(program_text);
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(owned.size() + 1);
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  rc = ::posix_spawn(&pid, program_text.c_str(), &s.actions, &s.attr, argv.data(), environ);
  if (rc != 0) return common::fail(system_text(rc));
  return pid;
}

using ChunkHandler = std::function<void(OutputStream, std::string_view)>;

// Reads both pipes until both have closed, handing every chunk to `on_chunk`.
common::Result<void> drain(int out_fd, int err_fd, const ChunkHandler& on_chunk) {
  std::array<pollfd, 2> fds{pollfd{out_fd, POLLIN, 0}, pollfd{err_fd, POLLIN, 0}};
  std::array<char, 65536> buf;
  int open = 2;
  while (open > 0) {
    const int n = ::poll(fds.data(), fds.size(), -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return common::fail("读取子进程输出失败", common::Error(system_text(errno)));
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
      on_chunk(i == 0 ? OutputStream::Stdout : OutputStream::Stderr,
               std::string_view(buf.data(), static_cast<std::size_t>(got)));
    }
  }
  return {};
}

// Starts the child, drains its output into `on_chunk` and reaps it.
common::Result<ExitStatus> run(const std::filesystem::path& program, const std::vector<std::string>& args,
                               const ChunkHandler& on_chunk) {
  CORVANA_TRY_ASSIGN(Pipe out, make_pipe());
  CORVANA_TRY_ASSIGN(Pipe err, make_pipe());
  CORVANA_TRY_ASSIGN(pid_t pid, spawn(program, args, out.write.get(), err.write.get()));
  Child child(pid);
  // Only the child may hold the write ends now, or the pipes would never report their end.
  out.write.reset();
  err.write.reset();
  // Declared after `child`, so that leaving early closes them before the child is reaped: a child
  // still writing then ends instead of blocking.
  UniqueFd out_read = std::move(out.read);
  UniqueFd err_read = std::move(err.read);
  auto drained = drain(out_read.get(), err_read.get(), on_chunk);
  out_read.reset();
  err_read.reset();
  auto status = child.wait();
  if (!drained) return std::unexpected(std::move(drained).error());
  return status;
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
                                           const std::vector<std::string>& args) {
  ProcessOutput output;
  CORVANA_TRY_ASSIGN(output.status, run(program, args, [&](OutputStream s, std::string_view chunk) {
                       (s == OutputStream::Stdout ? output.out : output.err).append(chunk);
                     }));
  return output;
}

common::Result<ExitStatus> run_by_lines(const std::filesystem::path& program,
                                        const std::vector<std::string>& args,
                                        const LineHandler& on_line) {
  LineSplitter out(OutputStream::Stdout, on_line);
  LineSplitter err(OutputStream::Stderr, on_line);
  auto status = run(program, args, [&](OutputStream s, std::string_view chunk) {
    (s == OutputStream::Stdout ? out : err).feed(chunk);
  });
  if (status) {
    out.finish();
    err.finish();
  }
  return status;
}

std::optional<std::filesystem::path> find_program(std::string_view name, std::string_view folders) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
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
