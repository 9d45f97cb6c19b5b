/*
 * Fills an open catalogue through the caller's transaction: one library root, then the people,
 * then every film, then every series. The add_work lambda writes one media_items row with its
 * credits and answers the new id. The add_file lambda writes one video_files row under that root.
 * Films are written before series, so first_series is the id of the first series row inserted.
 */
#include "catalogue_seed.hpp"

#include <fmt/format.h>

#include <optional>

#include "db/media_items.hpp"

namespace corvana::bench {
namespace {

// Matched works take one of these six country lists by i % 6.
constexpr const char* kCountries[] = {R"(["US"])", R"(["US","GB"])", R"(["CN"])",
                                      R"(["JP"])", R"(["FR","DE"])", R"(["KR"])"};

}  // namespace

common::Result<SeededCatalogue> seed_catalogue(db::Transaction& tx, const SeedShape& shape) {
  const std::string now = "2024-01-01T00:00:00Z";
  SeededCatalogue seeded;
  // With 50,000 works this gives 10,000 series and 40,000 films; a remainder from the integer
  // division goes to the films.
  seeded.series = shape.works / 5;
  seeded.films = shape.works - seeded.series;
  CORVANA_TRY(tx->execute("INSERT INTO library_roots (root_uuid, current_path) VALUES (?1, ?2)",
                          shape.root_uuid, shape.root_path));
  seeded.root = tx->last_insert_rowid();

  for (std::int64_t p = 0; p < shape.people; ++p) {
    CORVANA_TRY(tx->execute(
        "INSERT INTO people (tmdb_id, name, original_name, profile_path, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?5)",
        p + 1, fmt::format("演员{}", p), fmt::format("Person {}", p),
        fmt::format("people/{}.jpg", p + 1), now));
  }

  // Only works with i % 5 != 0 get a TMDB id, poster and countries. Works with i % 50 == 0 get no
  // year. created_at is built from i: i = 3725 gives minute 3725 / 60 % 60 = 2 and second 5, so
  // "2024-01-01T00:02:05Z"; the stamps repeat every 3,600 works.
  auto add_work = [&](std::int64_t i, bool series) -> common::Result<std::int64_t> {
    const std::int64_t year = 1950 + i % 75;
    const bool matched = i % 5 != 0;
    const std::string title = series ? fmt::format("Show {}", i) : fmt::format("Title {}", i);
    CORVANA_TRY(tx->execute(
        "INSERT INTO media_items (tmdb_id, media_type, title, original_title, normalized_name, "
        "year, poster_path, production_countries, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9)",
        matched ? std::optional<std::int64_t>(i + 1) : std::nullopt, series ? "tv" : "movie",
        title, fmt::format("Original {}", i), fmt::format("title {}", i),
        i % 50 == 0 ? std::optional<std::int64_t>() : std::optional<std::int64_t>(year),
        matched ? std::optional<std::string>(fmt::format("posters/{}.jpg", i + 1)) : std::nullopt,
        matched ? std::optional<std::string>(kCountries[i % 6]) : std::nullopt,
        fmt::format("2024-01-01T00:{:02}:{:02}Z", i / 60 % 60, i % 60)));
    const std::int64_t id = tx->last_insert_rowid();
    for (std::int64_t k = 0; k < kCreditsPerWork; ++k) {
      // A stride prime to the number of people: distinct people within a work.
      const std::int64_t person = (i * kCreditsPerWork + k) * 7919 % shape.people + 1;
      // Cast credits (k from 3 to 12) get "Role k" as character and k - 3 as sort order; the
      // others get neither.
      const char* type = k == 0 ? "director" : k < 3 ? "writer" : "cast";
      CORVANA_TRY(tx->execute(
          "INSERT OR IGNORE INTO media_credits (media_item_id, person_id, credit_type, "
          "character, sort_order) VALUES (?1, ?2, ?3, ?4, ?5)",
          id, person, type,
          k >= 3 ? std::optional<std::string>(fmt::format("Role {}", k)) : std::nullopt,
          k >= 3 ? std::optional<std::int64_t>(k - 3) : std::nullopt));
    }
    return id;
  };
  auto add_file = [&](std::int64_t work, std::optional<std::int64_t> episode, std::string path,
                      std::int64_t rank, const char* status) -> common::Status {
    // file_name is the text after the last backslash; with no backslash, npos + 1 wraps to 0 and
    // the whole path is kept.
    const auto slash = path.rfind('\\');
    CORVANA_TRY(tx->execute(
        "INSERT INTO video_files (media_item_id, episode_id, library_root_id, relative_path, "
        "file_name, file_size, file_mtime, container, quality_label, quality_rank, "
        "audio_tracks, subtitle_tracks, status, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'mkv', ?8, ?9, "
        "'[{\"codec\":\"aac\",\"channels\":2,\"lang\":\"eng\"}]', '[]', ?10, ?11, ?11)",
        work, episode, seeded.root, path, path.substr(slash + 1), kSeededFileSize,
        kSeededFileMtime, fmt::format("{}p", rank), rank, status, now));
    return {};
  };

  for (std::int64_t i = 0; i < seeded.films; ++i) {
    CORVANA_TRY_ASSIGN(const std::int64_t id, add_work(i, false));
    // The folder always carries 1950 + i % 75, even for the works whose year column was left null.
    const std::string folder = fmt::format("Movies\\Title {} ({})", i, 1950 + i % 75);
    CORVANA_TRY(add_file(id, std::nullopt, folder + fmt::format("\\Title.{}.1080p.mkv", i), 1080,
                         i % 40 == 0 ? "missing" : "active"));
    if (i % 2 == 0) {
      CORVANA_TRY(add_file(id, std::nullopt, folder + fmt::format("\\Title.{}.2160p.mkv", i), 2160,
                           "active"));
    }
  }
  for (std::int64_t i = 0; i < seeded.series; ++i) {
    CORVANA_TRY_ASSIGN(const std::int64_t id, add_work(seeded.films + i, true));
    if (i == 0) seeded.first_series = id;
    for (std::int64_t s = 1; s <= kSeasonsPerSeries; ++s) {
      for (std::int64_t e = 1; e <= kEpisodesPerSeason; ++e) {
        // ensure_episode answers the episode's id, which the file row links to. Every third
        // episode is stored as 720p.
        CORVANA_TRY_ASSIGN(const std::int64_t episode, db::ensure_episode(tx, id, s, e));
        CORVANA_TRY(add_file(id, episode,
                             fmt::format("Series\\Show {}\\Season {}\\Show.{}.S{:02}E{:02}.mkv", i,
                                         s, i, s, e),
                             e % 3 == 0 ? 720 : 1080, "active"));
      }
    }
  }
  return seeded;
}

}  // namespace corvana::bench
