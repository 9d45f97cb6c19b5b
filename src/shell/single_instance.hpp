// One running instance per user: a lock file and a Unix socket in the user's runtime folder.
//
// At start, before anything else, the program finds its runtime folder (instance_runtime_dir:
// $XDG_RUNTIME_DIR/corvana, else "corvana-{uid}" in the temporary folder; a folder that is not
// ours alone is refused) and tries to take the lock (acquire_instance). The first start gets an
// InstanceLock: it holds the lock file (flock) and listens on the socket for the rest of the
// process; the main loop watches listen_fd() and, for each peer accept_peer() lets through (same
// user only, SO_PEERCRED), reads one PeerRequest and answers it once its window is shown. A later
// start finds the lock taken and calls hand_over instead: it sends its start-up activation token
// and waits for the answer, then ends. The lock goes with the process (the kernel drops it), and
// every descriptor here is close-on-exec, so no child process keeps it alive.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "platform/unique_fd.hpp"

namespace corvana::shell {

// The program's folder in the user's runtime folder, created 0700 if missing. Errors:
// "创建运行时目录失败：{path}" over the system's text; "运行时目录不安全（须为当前用户独有）：{path}"
// when it is a link, not a folder, another user's, or open to others.
common::Result<std::filesystem::path> instance_runtime_dir();
// The same check for a given folder (created if missing).
common::Result<std::filesystem::path> ensure_private_dir(const std::filesystem::path& dir);

// The running instance's hold on the lock and its listening socket.
class InstanceLock {
 public:
  InstanceLock(platform::UniqueFd lock, platform::UniqueFd listener)
      : lock_(std::move(lock)), listener_(std::move(listener)) {}

  // The listening socket (non-blocking), for the main loop to watch.
  int listen_fd() const { return listener_.get(); }
  // The next waiting peer of our own user, non-blocking; nothing when none waits. Peers of
  // another user are closed unread.
  std::optional<platform::UniqueFd> accept_peer();

 private:
  platform::UniqueFd lock_;      // the flock'ed lock file
  platform::UniqueFd listener_;  // the Unix socket
};

// Takes the lock in `dir` and listens on its socket; nothing when another process holds the lock.
// Error: "获取单实例锁失败：{path}" over the system's text.
common::Result<std::optional<InstanceLock>> acquire_instance(const std::filesystem::path& dir);

// One peer's request, read as it arrives: "activate", a blank and the token (maybe empty), "\n".
class PeerRequest {
 public:
  explicit PeerRequest(platform::UniqueFd fd) : fd_(std::move(fd)) {}
  enum class State { More, Done, Failed };
  // Reads what is there (non-blocking).
  State read_available();
  int fd() const { return fd_.get(); }
  // The activation token of a Done request ("" when the peer had none).
  const std::string& token() const { return token_; }
  // Tells the peer its request was carried out; the connection closes with the request.
  void answer();

 private:
  platform::UniqueFd fd_;
  std::string buffer_;  // bytes read so far
  std::string token_;   // see token()
};

// Asks the instance that holds the lock in `dir` to show its window, passing `token`, and waits
// up to `wait` for its answer. Error: "无法联系正在运行的 Corvana" over the cause.
common::Status hand_over(const std::filesystem::path& dir, std::string_view token,
                         std::chrono::milliseconds wait);

// The start-up activation token this process was given (XDG_ACTIVATION_TOKEN, else
// DESKTOP_STARTUP_ID), when it is plain printable text.
std::string startup_activation_token();

}  // namespace corvana::shell
