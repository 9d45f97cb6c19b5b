/*
 * Renders seconds since 1970 as UTC text "YYYY-MM-DDTHH:MM:SSZ" through gmtime_r and strftime;
 * now_rfc3339 formats the current clock.
 */
#include "common/time.hpp"

namespace corvana::common {

std::string format_rfc3339(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return std::string(buf, n);
}

std::string now_rfc3339() { return format_rfc3339(std::time(nullptr)); }

}  // namespace corvana::common
