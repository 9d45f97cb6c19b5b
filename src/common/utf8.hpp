// UTF-8 decoding with replacement.
//
// Text from the disk (file names), from SQLite and from the network may hold byte sequences that
// are not UTF-8. Nothing in the program throws on them: decoding yields U+FFFD for each maximal
// invalid subpart (the Unicode recommended practice), so one bad byte costs one replacement
// character and the rest of the text is kept.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvana::common {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the code point at `pos` and advances `pos` past it; an invalid sequence gives U+FFFD and
// advances past its maximal subpart. `pos` must be < text.size().
char32_t decode_utf8(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of `c` (a scalar value) to `out`.
void append_utf8(std::string& out, char32_t c);

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// `text` with every invalid sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

}  // namespace corvana::common
