/*
 * Keeps one running instance per user through a private runtime folder holding a lock file and a
 * Unix socket. The first start takes an exclusive flock on the lock file, then clears and rebinds
 * the socket; a later start fails to get the lock and uses hand_over instead. hand_over connects,
 * retrying while the socket is not yet bound, sends "activate" plus an optional token and a
 * newline, and waits for exactly "ok\n". On the running side, accept_peer lets through peers of
 * the same user only, PeerRequest gathers bytes up to the newline, and answer sends the reply and
 * closes the connection.
 */
#include "shell/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/file_system.hpp"

namespace corvana::shell {

namespace {

namespace fs = std::filesystem;
using platform::UniqueFd;

constexpr std::string_view kLockName = "instance.lock";
constexpr std::string_view kSocketName = "instance.sock";
constexpr std::string_view kRequestVerb = "activate";
constexpr std::string_view kAnswer = "ok\n";
// Cap on bytes buffered while no newline has arrived.
constexpr std::size_t kMaxRequestBytes = 4096;

common::Error system_error(int err) {
  return common::Error(platform::system_error_text(std::error_code(err, std::generic_category())));
}

std::optional<sockaddr_un> socket_address(const fs::path& dir) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const auto path = (dir / kSocketName).string();
  // The path plus its terminating NUL must fit in sun_path, so a path exactly sizeof sun_path
  // bytes long is refused.
  if (path.size() >= sizeof addr.sun_path) return std::nullopt;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a vanished peer into an EPIPE failure instead of a SIGPIPE that would end
    // the process; partial sends loop over the rest.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

common::Result<fs::path> ensure_private_dir(const fs::path& dir) {
  // An existing folder is accepted here; the lstat checks below decide whether it may be used.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return common::fail("创建运行时目录失败：" + dir.string(), system_error(errno));
  }
  struct stat st {};
  // lstat rather than stat, so a symbolic link fails S_ISDIR instead of being followed.
  if (::lstat(dir.c_str(), &st) != 0) {
    return common::fail("创建运行时目录失败：" + dir.string(), system_error(errno));
  }
  // Another user's folder, or one others may write to, could hold a socket that is not ours.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    return common::fail("运行时目录不安全（须为当前用户独有）：" + dir.string());
  }
  return dir;
}

common::Result<fs::path> instance_runtime_dir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Only an absolute XDG_RUNTIME_DIR is used; an empty or relative one falls back to the temporary
  // folder.
  if (runtime != nullptr && runtime[0] == '/') return ensure_private_dir(fs::path(runtime) / "corvana");
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  return ensure_private_dir(temp / ("corvana-" + std::to_string(::geteuid())));
}

common::Result<std::optional<InstanceLock>> acquire_instance(const fs::path& dir) {
  const auto lock_path = dir / kLockName;
  // O_NOFOLLOW refuses a lock file that is a symbolic link.
  UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.get() < 0) return common::fail("获取单实例锁失败：" + lock_path.string(), system_error(errno));
  while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // EWOULDBLOCK means another process holds the lock: an empty result, not an error.
    if (errno == EWOULDBLOCK) return std::optional<InstanceLock>();
    return common::fail("获取单实例锁失败：" + lock_path.string(), system_error(errno));
  }

  const auto socket_path = dir / kSocketName;
  const auto addr = socket_address(dir);
  if (!addr) return common::fail("获取单实例锁失败：" + socket_path.string(), common::Error("路径过长"));
  // We hold the lock, so a socket file left here belongs to an instance that has ended.
  ::unlink(socket_path.c_str());
  // Non-blocking, so accept_peer returns nothing instead of waiting when no peer is queued.
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (listener.get() < 0 ||
      ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0 ||
      ::listen(listener.get(), 8) != 0) {
    return common::fail("获取单实例锁失败：" + socket_path.string(), system_error(errno));
  }
  // The lock descriptor moves into InstanceLock; closing it would release the flock.
  return std::optional<InstanceLock>(std::in_place, std::move(lock), std::move(listener));
}

