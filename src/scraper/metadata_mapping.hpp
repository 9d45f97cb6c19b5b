// A work's full record fetched by id and mapped onto the record the catalogue stores.
//
// fetch_tmdb_metadata() asks for the movie (with credits and translations) or the series (with
// external ids, translations and credits), maps it with metadata_from_movie()/metadata_from_tv(),
// then fills the credits' English names (fill_english_names, which never fails). A 404 gives
// nothing; request errors pass out unchanged. Every optional text goes through non_blank; the
// title falls back to the local title the caller gave, which is also the normalized name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "model/tmdb.hpp"
#include "scraper/tmdb_client.hpp"
#include "scraper/tmdb_records.hpp"

namespace corvana::scraper {

common::Result<std::optional<model::TmdbMetadata>> fetch_tmdb_metadata(const TmdbClient& client,
                                                                       std::int64_t tmdb_id,
                                                                       bool tv,
                                                                       std::string_view local_title);

model::TmdbMetadata metadata_from_movie(MovieDetail detail, std::string_view local_title);
model::TmdbMetadata metadata_from_tv(TvDetail detail, std::string_view local_title);

// The English title: the original title when the original language is "en"; else the first
// usable English translation of region "US", then "GB", then any region.
std::optional<std::string> pick_english_title(const std::optional<Translations>& translations,
                                              const std::optional<std::string>& original_language,
                                              const std::optional<std::string>& original_title);

// The translations whose language is "en", in order.
std::vector<const Translation*> english_translations(const std::vector<Translation>& list);

// Compact JSON array text of the texts, unchanged; nothing for an empty list.
std::optional<std::string> json_string_list(const std::vector<std::string>& texts);

// The trimmed, non-blank country codes as json_string_list; nothing when none is left.
std::optional<std::string> country_codes_json(const std::vector<ProductionCountry>& countries);

}  // namespace corvana::scraper
