// The user's settings (config.json) and their JSON forms.
//
// AppConfig holds the ten settings in their file order, with their defaults. The record keeps
// what was given: nothing is trimmed or checked here; each user of a setting applies its own rule
// (trimming, blank means default).
//
// JSON forms, in the order callers use them:
//   parse_app_config(text): reads the file's text or the settings argument of a command with the
//     strict decoder (common/strict_decoder.hpp). An object (unknown keys skipped with their
//     values, a key twice refused, missing keys take their defaults) or an array of the values in
//     file order (missing trailing values take defaults, more than ten refused); white space around
//     the value only; values nest at most 128 deep; the decoder's own faults name line and column.
//   write_app_config(writer): the record as one compact object, keys in file order (a command's
//     answer).
//   app_config_file_text(config): the file's pretty layout: "{" alone, one line per key indented
//     by two blanks, list elements on their own lines indented by four, "}" with no line end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "common/json.hpp"
#include "common/strict_decoder.hpp"

namespace corvana::model {

struct AppConfig {
  std::optional<std::string> potplayer_path;            // the player program; none: search for it
  // Placed after the video's path; none by default, since a player here would read an option
  // meant for another platform's player as a second file to open. A stored value is kept.
  std::vector<std::string> player_args{};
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

inline AppConfig app_config_default() { return AppConfig{}; }

}  // namespace corvana::model

namespace corvana::common {

// The keys in file order; the array form lists the values in the same order.
template <>
inline const RecordSchema& schema_of<model::AppConfig>() {
  using model::AppConfig;
  static constexpr FieldEntry fields[] = {
      field<&AppConfig::potplayer_path>("potplayerPath"),
      field<&AppConfig::player_args>("playerArgs"),
      field<&AppConfig::tmdb_api_key>("tmdbApiKey"),
      field<&AppConfig::tmdb_language>("tmdbLanguage"),
      field<&AppConfig::tmdb_proxy>("tmdbProxy"),
      field<&AppConfig::tmdb_include_adult>("tmdbIncludeAdult"),
      field<&AppConfig::web_dist_dir>("webDistDir"),
      field<&AppConfig::rclone_path>("rclonePath"),
      field<&AppConfig::web_sync_target>("webSyncTarget"),
      field<&AppConfig::web_sync_max_delete>("webSyncMaxDelete"),
  };
  static constexpr RecordSchema schema{"struct AppConfig", fields, true};
  return schema;
}

}  // namespace corvana::common

namespace corvana::model {

// The settings read from `text`; the error names the fault and where it stands.
inline common::Result<AppConfig> parse_app_config(std::string_view text) {
  // The JSON reader would pass over a byte-order mark; the settings' text must not hold one.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return common::fail("expected value (a byte-order mark is not JSON) at line 1 column 1");
  }
  AppConfig config = app_config_default();
  if (auto fault = common::decode_into(text, config, {.max_depth = 128, .locate_faults = true})) {
    return common::fail(std::move(*fault));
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
