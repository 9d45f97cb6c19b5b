// ASCII-only text helpers for protocol and format texts: header names, URL schemes, host names,
// ports, disc folder names, codec names. Only "A" to "Z" change case and only "0" to "9" are
// digits, whatever the locale; every other byte passes unchanged. Names a user reads or types go
// through unicode.hpp instead.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvana::common {

constexpr char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// Equal when ASCII letter case is ignored.
constexpr bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// "A" to "Z", "a" to "z" or "0" to "9".
constexpr bool is_ascii_alnum(char c) {
  return is_ascii_digit(c) || (ascii_lower(c) >= 'a' && ascii_lower(c) <= 'z');
}

// Every byte below 0x80. The bytes are OR-ed together without an early exit, so the loop runs
// many bytes per step: most names are all ASCII, and asking costs little next to what follows.
inline bool is_ascii(std::string_view text) {
  unsigned char bits = 0;
  for (const char c : text) bits |= static_cast<unsigned char>(c);
  return bits < 0x80;
}

// `text` read as an unsigned decimal number: one or more ASCII digits and nothing else (no sign,
// no blank), whose value fits in 64 bits; nothing otherwise.
inline std::optional<std::uint64_t> parse_ascii_digits(std::string_view text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), is_ascii_digit)) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace corvana::common
