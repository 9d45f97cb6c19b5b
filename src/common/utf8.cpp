/*
 * Decodes UTF-8 one code point at a time, turning each maximal invalid subpart into U+FFFD, and
 * encodes code points back. decode_utf8 is the single decoder: is_valid_utf8 runs it over the
 * non-ASCII stretches and fails on any replacement it produced, and to_valid_utf8 copies text
 * through decode_utf8 and append_utf8 only when that check fails.
 */
#include "common/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace corvana::common {

namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

char32_t decode_utf8(std::string_view text, std::size_t& pos) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const unsigned char b0 = s[pos];
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  // Length and the allowed range of the second byte (which excludes overlongs and surrogates).
  int len = 0;
  // The second byte's window rejects overlongs and surrogates: after E0 it must be A0..BF, after
  // ED 80..9F, after F0 90..BF, after F4 80..8F, so nothing above U+10FFFF gets through.
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t cp = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // C0, C1, F5..FF and stray continuation bytes are each a one-byte invalid subpart.
    ++pos;
    return kReplacementChar;
  }
  std::size_t i = pos + 1;
  for (int k = 1; k < len; ++k, ++i) {
    // A sequence cut off by the end of the text becomes one replacement and leaves pos at the end.
    if (i >= n) {
      pos = i;
      return kReplacementChar;
    }
    const unsigned char b = s[i];
    const bool ok = k == 1 ? (b >= lo && b <= hi) : is_continuation(b);
    if (!ok) {
      pos = i;  // the maximal subpart ends before the offending byte
      return kReplacementChar;
    }
    // Each continuation byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    cp = (cp << 6) | (b & 0x3F);
  }
  pos = i;
  return cp;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // ASCII, the bulk of most names, passes eight bytes at a time.
    std::uint64_t eight = 0;
    while (pos + sizeof eight <= text.size()) {
      std::memcpy(&eight, text.data() + pos, sizeof eight);
      // Any byte with its high bit set stops the eight-byte skip; the loop below then goes byte by
      // byte from that word.
      if ((eight & 0x8080'8080'8080'8080ULL) != 0) break;
      pos += sizeof eight;
    }
    if (pos == text.size()) break;
    const unsigned char b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    const char32_t c = decode_utf8(text, pos);
    // A literal U+FFFD in the text is valid; a replacement for bad bytes is not.
    if (c == kReplacementChar &&
        !(pos - start == 3 && text.substr(start, 3) == "\xEF\xBF\xBD")) {
      return false;
    }
  }
  return true;
}

std::string to_valid_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t pos = 0;
  while (pos < text.size()) append_utf8(out, decode_utf8(text, pos));
  return out;
}

}  // namespace corvana::common
