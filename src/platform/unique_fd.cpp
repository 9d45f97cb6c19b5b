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

}  // namespace corvana::platform
