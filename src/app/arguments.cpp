/*
 * Splits each call's argument text into raw values by key and reads each value by the rules of its
 * type. ArgPayload::split first checks the whole text with nlohmann::json::accept. It then walks
 * the top-level object with hand-written skippers, which can rely on that check, and records each
 * key with the offset and length of its raw value in its own copy of the text. Each read_*
 * function takes one such raw text. Integers go through from_chars into int64 and a range check,
 * strings through nlohmann, and records through the strict decoder with the schemas given here. A
 * refusal's reason names what was expected and what describe makes of the value.
 */
#include "app/arguments.hpp"

#include <charconv>
#include <limits>

#include <nlohmann/json.hpp>

#include "common/strict_decoder.hpp"

namespace corvana::app {

namespace {

// The wall's query as it arrives: the sort key and order as their names, mapped afterwards.
struct MediaQueryFields {
  std::optional<std::string> search;      // see db::MediaQuery
  std::optional<std::string> media_type;  // see db::MediaQuery
  std::optional<bool> unmatched;          // see db::MediaQuery
  std::optional<std::string> country;     // see db::MediaQuery
  // Kept as a name and mapped in read_media_query, so an unknown name fails there with the list of
  // accepted names; an absent key keeps this default.
  std::string sort = "title";             // a db::MediaSort name
  std::string order = "asc";              // a db::SortOrder name
};

}  // namespace
}  // namespace corvana::app

namespace corvana::common {

template <>
const RecordSchema& schema_of<app::MediaQueryFields>() {
  using app::MediaQueryFields;
  static constexpr FieldEntry fields[] = {
      field<&MediaQueryFields::search>("search"),
      field<&MediaQueryFields::media_type>("mediaType"),
      field<&MediaQueryFields::unmatched>("unmatched"),
      field<&MediaQueryFields::country>("country"),
      field<&MediaQueryFields::sort>("sort"),
      field<&MediaQueryFields::order>("order"),
  };
  static constexpr RecordSchema schema{"struct MediaQuery", fields, true};
  return schema;
}

template <>
const RecordSchema& schema_of<db::PeopleQuery>() {
  using db::PeopleQuery;
  static constexpr FieldEntry fields[] = {
      field<&PeopleQuery::search>("search"),
      field<&PeopleQuery::role>("role"),
  };
  static constexpr RecordSchema schema{"struct PeopleQuery", fields};
  return schema;
}

}  // namespace corvana::common

