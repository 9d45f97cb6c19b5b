// The user's settings (config.json) and their JSON forms.
//
// AppConfig holds the ten settings in their file order, with their defaults. The record keeps
// what was given: nothing is trimmed or checked here; each user of a setting applies its own rule
// (trimming, blank means default).
//
// JSON forms, in the order callers use them:
//   parse_app_config(text): reads the file's text or the settings argument of a command. An
//     object (unknown keys skipped with their values, a key twice refused, missing keys take their
//     defaults) or an array of the values in file order (missing trailing values take defaults,
//     more than ten refused); white space around the value only; values nest at most 128 deep.
//   write_app_config(writer): the record as one compact object, keys in file order (a command's
//     answer).
//   app_config_file_text(config): the file's pretty layout: "{" alone, one line per key indented
//     by two blanks, list elements on their own lines indented by four, "}" with no line end.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "common/json.hpp"

namespace corvana::model {

struct AppConfig {
  std::optional<std::string> potplayer_path;            // the player program; none: search for it
  std::vector<std::string> player_args{"/current"};     // placed after the video's path
  std::optional<std::string> tmdb_api_key;              // the metadata credential; none: offline
  std::string tmdb_language = "zh-CN";                  // language asked of the metadata service
  std::optional<std::string> tmdb_proxy;                // proxy of the metadata requests
  bool tmdb_include_adult = false;                      // automatic searches include adult titles
  std::optional<std::string> web_dist_dir;              // the website folder
  std::optional<std::string> rclone_path;               // the rclone program
  std::optional<std::string> web_sync_target;           // rclone destination of publishing
  std::uint32_t web_sync_max_delete = 100;              // remote deletions one publish may make
  friend bool operator==(const AppConfig&, const AppConfig&) = default;
};

// The ten keys, in file order.
inline constexpr std::string_view kAppConfigKeys[] = {
    "potplayerPath", "playerArgs",   "tmdbApiKey",  "tmdbLanguage",  "tmdbProxy",
    "tmdbIncludeAdult", "webDistDir", "rclonePath", "webSyncTarget", "webSyncMaxDelete"};

inline AppConfig app_config_default() { return AppConfig{}; }

namespace app_config_detail {

// The SAX reader of parse_app_config.
class Reader {
 public:
  Reader(AppConfig& config, std::string_view text, const std::size_t& consumed)
      : config_(config), text_(text), consumed_(consumed) {}

  const std::string& error() const { return error_; }

  bool null() { return scalar(Kind::Null, "null"); }
  bool boolean(bool b) {
    bool_ = b;
    return scalar(Kind::Bool, std::string("boolean `") + (b ? "true" : "false") + "`");
  }
  bool number_integer(std::int64_t v) {
    int_ = v;
    return scalar(Kind::Int, "integer `" + std::to_string(v) + "`");
  }
  bool number_unsigned(std::uint64_t v) {
    uint_ = v;
    return scalar(Kind::Uint, "integer `" + std::to_string(v) + "`");
  }
  bool number_float(double, const std::string& raw) {
    return scalar(Kind::Float, "floating point `" + raw + "`");
  }
  bool string(std::string& s) {
    string_ = &s;
    return scalar(Kind::String, "string");
  }
  bool binary(nlohmann::json::binary_t&) { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) { return open(false); }
  bool start_array(std::size_t) { return open(true); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& k) {
    if (skipping_) return true;
    for (std::size_t i = 0; i < std::size(kAppConfigKeys); ++i) {
      if (kAppConfigKeys[i] != k) continue;
      if (seen_[i]) return fail("duplicate field `" + k + "`");
      seen_[i] = true;
      pending_ = static_cast<int>(i);
      return true;
    }
    skipping_ = true;
    skip_depth_ = 0;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    if (error_.empty()) {
      std::string what = ex.what();
      if (what.starts_with("[json.exception.")) {
        if (const auto end = what.find("] "); end != std::string::npos) what = what.substr(end + 2);
      }
      error_ = what;
    }
    return false;
  }

 private:
  enum class Kind { Null, Bool, Int, Uint, Float, String };

