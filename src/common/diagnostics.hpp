// Diagnostic lines on standard error: "[Corvana] " and one line of text.
//
// The program runs without a console, so these lines are read only when its output is redirected.
// Each is written whole in one call, so lines of threads running side by side never interleave.
// No line ever holds a secret: callers never pass a request's URL, query or headers (the metadata
// credential travels in them) or a proxy password.
#pragma once

#include <string_view>

namespace corvana::common {

// Writes "[Corvana] " + text + a line break to standard error.
void write_diagnostic(std::string_view text);

}  // namespace corvana::common