namespace corvana::app {

namespace {

// The JSON grammar allows exactly these four whitespace characters.
bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_space(std::string_view t, std::size_t i) {
  while (i < t.size() && is_json_space(t[i])) ++i;
  return i;
}

// `t[i]` opens a string; answers the index after its closing quote.
std::size_t skip_string(std::string_view t, std::size_t i) {
  // A backslash skips the character after it, so an escaped quote does not end the string; with no
  // closing quote the answer is t.size().
  for (++i; i < t.size(); ++i) {
    if (t[i] == '\\') {
      ++i;
    } else if (t[i] == '"') {
      return i + 1;
    }
  }
  return t.size();
}

// Answers the index after the value that starts at `i`. The text is known to be valid JSON.
std::size_t skip_value(std::string_view t, std::size_t i) {
  if (i >= t.size()) return i;
  if (t[i] == '"') return skip_string(t, i);
  if (t[i] == '{' || t[i] == '[') {
    // One counter serves both bracket kinds, because valid JSON nests them properly. Strings are
    // skipped whole, so brackets inside them never count. For [1,{"a":"]"}] the depth goes 1, 2,
    // then back to 1 at the brace and 0 at the last bracket, which is the value's end.
    int depth = 0;
    while (i < t.size()) {
      const char c = t[i];
      if (c == '"') {
        i = skip_string(t, i);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) return i + 1;
      ++i;
    }
    return i;
  }
  while (i < t.size() && !is_json_space(t[i]) && t[i] != ',' && t[i] != '}' && t[i] != ']') ++i;
  return i;
}

// The raw texts of the elements of a valid JSON array.
std::vector<std::string_view> array_elements(std::string_view raw) {
  std::vector<std::string_view> out;
  // Starts at 1, past the '['; read_int64_list checks that raw[0] is '[' before calling.
  std::size_t i = skip_space(raw, 1);
  while (i < raw.size() && raw[i] != ']') {
    const std::size_t end = skip_value(raw, i);
    out.push_back(raw.substr(i, end - i));
    i = skip_space(raw, end);
    if (i < raw.size() && raw[i] == ',') i = skip_space(raw, i + 1);
  }
  return out;
}

bool is_integer_literal(std::string_view raw) {
  // Only the characters '.', 'e' and 'E' are looked for, so "-12" counts as an integer and "1e3"
  // does not; the callers check first that the text is a number.
  return raw.find_first_of(".eE") == std::string_view::npos;
}

// What a value is, for a reason text.
std::string describe(std::string_view raw) {
  // The first character is enough to tell the kind of a valid JSON value; anything left over is a
  // number.
  switch (raw.empty() ? '\0' : raw[0]) {
    case 'n': return "null";
    case 't':
    case 'f': return "布尔值 " + std::string(raw);
    case '"': return "字符串";
    case '[': return "数组";
    case '{': return "对象";
    default: break;
  }
  if (is_integer_literal(raw)) return "整数 " + std::string(raw);
  return "带小数或指数的数 " + std::string(raw);
}

// `a` and `b` joined, with a blank where Chinese meets a Latin letter, a digit or a quote.
std::string spaced(std::string_view a, std::string_view b) {
  const auto latin = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           c == '"' || c == '-';
  };
  std::string out(a);
  // A byte of 0x80 or more belongs to a multi-byte UTF-8 character. For spaced("应为", "64 位整数") the
  // last byte of the first text is such a byte and '6' is Latin, so a blank goes between them.
  if (!a.empty() && !b.empty() &&
      ((static_cast<unsigned char>(a.back()) >= 0x80 && latin(b.front())) ||
       (latin(a.back()) && static_cast<unsigned char>(b.front()) >= 0x80))) {
    out += ' ';
  }
  out += b;
  return out;
}

common::Status refuse(std::string_view expected, std::string_view raw) {
  // Builds the reason as the expected text and then the kind of the actual value, with blanks only
  // where the scripts meet.
  return common::fail(spaced(spaced("应为", expected) + "，实际为", describe(raw)));
}

template <class T>
common::Result<T> read_integer(std::string_view raw, std::string_view expected) {
  // A quoted "12" starts with '"', so it is refused and described as a string, not read as a
  // number.
  const bool number = !raw.empty() && (raw[0] == '-' || (raw[0] >= '0' && raw[0] <= '9'));
  if (number && is_integer_literal(raw)) {
    std::int64_t v = 0;
    // Parsed as int64 first, then checked against T's range. read_uint32 on "-1" parses to -1 and
    // is refused as below 0. A literal too large for int64 makes from_chars report an error, and
    // the end check refuses any text left unconsumed.
    const auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), v);
    if (ec == std::errc() && end == raw.data() + raw.size() &&
        v >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
        v <= static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
      return static_cast<T>(v);
    }
  }
  return std::unexpected(refuse(expected, raw).error());
}

template <class R>
common::Result<R> decode_record(std::string_view raw, R record = {}) {
  if (auto fault = common::decode_into(raw, record)) return common::fail(std::move(*fault));
  return record;
}

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

std::string unknown_variant(std::string_view name, std::string_view expected) {
  return "unknown variant `" + std::string(name) + "`, expected one of " + std::string(expected);
}

}  // namespace

ArgPayload ArgPayload::split(std::string_view json) {
  ArgPayload p;
  // Only offsets are stored, so find can rebuild views into this copy; the caller's text may go
  // away after split.
  p.text_ = std::string(json);
  const std::string_view t = p.text_;
  if (!nlohmann::json::accept(t)) {
    p.fault_ = std::string(kNotJsonPayload);
    return p;
  }
  std::size_t i = skip_space(t, 0);
  if (i >= t.size() || t[i] != '{') {
    p.fault_ = std::string(kNotObjectPayload);
    return p;
  }
  i = skip_space(t, i + 1);
  while (i < t.size() && t[i] != '}') {
    const std::size_t key_end = skip_string(t, i);
    // The key is decoded through nlohmann, so escapes in the key are resolved before it is
    // compared in find.
    std::string key = nlohmann::json::parse(t.substr(i, key_end - i)).get<std::string>();
    // Skips the blanks after the key, the one ':' character, then the blanks before the value.
    const std::size_t start = skip_space(t, skip_space(t, key_end) + 1);  // past the ':'
    const std::size_t end = skip_value(t, start);
    // Every pair is kept in order, repeats included; find decides which one counts.
    p.values_.emplace_back(std::move(key), std::make_pair(start, end - start));
    i = skip_space(t, end);
    if (i < t.size() && t[i] == ',') i = skip_space(t, i + 1);
  }
  return p;
}

