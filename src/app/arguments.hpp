// The readers of the command arguments: one JSON object of camelCase keys per call.
//
// ArgPayload::split checks the call's text once (it must be JSON, and an object) and keeps the raw
// text of each of its values by key, so each argument is read on its own, by its own rules, only
// when the command asks for it: a required key must be present and not null; an "or null"
// argument takes a missing key and null as absent. Integers take a JSON number written without
// fraction or exponent that fits the type (a string of digits is no number); records
// (MediaQuery, PeopleQuery, AppConfig) go through the strict decoder, so a settings object is read
// by exactly the rules of the settings file. A path, or a part of one, is text without U+0000:
// the system would cut it at the NUL and act on another path than the one the checks saw (the
// same holds for the path settings of a settings object). A reader's error is the reason the
// dispatcher puts after the key's name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "db/media_query.hpp"
#include "db/people.hpp"
#include "model/app_config.hpp"

namespace corvana::app {

// The values of one call's argument object, as raw JSON text.
class ArgPayload {
 public:
  static ArgPayload split(std::string_view json);

  // Why the payload as a whole cannot be read (not JSON, not an object), or nothing.
  const std::optional<std::string>& fault() const { return fault_; }
  // The raw text of the value under `key` (the last one when a key repeats), or nothing.
  std::optional<std::string_view> find(std::string_view key) const;

 private:
  std::string text_;                                              // the call's argument text
  std::vector<std::pair<std::string, std::pair<std::size_t, std::size_t>>> values_;  // key → span
  std::optional<std::string> fault_;                              // see fault()
};

// Each reader takes the raw text of one present value ("null" included).
common::Result<std::int64_t> read_int64(std::string_view raw);
common::Result<std::uint32_t> read_uint32(std::string_view raw);
common::Result<std::int32_t> read_int32(std::string_view raw);
common::Result<bool> read_bool(std::string_view raw);
common::Result<std::string> read_text(std::string_view raw);
common::Result<std::string> read_path(std::string_view raw);
common::Result<std::vector<std::int64_t>> read_int64_list(std::string_view raw);
common::Result<db::MediaQuery> read_media_query(std::string_view raw);
common::Result<db::PeopleQuery> read_people_query(std::string_view raw);
common::Result<db::ScanChangeKind> read_scan_change_kind(std::string_view raw);
common::Result<model::AppConfig> read_app_config(std::string_view raw);

// Reason texts of the dispatcher's argument error.
inline constexpr std::string_view kMissingArgument = "缺少该参数";
inline constexpr std::string_view kNotJsonPayload = "参数不是有效的 JSON";
inline constexpr std::string_view kNotObjectPayload = "参数不是 JSON 对象";
inline constexpr std::string_view kNulInPath = "路径中不能含有 NUL 字符";

}  // namespace corvana::app
