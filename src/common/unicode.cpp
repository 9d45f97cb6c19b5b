#include "common/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <vector>

#include "common/ascii.hpp"
#include "common/utf8.hpp"

namespace corvana::common {

std::string to_lower(std::string_view text) {
  // ASCII text lower-cases the same under every mapping; this is the common case for file names.
  if (is_ascii(text)) return ascii_lower(text);
  const std::string valid = to_valid_utf8(text);
  UErrorCode status = U_ZERO_ERROR;
  int32_t u16_len = 0;
  u_strFromUTF8(nullptr, 0, &u16_len, valid.data(), static_cast<int32_t>(valid.size()), &status);
  status = U_ZERO_ERROR;
  std::vector<UChar> src(static_cast<std::size_t>(u16_len) + 1);
  u_strFromUTF8(src.data(), u16_len + 1, nullptr, valid.data(), static_cast<int32_t>(valid.size()),
                &status);
  if (U_FAILURE(status)) return valid;

  // Full case mapping can grow the text; retry once with the size ICU asks for.
  std::vector<UChar> dst(static_cast<std::size_t>(u16_len) + 16);
  status = U_ZERO_ERROR;
  int32_t n = u_strToLower(dst.data(), static_cast<int32_t>(dst.size()), src.data(), u16_len, "",
                           &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    dst.resize(static_cast<std::size_t>(n) + 1);
    status = U_ZERO_ERROR;
    n = u_strToLower(dst.data(), static_cast<int32_t>(dst.size()), src.data(), u16_len, "",
                     &status);
  }
  if (U_FAILURE(status)) return valid;

  std::string out;
  int32_t u8_len = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(nullptr, 0, &u8_len, dst.data(), n, &status);
  out.resize(static_cast<std::size_t>(u8_len));
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), u8_len, nullptr, dst.data(), n, &status);
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return valid;
  return out;
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

bool is_alphanumeric(char32_t c) {
  // In ASCII only the Latin letters are Alphabetic and only the digits are numbers.
  if (c < 0x80) return is_ascii_alnum(static_cast<char>(c));
  const auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  const int8_t type = u_charType(cp);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string_view trim(std::string_view text) {
  // Leading: decode forward until a non-space.
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    const char32_t c = decode_utf8(text, next);
    if (!is_white_space(c)) break;
    begin = next;
  }
  // Trailing: scan forward, remembering where the last non-space character ended.
  std::size_t end = begin;
  std::size_t pos = begin;
  while (pos < text.size()) {
    const char32_t c = decode_utf8(text, pos);
    if (!is_white_space(c)) end = pos;
  }
  return text.substr(begin, end - begin);
}

std::optional<std::string> trimmed_non_blank(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace corvana::common
