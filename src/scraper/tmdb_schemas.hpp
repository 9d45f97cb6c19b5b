// The decoding tables of the metadata service's answers (tmdb_records.hpp).
//
// Which keys each record reads, and which of them are required; strict_decoder.hpp holds the
// rules every table is read by. A record's kind text ("struct SearchHit") names it when a value of
// the wrong kind stands where the record belongs.
#pragma once

#include "scraper/strict_decoder.hpp"
#include "scraper/tmdb_records.hpp"

namespace corvana::scraper {

template <> const RecordSchema& schema_of<SearchResp>();
template <> const RecordSchema& schema_of<SearchHit>();
template <> const RecordSchema& schema_of<MovieDetail>();
template <> const RecordSchema& schema_of<TvDetail>();
template <> const RecordSchema& schema_of<Genre>();
template <> const RecordSchema& schema_of<ProductionCountry>();
template <> const RecordSchema& schema_of<ExternalIds>();
template <> const RecordSchema& schema_of<Credits>();
template <> const RecordSchema& schema_of<CastMember>();
template <> const RecordSchema& schema_of<CrewMember>();
template <> const RecordSchema& schema_of<Translations>();
template <> const RecordSchema& schema_of<Translation>();
template <> const RecordSchema& schema_of<TranslationData>();
template <> const RecordSchema& schema_of<PersonResp>();
template <> const RecordSchema& schema_of<PersonTranslations>();
template <> const RecordSchema& schema_of<PersonTranslation>();
template <> const RecordSchema& schema_of<PersonTransData>();

}  // namespace corvana::scraper
