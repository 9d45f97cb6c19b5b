#include "common/json.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <cmath>

#include "common/utf8.hpp"

namespace corvana::common {

void JsonWriter::before_value() {
  if (need_comma_) out_.push_back(',');
  need_comma_ = false;
}

void JsonWriter::open(char c) {
  before_value();
  out_.push_back(c);
}

void JsonWriter::close(char c) {
  out_.push_back(c);
  need_comma_ = true;
}

void JsonWriter::key(std::string_view name) {
  before_value();
  append_json_string(out_, name);
  out_.push_back(':');
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
  need_comma_ = true;
}

void JsonWriter::value(bool b) {
  before_value();
  out_ += b ? "true" : "false";
  need_comma_ = true;
}

void JsonWriter::value(std::int64_t n) {
  before_value();
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  out_.append(buf, end);
  need_comma_ = true;
}

void JsonWriter::value(std::uint64_t n) {
  before_value();
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  out_.append(buf, end);
  need_comma_ = true;
}

void JsonWriter::value(double d) {
  if (!std::isfinite(d)) {
    null();
    return;
  }
  before_value();
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  const std::string_view text(buf, static_cast<std::size_t>(end - buf));
  out_ += text;
  // The shortest form of a whole number has neither a point nor an exponent.
  if (whole_doubles_ == WholeDoubles::kWithFraction && text.find_first_of(".e") == std::string_view::npos) {
    out_ += ".0";
  }
  need_comma_ = true;
}

void JsonWriter::value(std::string_view s) {
  before_value();
  append_json_string(out_, s);
  need_comma_ = true;
}

void JsonWriter::raw(std::string_view json) {
  before_value();
  out_ += json;
  need_comma_ = true;
}

namespace {

// The bytes that go out as they are: printable ASCII but the quote and the backslash.
constexpr std::array<bool, 256> kPlainBytes = [] {
  std::array<bool, 256> plain{};
  for (int b = 0x20; b < 0x80; ++b) plain[static_cast<std::size_t>(b)] = b != '"' && b != '\\';
  return plain;
}();

// Whether any of the eight bytes of `w` does not go out as it is: below 0x20, from 0x80 on, or
// the quote or the backslash. (A byte below n leaves its high bit set in w - n·0x01…01 while its
// own is clear; a byte equal to c is a zero byte of w ^ c·0x01…01.)
constexpr bool any_special_byte(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101'0101'0101'0101ULL;
  constexpr std::uint64_t kHighs = 0x8080'8080'8080'8080ULL;
  auto has_below = [](std::uint64_t v, std::uint64_t n) { return (v - kOnes * n) & ~v & kHighs; };
  return ((w & kHighs) | has_below(w, 0x20) | has_below(w ^ (kOnes * '"'), 1) |
          has_below(w ^ (kOnes * '\\'), 1)) != 0;
}

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Written straight into the string's buffer, made room for at once: one byte becomes at most
  // six ("\u001f"; a bad byte three), plus the quotes. The walls write hundreds of thousands of
  // names and a scan one path per file; appending run by run was a large part of their cost.
  const std::size_t before = out.size();
  out.resize_and_overwrite(before + 6 * s.size() + 2, [before, s](char* buffer, std::size_t) {
    char* to = buffer + before;
    *to++ = '"';
    std::size_t pos = 0;
    while (pos < s.size()) {
      // A run of bytes that go out as they are, copied at once.
      std::size_t end = pos;
      for (std::uint64_t eight = 0; end + sizeof eight <= s.size(); end += sizeof eight) {
        std::memcpy(&eight, s.data() + end, sizeof eight);
        if (any_special_byte(eight)) break;
      }
      while (end < s.size() && kPlainBytes[static_cast<unsigned char>(s[end])]) ++end;
      to = std::copy(s.data() + pos, s.data() + end, to);
      pos = end;
      if (pos == s.size()) break;
      const unsigned char b = static_cast<unsigned char>(s[pos]);
      if (b >= 0x80) {
        const std::size_t start = pos;
        // A literal U+FFFD decodes like a replacement for bad bytes; both go out as EF BF BD.
        const bool replaced = decode_utf8(s, pos) == kReplacementChar &&
                              s.substr(start, pos - start) != "\xEF\xBF\xBD";
        const std::string_view bytes = replaced ? "\xEF\xBF\xBD" : s.substr(start, pos - start);
        to = std::copy(bytes.begin(), bytes.end(), to);
        continue;
      }
      ++pos;
      *to++ = '\\';
      switch (b) {
        case '"': *to++ = '"'; break;
        case '\\': *to++ = '\\'; break;
        case '\n': *to++ = 'n'; break;
        case '\r': *to++ = 'r'; break;
        case '\t': *to++ = 't'; break;
        case '\b': *to++ = 'b'; break;
        case '\f': *to++ = 'f'; break;
        default:
          to = std::copy_n("u00", 3, to);
          *to++ = kHex[b >> 4];
          *to++ = kHex[b & 0xF];
      }
    }
    *to++ = '"';
    return static_cast<std::size_t>(to - buffer);
  });
}

}  // namespace corvana::common
