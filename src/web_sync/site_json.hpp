// The website's JSON files: the whole catalogue as one consistent snapshot, less what is private.
//
// export_site_json takes the catalogue's lock once and holds it through every query and every
// file write, in this order: wall.json (every work, default wall order), filters.json, one
// media/{id}.json per work in wall order, people.json (every credited person, default people-wall
// order), one person/{id}.json per person. Nothing is published that tells where the owner keeps
// a file or what they watched: every wall card's `watched` is false, every version's
// `relativePath` is "" and `fileName` null, every episode's `watched` false and
// `resumePositionMs` 0. The catalogue itself is never changed.
//
// Every file is one compact JSON value in UTF-8 (common/json.hpp: only '"', '\' and U+0000–U+001F
// escaped, lower-case \u00XX), no final line break, written whole in place. Doubles keep their
// fraction ("voteAverage":8.0); a rating that is not finite is null.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "common/json.hpp"
#include "db/credits.hpp"
#include "db/media_query.hpp"
#include "db/mod.hpp"
#include "db/people.hpp"

namespace corvana::web_sync {

// What one export wrote.
struct SiteDataCounts {
  std::uint64_t media_count = 0;   // works: elements of wall.json, files in media/
  std::uint64_t people_count = 0;  // people: elements of people.json, files in person/
  bool operator==(const SiteDataCounts&) const = default;
};

// filters.json.
struct SiteFilters {
  std::vector<std::string> media_types{};        // every media type, ascending
  std::vector<db::CountryCount> countries{};     // most frequent first, then by code

  // {"mediaTypes","countries"}
  void write_json(common::JsonWriter& out) const;
};

// media/{id}.json.
struct SiteMediaFile {
  db::MediaDetail detail{};                 // redacted
  std::vector<db::MediaCredit> credits{};   // directors, writers, then cast

  // {"detail","credits"}
  void write_json(common::JsonWriter& out) const;
};

// The name of a work's or a person's own file in media/ or person/: "{id}.json", the id in
// decimal.
std::string site_file_name(std::int64_t id);

// Writes a file's whole content; the real one is write_json_bytes, tests put in faults.
using SiteFileWriter = std::function<common::Status(const std::filesystem::path&, std::string_view)>;

// Makes `path` a file holding exactly `bytes`. Error: "写入 JSON 失败：{path}" over the system's text.
common::Status write_json_bytes(const std::filesystem::path& path, std::string_view bytes);

// The JSON text of the site files' values.
std::string site_json_text(const std::vector<db::MediaWallItem>& wall);
std::string site_json_text(const std::vector<db::PeopleWallItem>& people);
std::string site_json_text(const SiteFilters& filters);
std::string site_json_text(const SiteMediaFile& media);
std::string site_json_text(const db::PersonDetail& person);

// Serialises `value` and writes it whole to `path` (see write_json_bytes).
template <class T>
common::Status write_json_file(const std::filesystem::path& path, const T& value) {
  return write_json_bytes(path, site_json_text(value));
}

// The published form of a work's detail: no file locations, no play state.
void redact_media_detail(db::MediaDetail& detail);

// Writes every JSON file below `site_data` (whose folders media/ and person/ exist) under one hold
// of the lock. Errors: the poisoned-lock error; the queries' own; "作品详情缺失（id={id}）" and
// "人物详情缺失（id={id}）"; the writer's.
common::Result<SiteDataCounts> export_site_json(db::Db& db, const std::filesystem::path& site_data,
                                                const SiteFileWriter& write_file = write_json_bytes);

}  // namespace corvana::web_sync
