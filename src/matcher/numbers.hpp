// The three rules that turn a captured text into a number.
//
// The patterns' \d accepts every Unicode decimal digit, but only ASCII digits are read: a capture
// of full-width or other-script digits reads as nothing, and the matcher then treats the match as
// described where it is used (next pattern, no episode, no year).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvana::matcher {

// An optional "+" and one or more ASCII digits, nothing else, fitting an unsigned 32-bit value.
std::optional<std::uint32_t> read_decimal(std::string_view text);

// An optional "+" or "-" and one or more ASCII digits, nothing else, fitting a signed 32-bit value.
std::optional<std::int32_t> read_year(std::string_view text);

// Digits or Chinese numerals (十二 12, 二十三 23, 一百零五 105, 两百 200, 〇 0, 十2 12); white space
// round the text is ignored. A numeral replaces the pending unit rather than extending it, so 二五
// reads as 5.
std::optional<std::uint32_t> read_numeral(std::string_view text);

}  // namespace corvana::matcher
