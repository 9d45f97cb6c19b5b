// Unicode text helpers on ICU, always with the root locale.
//
// The process's LANG never changes how the program reads names: a Turkish locale must not turn
// "IMAX" into "ımax". Case mapping is ICU's full mapping (one character may become several, so a
// lower-cased text can be longer than the original); trims use the White_Space property, so
// U+3000 and U+00A0 count as space.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvana::common {

// Full lower-case mapping, root locale. Invalid UTF-8 becomes U+FFFD first.
std::string to_lower(std::string_view text);

// `text` without leading and trailing White_Space characters.
std::string_view trim(std::string_view text);

// The trimmed text of an optional setting or filter, or none when it is absent or blank.
std::optional<std::string> trimmed_non_blank(const std::optional<std::string>& text);

// True for White_Space characters.
bool is_white_space(char32_t c);

// Alphabetic, or general category Nd, Nl or No.
bool is_alphanumeric(char32_t c);

}  // namespace corvana::common
