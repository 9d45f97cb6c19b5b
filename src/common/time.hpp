// Timestamps in the one text form the catalogue stores: "YYYY-MM-DDTHH:MM:SSZ" in UTC, whole
// seconds. Fixed width and zone make string order equal time order, which the scan-change lists
// rely on.
#pragma once

#include <ctime>
#include <string>

namespace corvana::common {

// The current time, for example "2025-03-01T08:05:09Z".
std::string now_rfc3339();

// `t` (seconds since 1970) in the same form.
std::string format_rfc3339(std::time_t t);

}  // namespace corvana::common
