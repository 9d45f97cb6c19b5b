#include "common/json.hpp"

#include <charconv>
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

void append_json_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  // Bytes that go out as they are gather into one run, appended at once: the walls write
  // hundreds of thousands of names, and one append per character was a large part of their cost.
  std::size_t run = 0;
  std::size_t pos = 0;
  auto flush = [&](std::size_t end) { out.append(s.data() + run, end - run); };
  while (pos < s.size()) {
    const unsigned char b = static_cast<unsigned char>(s[pos]);
    if (b >= 0x20 && b < 0x80 && b != '"' && b != '\\') {
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    if (b >= 0x80) {
      // A literal U+FFFD decodes like a replacement for bad bytes; both go out as EF BF BD.
      if (decode_utf8(s, pos) != kReplacementChar ||
          s.substr(start, pos - start) == "\xEF\xBF\xBD") {
        continue;
      }
      flush(start);
      out += "\xEF\xBF\xBD";
      run = pos;
      continue;
    }
    flush(start);
    ++pos;
    run = pos;
    switch (b) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0xF]);
    }
  }
  flush(pos);
  out.push_back('"');
}

}  // namespace corvana::common