  // The field that the next value fills: the key just read, or the next array position.
  int next_field() {
    if (top_is_array_) return static_cast<int>(array_index_++);
    const int f = pending_;
    pending_ = -1;
    return f;
  }

  bool open(bool array) {
    if (++depth_ > 128) return fail("recursion limit exceeded");
    if (skipping_) {
      ++skip_depth_;
      return true;
    }
    if (depth_ == 1) {
      top_is_array_ = array;
      return true;
    }
    if (in_args_) return fail_type(array ? "sequence" : "map", "a string");
    const int f = next_field();
    if (f >= 10) return too_long();
    if (array && f == 1) {
      in_args_ = true;
      config_.player_args.clear();
      return true;
    }
    return fail_type(array ? "sequence" : "map", expected(f));
  }

  bool close() {
    --depth_;
    if (skipping_) {
      if (--skip_depth_ == 0) skipping_ = false;
      return true;
    }
    if (in_args_) in_args_ = false;
    return true;
  }

  bool scalar(Kind kind, const std::string& what) {
    if (skipping_) {
      if (skip_depth_ == 0) skipping_ = false;
      return true;
    }
    if (depth_ == 0) return fail_type(what, "struct AppConfig");
    if (in_args_) {
      if (kind != Kind::String) return fail_type(what, "a string");
      config_.player_args.push_back(std::move(*string_));
      return true;
    }
    const int f = next_field();
    if (f >= 10) return too_long();
    switch (f) {
      case 0: return optional_text(kind, what, config_.potplayer_path);
      case 2: return optional_text(kind, what, config_.tmdb_api_key);
      case 4: return optional_text(kind, what, config_.tmdb_proxy);
      case 6: return optional_text(kind, what, config_.web_dist_dir);
      case 7: return optional_text(kind, what, config_.rclone_path);
      case 8: return optional_text(kind, what, config_.web_sync_target);
      case 1: return fail_type(what, "a sequence");
      case 3:
        if (kind != Kind::String) return fail_type(what, "a string");
        config_.tmdb_language = std::move(*string_);
        return true;
      case 5:
        if (kind != Kind::Bool) return fail_type(what, "a boolean");
        config_.tmdb_include_adult = bool_;
        return true;
      case 9:
        if (kind == Kind::Uint && uint_ <= std::numeric_limits<std::uint32_t>::max()) {
          config_.web_sync_max_delete = static_cast<std::uint32_t>(uint_);
          return true;
        }
        if (kind == Kind::Uint || kind == Kind::Int) return fail("invalid value: " + what + ", expected u32");
        return fail_type(what, "u32");
      default: return fail("unexpected value");
    }
  }

  bool optional_text(Kind kind, const std::string& what, std::optional<std::string>& out) {
    if (kind == Kind::Null) {
      out.reset();
      return true;
    }
    if (kind != Kind::String) return fail_type(what, "a string");
    out = std::move(*string_);
    return true;
  }

  static std::string expected(int field) {
    switch (field) {
      case 1: return "a sequence";
      case 5: return "a boolean";
      case 9: return "u32";
      default: return "a string";
    }
  }

  bool too_long() {
    return fail("invalid length " + std::to_string(array_index_) + ", expected at most 10 elements");
  }

  bool fail_type(const std::string& what, const std::string& expected_text) {
    return fail("invalid type: " + what + ", expected " + expected_text);
  }

  // Our own faults name the place where the reader stood, as the parser's own messages do.
  bool fail(std::string message) {
    if (!error_.empty()) return false;
    const std::size_t pos = std::min(consumed_, text_.size());
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < pos; ++i) {
      if (text_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    error_ = message + " at line " + std::to_string(line) + " column " +
             std::to_string(pos - line_start);
    return false;
  }

  AppConfig& config_;
  std::string_view text_;
  const std::size_t& consumed_;  // bytes the parser has read so far
  std::string error_;
  int depth_ = 0;                // containers open
  bool top_is_array_ = false;    // the array form
  std::size_t array_index_ = 0;  // array form: the next position
  int pending_ = -1;             // object form: the field of the key just read
  bool seen_[10] = {};           // object form: keys met
  bool in_args_ = false;         // inside playerArgs
  bool skipping_ = false;        // inside the value of an unknown key
  std::size_t skip_depth_ = 0;   // containers open inside that value
  bool bool_ = false;            // the scalar being handled
  std::int64_t int_ = 0;
  std::uint64_t uint_ = 0;
  std::string* string_ = nullptr;
};

// Walks the text and tells the reader how far the parser has read.
struct CountingIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* p = nullptr;        // current byte
  const char* base = nullptr;     // start of the text
  std::size_t* consumed = nullptr;  // bytes read, updated on every step

