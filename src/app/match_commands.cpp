// The metadata match commands: search, lookup by id, apply, merge, create, and the person page.
//
// Apply and create fetch the work's full record with its credits, download its poster and the
// people's photos, and store everything in one transaction, the work confirmed so automatic passes
// leave it alone. Requests and downloads run outside the catalogue's lock; the store step checks
// again in its own transaction that no other work took the entry meanwhile. The person page
// fetches a person's details the first time it is opened, when a credential is set; a failed fetch
// is only logged, and the stored record is answered.
#include "app/match_commands.hpp"

#include <fmt/format.h>

#include "app/commands.hpp"
#include "app/long_steps.hpp"
#include "common/diagnostics.hpp"
#include "common/unicode.hpp"
#include "db/credits.hpp"
#include "db/media_items.hpp"
#include "db/people.hpp"
#include "matcher/matcher.hpp"
#include "scraper/candidates.hpp"
#include "scraper/image_download.hpp"
#include "scraper/metadata_mapping.hpp"
#include "scraper/person.hpp"

namespace corvana::app {

namespace {

namespace fs = std::filesystem;

// Answered when an id matches no stored record at the moment it is read.
constexpr std::string_view kNoWork = "作品不存在（可能已被移除）";
constexpr std::string_view kNoPerson = "人物不存在（可能已被移除）";

// A failed request answers its error. Otherwise the candidates become one JSON array, and an empty
// list gives [].
CommandResult answer_candidates(const common::Result<std::vector<scraper::TmdbCandidate>>& r) {
  if (!r) return answer_error(r.error());
  common::JsonWriter out;
  out.begin_array();
  for (const auto& candidate : *r) scraper::serialize_tmdb_candidate(out, candidate);
  out.end_array();
  return answer_json(out.take());
}

// The work's record with its local image paths; the series when `media_type` is "tv".
common::Result<model::TmdbMetadata> fetch_work(const scraper::TmdbClient& client,
                                               const fs::path& data_dir, std::int64_t tmdb_id,
                                               std::string_view media_type,
                                               std::string_view local_title) {
  // Any media type other than "tv" is fetched as a film. An empty result becomes an error naming
  // the id.
  CORVANA_TRY_ASSIGN(auto found,
                     scraper::fetch_tmdb_metadata(client, tmdb_id, media_type == "tv", local_title));
  if (!found) return common::fail(fmt::format("TMDB 未返回该作品详情（id={}）", tmdb_id));
  // Images are downloaded before anything is stored, outside any transaction.
  scraper::download_work_images(client, data_dir, *found);
  return std::move(*found);
}

common::Result<ApplyMatchOutcome> apply_match_task(const scraper::TmdbClient& client, db::Db& db,
                                                   const fs::path& data_dir,
                                                   std::int64_t media_item_id, std::int64_t tmdb_id,
                                                   const std::string& media_type,
                                                   const std::string& normalized_name) {
  // Occupancy is checked first, so a conflict answers without any network request. A holder equal
  // to media_item_id means the work already carries this entry, and the match is applied again.
  CORVANA_TRY_ASSIGN(auto holder, db::with_conn_tmdb_occupancy(db, tmdb_id, media_type));
  if (holder && *holder != media_item_id) {
    return ApplyMatchOutcome{ApplyMatchOutcome::Kind::ConflictNeedsMerge, *holder};
  }
  // The work's normalized name serves as the local title for the fetch.
  CORVANA_TRY_ASSIGN(auto metadata, fetch_work(client, data_dir, tmdb_id, media_type, normalized_name));
  CORVANA_TRY(db::with_tx_apply_tmdb_match(db, media_item_id, metadata));
  return ApplyMatchOutcome{};
}

common::Result<std::int64_t> create_media_task(const scraper::TmdbClient& client, db::Db& db,
                                               const fs::path& data_dir, std::int64_t tmdb_id,
                                               const std::string& media_type,
                                               const std::string& title) {
  CORVANA_TRY_ASSIGN(auto holder, db::with_conn_tmdb_occupancy(db, tmdb_id, media_type));
  // An entry that is already held returns the holder's id and no work is created. A create for a
  // taken entry therefore answers the existing work.
  if (holder) return *holder;
  CORVANA_TRY_ASSIGN(auto metadata, fetch_work(client, data_dir, tmdb_id, media_type, title));
  // The title cleaned in preparation is both the fetch's local title and the new work's title. The
  // transaction yields the new work's id.
  return db::with_tx_create_media_from_tmdb(db, media_type, title, metadata);
}

// Fetches and stores the person's details once; a missing credential, an unknown person or a
// failed fetch leaves the record as it is, to be tried again at the next opening.
common::Status fetch_person_details(const model::AppConfig& config, const ClientFactory& build_client,
                                    db::Db& db, const fs::path& data_dir, std::int64_t person_id,
                                    std::int64_t tmdb_id) {
  const auto client = build_client(config);
  // With no credential, build_client yields none. Returning success leaves the record untouched
  // and lets the stored record be answered.
  if (!client) return {};
  auto fetched = scraper::fetch_tmdb_person(*client, tmdb_id);
  // Fetch errors are logged with the TMDB person id and swallowed; only a failed write-back below
  // propagates.
  if (!fetched) {
    common::write_diagnostic(fmt::format("拉取人物详情失败（person={}）：{}", tmdb_id,
                                         common::error_to_string(fetched.error())));
    return {};
  }
  // A person the service does not return is treated like a missing credential, and nothing is
  // written.
  if (!*fetched) return {};
  const model::TmdbPerson& person = **fetched;
  // The profile photo is downloaded before the write-back transaction, and the value it returns is
  // stored along with the text fields.
  db::PersonDetails details{person.biography, person.birthday, person.place_of_birth,
                            person.known_for_department,
                            scraper::download_tmdb_image(*client, data_dir, scraper::kProfileSize,
                                                         scraper::kProfileFolder, tmdb_id,
                                                         person.profile_path)};
  return db::with_tx_write_back_person(db, person_id, details);
}

common::Result<db::PersonDetail> person_detail_task(const model::AppConfig& config,
                                                    const ClientFactory& build_client, db::Db& db,
                                                    const fs::path& data_dir,
                                                    std::int64_t person_id) {
  CORVANA_TRY_ASSIGN(auto record, db::with_conn_person_record(db, person_id));
  if (!record) return common::fail(std::string(kNoPerson));
  // A fetch is tried only for a person linked to a TMDB id whose details are not synced yet. Any
  // other record is answered as stored.
  if (record->tmdb_id && !record->details_synced) {
    CORVANA_TRY(fetch_person_details(config, build_client, db, data_dir, person_id, *record->tmdb_id));
  }
  // The detail is read again after a possible write-back, so the answer includes the new fields. A
  // record gone by this read answers kNoPerson.
  CORVANA_TRY_ASSIGN(auto detail, db::with_conn_person_detail(db, person_id));
  if (!detail) return common::fail(std::string(kNoPerson));
  return std::move(*detail);
}

// The title as the filename matcher reads it, or the title trimmed when it reads none.
std::string cleaned_title(const std::string& title) {
  // The release-name parser is tried first; when it yields an empty title, the text is trimmed
  // instead, e.g. "  Foo  " becomes "Foo".
  std::string parsed = matcher::parse_release_name(title).title;
  if (!parsed.empty()) return parsed;
  return std::string(common::trim(title));
}

}  // namespace

void ApplyMatchOutcome::write_json(common::JsonWriter& out) const {
  out.begin_object();
  if (kind == Kind::Applied) {
    out.field("kind", "applied");
  } else {
    out.field("kind", "conflictNeedsMerge");
    out.field("intoId", into_id);
  }
  out.end_object();
}

std::string serialize_apply_match_outcome(const ApplyMatchOutcome& outcome) {
  return common::to_json_text(outcome);
}

Prepared search_tmdb_candidates_command(CommandInput& in) {
  // Arguments are taken before the client step. Unreadable settings or a missing credential are
  // answered at once, and no body is queued.
  auto query = in.take<std::string>("query");
  const auto year = in.take_optional<std::int32_t>("year");
  auto client = required_client_step(in);
  if (!client) return std::move(client).error();
  return BlockingBody([client = std::move(*client), query = std::move(query), year] {
    return answer_candidates(scraper::search_candidates(client, query, year));
  });
}

Prepared lookup_tmdb_by_id_command(CommandInput& in) {
  auto input = in.take<std::string>("input");
  auto client = required_client_step(in);
  if (!client) return std::move(client).error();
  return BlockingBody([client = std::move(*client), input = std::move(input)] {
    return answer_candidates(scraper::lookup_candidates(client, input));
  });
}

Prepared apply_tmdb_match_command(CommandInput& in) {
  const auto media_item_id = in.take<std::int64_t>("mediaItemId");
  const auto tmdb_id = in.take<std::int64_t>("tmdbId");
  auto media_type = in.take<std::string>("mediaType");
  auto client = required_client_step(in);
  if (!client) return std::move(client).error();
  // The normalized name is read in preparation: a read error answers that error, and a missing
  // work answers kNoWork, both before any body runs.
  auto name = db::with_conn_normalized_name(in.db(), media_item_id);
  if (!name) return answer_error(name.error());
  if (!*name) return answer_error(std::string(kNoWork));
  return BlockingBody([client = std::move(*client), db = in.db_handle(), data_dir = in.data_dir(),
                       media_item_id, tmdb_id, media_type = std::move(media_type),
                       name = std::move(**name)] {
    return answer(
        apply_match_task(client, *db, data_dir, media_item_id, tmdb_id, media_type, name));
  });
}

Prepared merge_media_into_command(CommandInput& in) {
  const auto from_id = in.take<std::int64_t>("fromId");
  const auto into_id = in.take<std::int64_t>("intoId");
  // Merging needs no settings or client, so it has no preparatory step and always queues its body.
  return BlockingBody([db = in.db_handle(), from_id, into_id] {
    return answer(db::with_tx_merge_media(*db, from_id, into_id));
  });
}

Prepared create_media_from_tmdb_command(CommandInput& in) {
  const auto tmdb_id = in.take<std::int64_t>("tmdbId");
  auto media_type = in.take<std::string>("mediaType");
  const auto title = in.take<std::string>("title");
  auto client = required_client_step(in);
  if (!client) return std::move(client).error();
  return BlockingBody([client = std::move(*client), db = in.db_handle(), data_dir = in.data_dir(),
                       tmdb_id, media_type = std::move(media_type), title = cleaned_title(title)] {
    return answer(create_media_task(client, *db, data_dir, tmdb_id, media_type, title));
  });
}

Prepared get_person_detail_command(CommandInput& in) {
  const auto person_id = in.take<std::int64_t>("personId");
  auto config = settings_step(in);
  if (!config) return std::move(config).error();
  // The settings are read in preparation, but the client is built inside the body from the
  // captured factory. A missing credential therefore never blocks the answer.
  return BlockingBody([config = std::move(*config), build_client = in.build_client(),
                       db = in.db_handle(), data_dir = in.data_dir(), person_id] {
    return answer(person_detail_task(config, build_client, *db, data_dir, person_id));
  });
}

}  // namespace corvana::app
