// The decoding tables of the metadata service's answers (tmdb_records.hpp).
//
// Which keys each record reads, and which of them are required; common/strict_decoder.hpp holds
// the rules every table is read by. A record's kind text ("struct SearchHit") names it when a
// value of the wrong kind stands where the record belongs. The tables specialize
// common::schema_of, so they are declared in its namespace.
#pragma once

#include "common/strict_decoder.hpp"
#include "scraper/tmdb_records.hpp"

namespace corvana::common {

template <> const RecordSchema& schema_of<scraper::SearchResp>();
template <> const RecordSchema& schema_of<scraper::SearchHit>();
template <> const RecordSchema& schema_of<scraper::MovieDetail>();
template <> const RecordSchema& schema_of<scraper::TvDetail>();
template <> const RecordSchema& schema_of<scraper::Genre>();
template <> const RecordSchema& schema_of<scraper::ProductionCountry>();
template <> const RecordSchema& schema_of<scraper::ExternalIds>();
template <> const RecordSchema& schema_of<scraper::Credits>();
template <> const RecordSchema& schema_of<scraper::CastMember>();
template <> const RecordSchema& schema_of<scraper::CrewMember>();
template <> const RecordSchema& schema_of<scraper::Translations>();
template <> const RecordSchema& schema_of<scraper::Translation>();
template <> const RecordSchema& schema_of<scraper::TranslationData>();
template <> const RecordSchema& schema_of<scraper::PersonResp>();
template <> const RecordSchema& schema_of<scraper::PersonTranslations>();
template <> const RecordSchema& schema_of<scraper::PersonTranslation>();
template <> const RecordSchema& schema_of<scraper::PersonTransData>();

}  // namespace corvana::common