  reference operator*() const { return *p; }
  CountingIterator& operator++() {
    ++p;
    *consumed = static_cast<std::size_t>(p - base);
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator old = *this;
    ++*this;
    return old;
  }
  friend bool operator==(const CountingIterator& a, const CountingIterator& b) { return a.p == b.p; }
};

}  // namespace app_config_detail

// The settings read from `text`; the error names the fault and where it stands.
inline common::Result<AppConfig> parse_app_config(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) {
    return common::fail("expected value (a byte-order mark is not JSON) at line 1 column 1");
  }
  AppConfig config = app_config_default();
  std::size_t consumed = 0;
  app_config_detail::Reader reader(config, text, consumed);
  const app_config_detail::CountingIterator first{text.data(), text.data(), &consumed};
  const app_config_detail::CountingIterator last{text.data() + text.size(), text.data(), &consumed};
  if (!nlohmann::json::sax_parse(first, last, &reader)) {
    return common::fail(reader.error().empty() ? std::string("invalid JSON") : reader.error());
  }
  return config;
}

// The record as one compact JSON object, keys in file order.
inline void write_app_config(common::JsonWriter& w, const AppConfig& c) {
  w.begin_object();
  w.field("potplayerPath", c.potplayer_path);
  w.key("playerArgs");
  w.begin_array();
  for (const auto& arg : c.player_args) w.value(arg);
  w.end_array();
  w.field("tmdbApiKey", c.tmdb_api_key);
  w.field("tmdbLanguage", c.tmdb_language);
  w.field("tmdbProxy", c.tmdb_proxy);
  w.field("tmdbIncludeAdult", c.tmdb_include_adult);
  w.field("webDistDir", c.web_dist_dir);
  w.field("rclonePath", c.rclone_path);
  w.field("webSyncTarget", c.web_sync_target);
  w.field("webSyncMaxDelete", c.web_sync_max_delete);
  w.end_object();
}

// The file's text: the pretty layout, no line end after the closing brace.
inline std::string app_config_file_text(const AppConfig& c) {
  std::string out = "{\n";
  const auto key = [&out](std::string_view k) {
    out += "  ";
    common::append_json_string(out, k);
    out += ": ";
  };
  const auto text = [&out](const std::optional<std::string>& v) {
    if (v) {
      common::append_json_string(out, *v);
    } else {
      out += "null";
    }
  };
  key("potplayerPath");
  text(c.potplayer_path);
  out += ",\n";
  key("playerArgs");
  if (c.player_args.empty()) {
    out += "[]";
  } else {
    out += "[\n";
    for (std::size_t i = 0; i < c.player_args.size(); ++i) {
      out += "    ";
      common::append_json_string(out, c.player_args[i]);
      out += i + 1 < c.player_args.size() ? ",\n" : "\n";
    }
    out += "  ]";
  }
  out += ",\n";
  key("tmdbApiKey");
  text(c.tmdb_api_key);
  out += ",\n";
  key("tmdbLanguage");
  common::append_json_string(out, c.tmdb_language);
  out += ",\n";
  key("tmdbProxy");
  text(c.tmdb_proxy);
  out += ",\n";
  key("tmdbIncludeAdult");
  out += c.tmdb_include_adult ? "true" : "false";
  out += ",\n";
  key("webDistDir");
  text(c.web_dist_dir);
  out += ",\n";
  key("rclonePath");
  text(c.rclone_path);
  out += ",\n";
  key("webSyncTarget");
  text(c.web_sync_target);
  out += ",\n";
  key("webSyncMaxDelete");
  out += std::to_string(c.web_sync_max_delete);
  out += "\n}";
  return out;
}

}  // namespace corvana::model
