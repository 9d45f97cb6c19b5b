/*
 * Builds the prefixed line as one string and writes it to standard error, retrying after signal
 * interruptions.
 */
#include "common/diagnostics.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace corvana::common {

void write_diagnostic(std::string_view text) {
  std::string line = "[Corvana] ";
  line += text;
  line += '\n';
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere to report a failed diagnostic
    }
    // A partial write resumes from the first unwritten byte.
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace corvana::common
