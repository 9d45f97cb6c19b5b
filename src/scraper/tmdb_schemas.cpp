/*
 * Gives each metadata-service record its decoding table by specializing common::schema_of, so the
 * strict decoder reads answers into them. A table pairs the keys read with the record's members
 * and carries the record's kind text. A table marks a key required only where it passes kRequired.
 * Each table is a function-local static constexpr object, so every call hands back a reference to
 * the same constant.
 */
#include "scraper/tmdb_schemas.hpp"

namespace corvana::common {

namespace {
// A short name for the presence mark; entries that pass no mark are left to field's default.
constexpr Presence kRequired = Presence::Required;
}  // namespace

// Every record named below is one of the service's answers.
using namespace corvana::scraper;

// Only "results" is read, and it is not marked required.
template <>
const RecordSchema& schema_of<SearchResp>() {
  static constexpr FieldEntry fields[] = {
      field<&SearchResp::results>("results"),
  };
  // The kind text is what a decoding message names when something other than this record stands in
  // its place.
  static constexpr RecordSchema schema{"struct SearchResp", fields};
  return schema;
}

template <>
const RecordSchema& schema_of<SearchHit>() {
  // Only id is required. Both the title/original_title and name/original_name pairs are listed,
  // and so are both release_date and first_air_date, none of them required, so a hit with either
  // set decodes. hit_year (tmdb_text.cpp) tries release_date first.
  static constexpr FieldEntry fields[] = {
      field<&SearchHit::id>("id", kRequired),
      field<&SearchHit::title>("title"),
      field<&SearchHit::original_title>("original_title"),
      field<&SearchHit::name>("name"),
      field<&SearchHit::original_name>("original_name"),
      field<&SearchHit::overview>("overview"),
      field<&SearchHit::release_date>("release_date"),
      field<&SearchHit::first_air_date>("first_air_date"),
      field<&SearchHit::media_type>("media_type"),
      field<&SearchHit::popularity>("popularity"),
  };
  static constexpr RecordSchema schema{"struct SearchHit", fields};
  return schema;
}

template <>
const RecordSchema& schema_of<MovieDetail>() {
  // imdb_id sits directly on the movie record, while TvDetail reads it through external_ids.
  static constexpr FieldEntry fields[] = {
      field<&MovieDetail::id>("id", kRequired),
      field<&MovieDetail::title>("title"),
      field<&MovieDetail::original_title>("original_title"),
      field<&MovieDetail::overview>("overview"),
      field<&MovieDetail::release_date>("release_date"),
      field<&MovieDetail::vote_average>("vote_average"),
      field<&MovieDetail::runtime>("runtime"),
      field<&MovieDetail::imdb_id>("imdb_id"),
      field<&MovieDetail::original_language>("original_language"),
      field<&MovieDetail::poster_path>("poster_path"),
      field<&MovieDetail::genres>("genres"),
      field<&MovieDetail::production_countries>("production_countries"),
      field<&MovieDetail::translations>("translations"),
      field<&MovieDetail::credits>("credits"),
  };
  static constexpr RecordSchema schema{"struct MovieDetail", fields};
  return schema;
}

template <>
const RecordSchema& schema_of<TvDetail>() {
  // Mirrors MovieDetail, but reads name/original_name and first_air_date, episode_run_time in
  // place of runtime, and external_ids in place of a top-level imdb_id.
  static constexpr FieldEntry fields[] = {
      field<&TvDetail::id>("id", kRequired),
      field<&TvDetail::name>("name"),
      field<&TvDetail::original_name>("original_name"),
      field<&TvDetail::original_language>("original_language"),
      field<&TvDetail::overview>("overview"),
      field<&TvDetail::first_air_date>("first_air_date"),
      field<&TvDetail::vote_average>("vote_average"),
      field<&TvDetail::poster_path>("poster_path"),
      field<&TvDetail::episode_run_time>("episode_run_time"),
      field<&TvDetail::genres>("genres"),
      field<&TvDetail::production_countries>("production_countries"),
      field<&TvDetail::external_ids>("external_ids"),
      field<&TvDetail::translations>("translations"),
      field<&TvDetail::credits>("credits"),
  };
  static constexpr RecordSchema schema{"struct TvDetail", fields};
  return schema;
}

template <>
const RecordSchema& schema_of<Genre>() {
  // name is the only key and is required, so a genre entry lacking it is a decoding fault.
  static constexpr FieldEntry fields[] = {
      field<&Genre::name>("name", kRequired),
  };
  static constexpr RecordSchema schema{"struct Genre", fields};
  return schema;
}

template <>
const RecordSchema& schema_of<ProductionCountry>() {
  // Only the country code is read, and it is optional.
  static constexpr FieldEntry fields[] = {
      field<&ProductionCountry::iso_3166_1>("iso_3166_1"),
  };
  static constexpr RecordSchema schema{"struct ProductionCountry", fields};
  return schema;
}

template <>
const RecordSchema& schema_of<ExternalIds>() {
  static constexpr FieldEntry fields[] = {
      field<&ExternalIds::imdb_id>("imdb_id"),
  };
  static constexpr RecordSchema schema{"struct ExternalIds", fields};
  return schema;
}

template <>
const RecordSchema& schema_of<Credits>() {
  // Neither list is marked required.
  static constexpr FieldEntry fields[] = {
      field<&Credits::cast>("cast"),
      field<&Credits::crew>("crew"),
  };
  static constexpr RecordSchema schema{"struct Credits", fields};
  return schema;
}

template <>
const RecordSchema& schema_of<CastMember>() {
  // Among cast keys only id is required. Crew entries below share id, name, profile_path and
  // known_for_department, but read job where cast reads character and order.
  static constexpr FieldEntry fields[] = {
      field<&CastMember::id>("id", kRequired),
      field<&CastMember::name>("name"),
      field<&CastMember::profile_path>("profile_path"),
      field<&CastMember::character>("character"),
      field<&CastMember::order>("order"),
      field<&CastMember::known_for_department>("known_for_department"),
  };
  static constexpr RecordSchema schema{"struct CastMember", fields};
  return schema;
}

template <>
const RecordSchema& schema_of<CrewMember>() {
  static constexpr FieldEntry fields[] = {
      field<&CrewMember::id>("id", kRequired),
      field<&CrewMember::name>("name"),
      field<&CrewMember::profile_path>("profile_path"),
      field<&CrewMember::job>("job"),
      field<&CrewMember::known_for_department>("known_for_department"),
  };
  static constexpr RecordSchema schema{"struct CrewMember", fields};
  return schema;
}

template <>
const RecordSchema& schema_of<Translations>() {
  // Translations, Translation and TranslationData mark no key required.
  static constexpr FieldEntry fields[] = {
      field<&Translations::translations>("translations"),
  };
  static constexpr RecordSchema schema{"struct Translations", fields};
  return schema;
}

template <>
const RecordSchema& schema_of<Translation>() {
  static constexpr FieldEntry fields[] = {
      field<&Translation::iso_639_1>("iso_639_1"),
      field<&Translation::iso_3166_1>("iso_3166_1"),
      field<&Translation::data>("data"),
  };
  static constexpr RecordSchema schema{"struct Translation", fields};
  return schema;
}

template <>
const RecordSchema& schema_of<TranslationData>() {
  // Lists both title and name, the keys the movie and series detail records use for their own
  // titles.
  static constexpr FieldEntry fields[] = {
      field<&TranslationData::title>("title"),
      field<&TranslationData::name>("name"),
  };
  static constexpr RecordSchema schema{"struct TranslationData", fields};
  return schema;
}

template <>
const RecordSchema& schema_of<PersonResp>() {
  // A person answer marks no key required and has no id key at all.
  static constexpr FieldEntry fields[] = {
      field<&PersonResp::biography>("biography"),
      field<&PersonResp::birthday>("birthday"),
      field<&PersonResp::place_of_birth>("place_of_birth"),
      field<&PersonResp::known_for_department>("known_for_department"),
      field<&PersonResp::profile_path>("profile_path"),
      field<&PersonResp::translations>("translations"),
  };
  static constexpr RecordSchema schema{"struct PersonResp", fields};
  return schema;
}

template <>
const RecordSchema& schema_of<PersonTranslations>() {
  static constexpr FieldEntry fields[] = {
      field<&PersonTranslations::translations>("translations"),
  };
  static constexpr RecordSchema schema{"struct PersonTranslations", fields};
  return schema;
}

template <>
const RecordSchema& schema_of<PersonTranslation>() {
  // Reads only the language code, unlike Translation, which also reads the country code.
  static constexpr FieldEntry fields[] = {
      field<&PersonTranslation::iso_639_1>("iso_639_1"),
      field<&PersonTranslation::data>("data"),
  };
  static constexpr RecordSchema schema{"struct PersonTranslation", fields};
  return schema;
}

template <>
const RecordSchema& schema_of<PersonTransData>() {
  // Only the biography is read from a person translation's data.
  static constexpr FieldEntry fields[] = {
      field<&PersonTransData::biography>("biography"),
  };
  static constexpr RecordSchema schema{"struct PersonTransData", fields};
  return schema;
}

}  // namespace corvana::common
