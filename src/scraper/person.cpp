/*
 * Maps the service's person answer onto TmdbPerson. fetch_tmdb_person requests the person with
 * translations appended and passes a found answer to person_from_response, which trims each text
 * field.
 */
#include "scraper/person.hpp"

#include "scraper/tmdb_request.hpp"
#include "scraper/tmdb_text.hpp"

namespace corvana::scraper {

model::TmdbPerson person_from_response(const PersonResp& r) {
  model::TmdbPerson p;
  p.biography = non_blank(r.biography);
  p.birthday = non_blank(r.birthday);
  p.place_of_birth = non_blank(r.place_of_birth);
  p.known_for_department = non_blank(r.known_for_department);
  p.profile_path = non_blank(r.profile_path);
  // Only a blank or missing biography is replaced, by the first "en" translation whose biography
  // is non-blank; translations without data or in other languages are skipped.
  if (!p.biography && r.translations) {
    for (const auto& t : r.translations->translations) {
      if (!t.iso_639_1 || *t.iso_639_1 != "en" || !t.data) continue;
      if (auto bio = non_blank(t.data->biography)) {
        p.biography = std::move(bio);
        break;
      }
    }
  }
  return p;
}

common::Result<std::optional<model::TmdbPerson>> fetch_tmdb_person(const TmdbClient& client,
                                                                   std::int64_t person_id) {
  CORVANA_TRY_ASSIGN(auto response,
                     tmdb_get_json<PersonResp>(client, "/person/" + std::to_string(person_id),
                                               {{"append_to_response", "translations"}},
                                               client.language));
  // Nothing found gives an empty optional; request errors have already returned above.
  if (!response) return std::optional<model::TmdbPerson>();
  return std::optional<model::TmdbPerson>(person_from_response(*response));
}

}  // namespace corvana::scraper