std::optional<std::string_view> ArgPayload::find(std::string_view key) const {
  // Searching from the back makes the last of several equal keys win.
  for (auto it = values_.rbegin(); it != values_.rend(); ++it) {
    if (it->first == key) return std::string_view(text_).substr(it->second.first, it->second.second);
  }
  return std::nullopt;
}

common::Result<std::int64_t> read_int64(std::string_view raw) {
  return read_integer<std::int64_t>(raw, "64 位整数");
}

common::Result<std::uint32_t> read_uint32(std::string_view raw) {
  return read_integer<std::uint32_t>(raw, "0 到 4294967295 之间的整数");
}

common::Result<std::int32_t> read_int32(std::string_view raw) {
  return read_integer<std::int32_t>(raw, "32 位整数");
}

common::Result<bool> read_bool(std::string_view raw) {
  // Only the bare literals are accepted, so "null" and a quoted "true" are both refused.
  if (raw == "true") return true;
  if (raw == "false") return false;
  return std::unexpected(refuse("布尔值", raw).error());
}

common::Result<std::string> read_text(std::string_view raw) {
  // The opening quote is checked before parsing, so a number or null is refused with a reason
  // rather than converted.
  if (raw.empty() || raw[0] != '"') return std::unexpected(refuse("字符串", raw).error());
  return nlohmann::json::parse(raw).get<std::string>();
}

common::Result<std::string> read_path(std::string_view raw) {
  CORVANA_TRY_ASSIGN(std::string path, read_text(raw));
  // Checked after decoding, because an escaped U+0000 in the JSON text only becomes a NUL byte
  // then.
  if (holds_nul(path)) return common::fail(std::string(kNulInPath));
  return path;
}

common::Result<std::vector<std::int64_t>> read_int64_list(std::string_view raw) {
  if (raw.empty() || raw[0] != '[') {
    return std::unexpected(refuse("由 64 位整数组成的数组", raw).error());
  }
  std::vector<std::int64_t> out;
  for (const std::string_view element : array_elements(raw)) {
    auto id = read_int64(element);
    if (!id) {
      // out holds the elements read so far, so the count is one-based: for [1,"x"] the reason
      // names element 2.
      return common::fail(spaced("第 " + std::to_string(out.size() + 1) + " 个元素", id.error().message()));
    }
    out.push_back(*id);
  }
  return out;
}

common::Result<db::MediaQuery> read_media_query(std::string_view raw) {
  CORVANA_TRY_ASSIGN(MediaQueryFields fields, decode_record<MediaQueryFields>(raw));
  const auto sort = db::media_sort_from_name(fields.sort);
  if (!sort) return common::fail(unknown_variant(fields.sort, "`title`, `year`, `quality`, `addedAt`"));
  const auto order = db::sort_order_from_name(fields.order);
  if (!order) return common::fail(unknown_variant(fields.order, "`asc`, `desc`"));
  return db::MediaQuery{std::move(fields.search), std::move(fields.media_type), fields.unmatched,
                        std::move(fields.country), *sort, *order};
}

common::Result<db::PeopleQuery> read_people_query(std::string_view raw) {
  return decode_record<db::PeopleQuery>(raw);
}

common::Result<db::ScanChangeKind> read_scan_change_kind(std::string_view raw) {
  constexpr std::string_view kExpected = "字符串 added、updated、missing 或 replaced";
  if (raw.empty() || raw[0] != '"') return std::unexpected(refuse(kExpected, raw).error());
  const auto kind = db::scan_change_kind_from_text(nlohmann::json::parse(raw).get<std::string>());
  if (!kind) return common::fail(spaced(spaced("应为", kExpected) + "，实际为", raw));
  return *kind;
}

common::Result<model::AppConfig> read_app_config(std::string_view raw) {
  CORVANA_TRY_ASSIGN(model::AppConfig config, model::parse_app_config(raw));
  // Pointers into config, so the loop checks the decoded settings themselves; a setting that is
  // absent is skipped.
  const std::pair<std::string_view, const std::optional<std::string>*> paths[] = {
      {"potplayerPath", &config.potplayer_path},
      {"webDistDir", &config.web_dist_dir},
      {"rclonePath", &config.rclone_path},
      {"webSyncTarget", &config.web_sync_target},
  };
  for (const auto& [key, value] : paths) {
    if (*value && holds_nul(**value)) {
      return common::fail(spaced("设置项", key) + "：" + std::string(kNulInPath));
    }
  }
  return config;
}

}  // namespace corvana::app
