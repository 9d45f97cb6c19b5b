// A person's details, fetched the first time the user opens the person's page.
//
// fetch_tmdb_person() asks for "/person/{id}" with its translations and maps the answer onto
// TmdbPerson (person_from_response): every field trimmed, blank ones absent; a missing biography
// is taken from the first "en" translation that has a non-blank one. A 404 gives nothing.
#pragma once

#include <cstdint>
#include <optional>

#include "common/error.hpp"
#include "model/tmdb.hpp"
#include "scraper/tmdb_client.hpp"
#include "scraper/tmdb_records.hpp"

namespace corvana::scraper {

common::Result<std::optional<model::TmdbPerson>> fetch_tmdb_person(const TmdbClient& client,
                                                                   std::int64_t person_id);

model::TmdbPerson person_from_response(const PersonResp& response);

}  // namespace corvana::scraper
