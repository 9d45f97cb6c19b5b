/*
 * Opens a named path only as a regular file. Reading rejects links, FIFOs and devices before any
 * byte is read. Writing first inspects the name with lstat, opens with flags chosen from what it
 * found, and checks the descriptor again before truncating. A write turns system errors into
 * failures carrying the system's text, while a read answers nothing on any failure.
 */
#include "platform/small_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/unique_fd.hpp"

namespace corvana::platform {

namespace {

// Turns an errno value into a failure whose text is the generic category's message for that value.
std::unexpected<common::Error> system_failure(int err) {
  return common::fail(std::error_code(err, std::generic_category()).message());
}

}  // namespace

std::optional<std::string> read_small_file(const std::filesystem::path& path,
                                           std::size_t max_bytes) {
  // O_NOFOLLOW makes a final link fail the open, and O_NONBLOCK keeps a FIFO at the name from
  // hanging it.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  struct stat st {};
  // The check uses the opened descriptor, not the name, so it covers exactly what will be read.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string out;
  char buf[4096];
  while (true) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    // The size is checked after each chunk, so a file of exactly max_bytes passes and one byte
    // more fails.
    if (out.size() > max_bytes) return std::nullopt;
  }
  return out;
}

common::Status write_small_file(const std::filesystem::path& path, std::string_view content) {
  struct stat st {};
  bool create = false;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return system_failure(errno);
    create = true;
  } else if (S_ISLNK(st.st_mode)) {
    // ENOENT is tolerated because the link may vanish between lstat and unlink, and a fresh file
    // is created either way.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return system_failure(errno);
    create = true;
  } else if (S_ISDIR(st.st_mode)) {
    return system_failure(EISDIR);
  } else if (!S_ISREG(st.st_mode)) {
    return common::fail("不是普通文件");
  }

  // Non-blocking, so a FIFO put there after the check cannot hang the open.
  const int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC |
                    (create ? O_CREAT | O_EXCL : 0);
  // With O_EXCL, a name that reappeared since the check fails the open instead of being written
  // through.
  UniqueFd fd(::open(path.c_str(), flags, 0644));
  if (fd.get() < 0) return system_failure(errno);
  // An existing file is checked again on its descriptor, since the name may have been replaced
  // between lstat and open; truncation comes only after that check.
  if (!create) {
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0) return system_failure(errno);
    if (!S_ISREG(opened.st_mode)) return common::fail("不是普通文件");
    if (::ftruncate(fd.get(), 0) != 0) return system_failure(errno);
  }
  if (const int err = write_all(fd.get(), content); err != 0) return system_failure(err);
  // close_now reports a close error, which can be the first sign that written data did not reach
  // the file.
  if (const int err = fd.close_now(); err != 0) return system_failure(err);
  return {};
}

}  // namespace corvana::platform
