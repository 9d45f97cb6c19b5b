/*
 * Turns catalogue records into the website's compact JSON texts and writes them to disk. Arrays of
 * cards and single records are serialised through each record's own write_json, all on the same
 * writer setup. export_site_json runs every catalogue query and every file write inside one
 * with_conn closure, so the files form a single snapshot. Details pass through redact_media_detail
 * and wall cards have watched cleared before serialising, so no file location or play state
 * reaches the output. Writes go through an injectable SiteFileWriter; the default wraps
 * write_small_file and adds the target path as context to any failure.
 */
#include "web_sync/site_json.hpp"

#include <string>
#include <utility>

#include "common/utf8.hpp"
#include "platform/small_file.hpp"

namespace corvana::web_sync {

namespace fs = std::filesystem;

namespace {

// Every site text is built by this writer, so a whole double keeps its fraction, e.g. 8 is written
// as 8.0, in arrays and records alike.
common::JsonWriter site_writer() { return common::JsonWriter(common::JsonWriter::WholeDoubles::kWithFraction); }

template <class T>
void write_array(common::JsonWriter& out, const std::vector<T>& items) {
  out.begin_array();
  for (const T& item : items) item.write_json(out);
  out.end_array();
}

template <class T>
std::string array_text(const std::vector<T>& items) {
  common::JsonWriter out = site_writer();
  write_array(out, items);
  return out.take();
}

template <class T>
std::string record_text(const T& record) {
  common::JsonWriter out = site_writer();
  record.write_json(out);
  return out.take();
}

}  // namespace

std::string site_file_name(std::int64_t id) { return std::to_string(id) + ".json"; }

void SiteFilters::write_json(common::JsonWriter& out) const {
  out.begin_object();
  out.key("mediaTypes");
  out.begin_array();
  for (const auto& type : media_types) out.value(type);
  out.end_array();
  out.key("countries");
  write_array(out, countries);
  out.end_object();
}

void SiteMediaFile::write_json(common::JsonWriter& out) const {
  out.begin_object();
  out.key("detail");
  detail.write_json(out);
  out.key("credits");
  write_array(out, credits);
  out.end_object();
}

common::Status write_json_bytes(const fs::path& path, std::string_view bytes) {
  return common::with_context(platform::write_small_file(path, bytes), [&] {
    return "写入 JSON 失败：" + common::to_valid_utf8(path.native());
  });
}

std::string site_json_text(const std::vector<db::MediaWallItem>& wall) { return array_text(wall); }
std::string site_json_text(const std::vector<db::PeopleWallItem>& people) { return array_text(people); }
std::string site_json_text(const SiteFilters& filters) { return record_text(filters); }
std::string site_json_text(const SiteMediaFile& media) { return record_text(media); }
std::string site_json_text(const db::PersonDetail& person) { return record_text(person); }

// Clears in place only the fields that reveal where a file lives or what was played; every other
// field of each version and episode is left as it was, so the published detail keeps its shape.
void redact_media_detail(db::MediaDetail& detail) {
  for (auto& version : detail.versions) {
    version.relative_path.clear();
    version.file_name.reset();
  }
  for (auto& season : detail.seasons) {
    for (auto& episode : season.episodes) {
      episode.watched = false;
      episode.resume_position_ms = 0;
    }
  }
}

common::Result<SiteDataCounts> export_site_json(db::Db& db, const fs::path& site_data,
                                                const SiteFileWriter& write_file) {
  // One closure: the lock is taken once and held for every query and write below.
  return db.with_conn([&](db::Connection& conn) -> common::Result<SiteDataCounts> {
    auto write = [&](const fs::path& path, const auto& value) {
      return write_file(path, site_json_text(value));
    };

    CORVANA_TRY_ASSIGN(std::vector<db::MediaWallItem> wall, db::media_wall(conn, db::MediaQuery{}));
    // Only the vector returned by the query is changed; nothing is written back to the catalogue.
    for (auto& card : wall) card.watched = false;
    CORVANA_TRY(write(site_data / "wall.json", wall));

    SiteFilters filters;
    CORVANA_TRY_ASSIGN(filters.media_types, db::distinct_media_types(conn));
    CORVANA_TRY_ASSIGN(filters.countries, db::country_facets(conn));
    CORVANA_TRY(write(site_data / "filters.json", filters));

    // Walks the wall already written, so media/ gets exactly one file per card in wall.json, in
    // the same order. A card whose detail has vanished ends the export, and the files written
    // before it stay on disk.
    for (const auto& card : wall) {
      CORVANA_TRY_ASSIGN(std::optional<db::MediaDetail> detail, db::media_detail(conn, card.id));
      if (!detail) return common::fail("作品详情缺失（id=" + std::to_string(card.id) + "）");
      SiteMediaFile media{std::move(*detail), {}};
      redact_media_detail(media.detail);
      CORVANA_TRY_ASSIGN(media.credits, db::item_credits(conn, card.id));
      CORVANA_TRY(write(site_data / "media" / site_file_name(card.id), media));
    }

    CORVANA_TRY_ASSIGN(std::vector<db::PeopleWallItem> people, db::people_wall(conn, db::PeopleQuery{}));
    CORVANA_TRY(write(site_data / "people.json", people));
    for (const auto& card : people) {
      CORVANA_TRY_ASSIGN(std::optional<db::PersonDetail> person, db::person_detail(conn, card.id));
      if (!person) return common::fail("人物详情缺失（id=" + std::to_string(card.id) + "）");
      CORVANA_TRY(write(site_data / "person" / site_file_name(card.id), *person));
    }

    // The counts are the vector sizes, e.g. three cards and five people give {3, 5}; they match
    // the files written because any failure returns earlier.
    return SiteDataCounts{wall.size(), people.size()};
  });
}

}  // namespace corvana::web_sync