std::optional<UniqueFd> InstanceLock::accept_peer() {
  for (;;) {
    // A peer whose uid differs, or whose credentials cannot be read, is closed when `peer` goes
    // out of scope, and the loop accepts the next; EAGAIN ends it with nothing.
    UniqueFd peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (peer.get() < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return std::nullopt;
    }
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 &&
        cred.uid == ::geteuid()) {
      return peer;
    }
  }
}

PeerRequest::State PeerRequest::read_available() {
  char chunk[512];
  for (;;) {
    const ssize_t n = ::read(fd_.get(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      // EAGAIN means nothing more to read yet: the caller waits for readiness and calls again with
      // the buffer kept.
      return errno == EAGAIN || errno == EWOULDBLOCK ? State::More : State::Failed;
    }
    if (n == 0) return State::Failed;  // the peer left before its request was complete
    buffer_.append(chunk, static_cast<std::size_t>(n));
    const auto end = buffer_.find('\n');
    if (end == std::string::npos) {
      // A 5000-byte request with no newline fails once the buffer passes 4096.
      if (buffer_.size() > kMaxRequestBytes) return State::Failed;
      continue;
    }
    std::string_view line(buffer_.data(), end);
    // "activate abc\n" gives token "abc" and "activate\n" gives "", while "activated\n" fails
    // because the verb is not followed by a blank; bytes after the newline are ignored.
    if (!line.starts_with(kRequestVerb)) return State::Failed;
    line.remove_prefix(kRequestVerb.size());
    if (!line.empty() && line.front() != ' ') return State::Failed;
    if (!line.empty()) line.remove_prefix(1);
    token_ = std::string(line);
    return State::Done;
  }
}

void PeerRequest::answer() {
  // A failed send is ignored; the connection closes either way.
  send_all(fd_.get(), kAnswer);
  fd_.reset();
}

common::Status hand_over(const fs::path& dir, std::string_view token, std::chrono::milliseconds wait) {
  const auto failed = [](std::string cause) {
    return common::fail("无法联系正在运行的 Corvana", common::Error(std::move(cause)));
  };
  const auto addr = socket_address(dir);
  if (!addr) return failed("套接字路径过长");
  const auto deadline = std::chrono::steady_clock::now() + wait;
  const auto remaining_ms = [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Clamped into poll's int range; 0 means the deadline has passed.
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60'000));
  };

  UniqueFd sock;
  for (;;) {
    sock = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (sock.get() < 0) return failed(system_error(errno).message());
    if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0) break;
    const int err = errno;
    // The running instance takes the lock a moment before it listens.
    if ((err != ENOENT && err != ECONNREFUSED && err != EINTR) || remaining_ms() == 0) {
      return failed(system_error(err).message());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  std::string request(kRequestVerb);
  // A token "t1" gives "activate t1\n".
  if (!token.empty()) request.append(" ").append(token);
  request.push_back('\n');
  if (!send_all(sock.get(), request)) return failed(system_error(errno).message());

  std::string reply;
  while (reply.find('\n') == std::string::npos) {
    pollfd pfd{sock.get(), POLLIN, 0};
    // With 0 ms left, poll returns at once and a missing reply counts as a timeout.
    const int ready = ::poll(&pfd, 1, remaining_ms());
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return failed("等待回应超时");
    char chunk[64];
    const ssize_t n = ::read(sock.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return failed("连接在回应前关闭");
    reply.append(chunk, static_cast<std::size_t>(n));
  }
  // The whole reply must equal "ok\n", so extra bytes read along with it also fail.
  if (reply != kAnswer) return failed("回应无法识别");
  return {};
}

std::string startup_activation_token() {
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] == '\0') continue;
    const std::string_view token(value);
    // Only up to 512 bytes with no blank or control byte, so a token cannot split or end the
    // one-line request early; a value that fails this falls through to the next variable.
    const bool plain = token.size() <= 512 && std::ranges::all_of(token, [](char c) {
                         return c > ' ' && c < 0x7f;
                       });
    if (plain) return std::string(token);
  }
  return {};
}

}  // namespace corvana::shell
