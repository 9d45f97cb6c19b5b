/*
 * Implements the descriptor owner's two ways of closing, and a loop that keeps writing until every
 * byte is taken or a write fails for a reason other than EINTR.
 */
#include "platform/unique_fd.hpp"

#include <unistd.h>

#include <cerrno>

namespace corvana::platform {

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int UniqueFd::close_now() {
  const int rc = ::close(fd_);
  fd_ = -1;
  return rc == 0 ? 0 : errno;
}

int write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace corvana::platform
