/*
 * Gives each launch a fresh SpawnSetup, fills it in prepare, spawns the program and only then
 * starts the reaper thread for the new pid. If preparing or spawning fails, the call returns the
 * system's text for that error number and no thread is started.
 */
#include "platform/detached_launch.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "common/diagnostics.hpp"
#include "platform/spawn_setup.hpp"

extern char** environ;

namespace corvana::platform {

namespace {

std::string system_text(int err) { return std::system_category().message(err); }

// Answers 0 or the error number of the first call that failed. Each step runs only while rc is 0,
// so no action is added after a failure. The descriptor sweep is added after the three opens, so
// it starts at 3 and leaves the new standard streams alone.
int prepare(SpawnSetup& s) {
  int rc = posix_spawn_file_actions_addopen(&s.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_addopen(&s.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_addopen(&s.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&s.actions, STDERR_FILENO + 1);
  if (rc == 0) rc = set_clean_signals(s.attr, POSIX_SPAWN_SETSID);
  return rc;
}

// Collects the exit status of `pid` once it ends, so the kernel can forget it.
void reap_when_done(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      // Retries only when interrupted; any other failure of waitpid ends the thread without a
      // status.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error& e) {
    // The player runs all the same; only its exit status stays unclaimed until we end.
    common::write_diagnostic(std::string("无法为播放器进程启动回收线程：") + e.what());
  }
}

}  // namespace

common::Status launch_detached(const std::filesystem::path& program,
                               const std::vector<std::string>& args) {
  SpawnSetup s;
  // The posix_spawn family returns its error number rather than setting errno, so rc itself is
  // turned into text.
  if (const int rc = prepare(s); rc != 0) return common::fail(system_text(rc));
  ArgumentVector argv(program, args);
  pid_t pid = -1;
  // The child gets our environment unchanged through environ.
  const int rc = ::posix_spawn(&pid, argv.program(), &s.actions, &s.attr, argv.argv(), environ);
  if (rc != 0) return common::fail(system_text(rc));
  reap_when_done(pid);
  return {};
}

}  // namespace corvana::platform
