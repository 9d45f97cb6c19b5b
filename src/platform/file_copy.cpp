#include "platform/file_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "platform/unique_fd.hpp"

namespace corvana::platform {

namespace {

std::unexpected<common::Error> system_failure(int err) {
  return common::fail(std::error_code(err, std::generic_category()).message());
}

// Copies the rest of `in` to `out`: in the kernel where it can, else through a buffer. Answers 0
// or the errno of the failure.
int copy_content(int in, int out) {
  bool kernel_copy = true;
  std::array<char, 64 * 1024> buf;
  while (true) {
    if (kernel_copy) {
      const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
      if (n > 0) continue;
      if (n == 0) return 0;
      if (errno == EINTR) continue;
      // Not offered between these two files (another file system, an old kernel): read and write.
      if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL) {
        kernel_copy = false;
        continue;
      }
      return errno;
    }
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    if (const int err = write_all(out, std::string_view(buf.data(), static_cast<std::size_t>(n)))) {
      return err;
    }
  }
}

}  // namespace

common::Result<CopyOutcome> copy_file_new(const std::filesystem::path& from,
                                          const std::filesystem::path& to) {
  UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (in.get() < 0) return system_failure(errno);
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return system_failure(errno);
  if (!S_ISREG(st.st_mode)) return common::fail("不是普通文件");

  UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      st.st_mode & 07777));
  if (out.get() < 0) {
    if (errno == EEXIST) return CopyOutcome::kTargetExisted;
    return system_failure(errno);
  }
  int err = copy_content(in.get(), out.get());
  // The mode given to open was narrowed by the umask; the copy keeps the source's bits.
  if (err == 0 && ::fchmod(out.get(), st.st_mode & 07777) != 0) err = errno;
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (err == 0 && ::futimens(out.get(), times) != 0) err = errno;
  if (const int closed = out.close_now(); err == 0) err = closed;
  if (err != 0) {
    ::unlink(to.c_str());
    return system_failure(err);
  }
  return CopyOutcome::kCopied;
}

}  // namespace corvana::platform
