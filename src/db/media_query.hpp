// The read-only queries behind the page's views of works: the poster wall with its two filter
// lists, the detail of one work, and the lists of files a scan changed.
//
// media_query_wall.cpp: the page sends a MediaQuery; visit_media_wall runs the one wall statement
// (its ORDER BY chosen from a fixed table by the query's sort key and order, every value bound)
// and hands each card to a visitor as it is read; media_wall collects them, with_conn_media_wall
// writes them as the JSON answer. distinct_media_types and country_facets fill the filters.
//
// media_query_detail.cpp: media_detail reads a work, its own versions, its seasons, their episodes
// and the episodes' versions with five statements at most, and joins them in memory.
//
// media_query_changes.cpp: after a scan, scan_change_list pages through the files added, updated,
// gone missing or replaced since the scan's start, and scan_change_count counts them.
//
// Each operation takes the connection of the caller's closure; the with_conn_* functions run one
// in its own closure. Every list is answered whole or not at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "common/json.hpp"
#include "db/mod.hpp"
#include "db/rows.hpp"

namespace corvana::db {

// --- Poster wall -----------------------------------------------------------------------------------

// The wall's sort key.
enum class MediaSort {
  kTitle,    // "title": the title, ASCII letters without case
  kYear,     // "year"
  kQuality,  // "quality": the highest quality rank among the work's active files
  kAddedAt,  // "addedAt": when the work was created
};

// The wall's direction.
enum class SortOrder {
  kAsc,   // "asc"
  kDesc,  // "desc"
};

// The variant of that JSON name, or none.
std::optional<MediaSort> media_sort_from_name(std::string_view name);
std::optional<SortOrder> sort_order_from_name(std::string_view name);

// The poster wall's query; an absent filter lets every work through. Values are used as given.
struct MediaQuery {
  std::optional<std::string> search{};      // part of the title, original or English title
  std::optional<std::string> media_type{};  // exactly this media type
  std::optional<bool> unmatched{};          // true: only works without a match; false: only matched
  std::optional<std::string> country{};     // a code of the work's production countries
  MediaSort sort = MediaSort::kTitle;     // sort key
  SortOrder order = SortOrder::kAsc;      // its direction; works without a value come last
};

// One card of the poster wall.
struct MediaWallItem {
  std::int64_t id = 0;                               // the work's row id
  std::string title{};                                 // display title
  std::optional<std::string> original_title{};         // title in the original language
  std::optional<std::string> english_title{};          // English title
  std::optional<std::int64_t> year{};                  // year
  std::string media_type{};                            // as stored
  bool is_episodic = false;                          // has at least one episode
  std::optional<std::string> poster_path{};            // relative to the data directory
  std::int64_t version_count = 0;                    // active files, episode files included
  std::optional<std::int64_t> max_quality_rank{};      // highest rank among them
  bool watched = false;                              // some play state of the work is watched
  bool unmatched = false;                            // no metadata-service id
  std::optional<std::string> added_at{};               // the work's created_at
  std::optional<std::string> production_countries{};  // the stored JSON text, passed on as text

  // {"id","title","originalTitle","englishTitle","year","mediaType","isEpisodic","posterPath",
  //  "versionCount","maxQualityRank","watched","unmatched","addedAt","productionCountries"}
  void write_json(common::JsonWriter& out) const;

  bool operator==(const MediaWallItem&) const = default;
};

// One entry of the country filter.
struct CountryCount {
  std::string code{};    // one element of some work's production_countries array
  std::int64_t count = 0;  // how many elements over all works hold it

  // {"code","count"}
  void write_json(common::JsonWriter& out) const;

  bool operator==(const CountryCount&) const = default;
};

// Hands every card that passes the query's filter to `visit`, in wall order.
Status visit_media_wall(Connection& conn, const MediaQuery& query,
                        const RowVisitor<MediaWallItem>& visit);
Result<std::vector<MediaWallItem>> media_wall(Connection& conn, const MediaQuery& query);
// Appends the wall as a JSON array to `out`; on an error `out` is left empty.
Status write_media_wall_json(Connection& conn, const MediaQuery& query, common::JsonWriter& out);
// Every media type in binary order.
Result<std::vector<std::string>> distinct_media_types(Connection& conn);
// Every production country with its number of listings, most frequent first, then by code.
Result<std::vector<CountryCount>> country_facets(Connection& conn);

// The JSON array of cards the command list_media_items answers.
Result<std::string> with_conn_media_wall(Db& db, const MediaQuery& query);
Result<std::vector<std::string>> with_conn_media_types(Db& db);
Result<std::vector<CountryCount>> with_conn_countries(Db& db);

// --- Work detail -----------------------------------------------------------------------------------

// One active file of the work bound to no episode.
struct VideoVersion {
  std::int64_t id = 0;                          // the file's row id
  std::string relative_path{};                    // below its root
  std::optional<std::string> file_name{};         // file name
  std::optional<std::int64_t> file_size{};        // bytes
  std::optional<std::string> container{};         // container or disc kind
  std::optional<std::int64_t> duration_ms{};      // running time
  std::optional<std::int64_t> width{};            // pixels
  std::optional<std::int64_t> height{};           // pixels
  std::optional<std::string> quality_label{};     // "1080p"
  std::optional<std::int64_t> quality_rank{};     // 1080
  std::optional<std::string> video_codec{};       // "h264"
  std::optional<std::string> hdr_format{};        // "HDR10"
  std::optional<std::int64_t> bitrate{};          // bits per second
  std::optional<std::string> audio_tracks{};      // stored JSON text
  std::optional<std::string> subtitle_tracks{};   // stored JSON text
  bool binding_locked = false;                  // its binding was set by hand

  // {"id","relativePath","fileName","fileSize","container","durationMs","width","height",
  //  "qualityLabel","qualityRank","videoCodec","hdrFormat","bitrate","audioTracks",
  //  "subtitleTracks","bindingLocked"}
  void write_json(common::JsonWriter& out) const;

  bool operator==(const VideoVersion&) const = default;
};

// One active file of an episode.
struct EpisodeVersion {
  std::int64_t video_file_id = 0;             // the file's row id
  std::optional<std::string> quality_label{};   // "1080p"
  std::optional<std::int64_t> quality_rank{};   // 1080
  std::optional<std::string> hdr_format{};      // "HDR10"
  std::optional<std::string> container{};       // container or disc kind
  bool binding_locked = false;                // its binding was set by hand

  // {"videoFileId","qualityLabel","qualityRank","hdrFormat","container","bindingLocked"}
  void write_json(common::JsonWriter& out) const;

  bool operator==(const EpisodeVersion&) const = default;
};

// One episode with its play state and its files.
struct EpisodeDetail {
  std::int64_t id = 0;                      // the episode's row id
  std::int64_t episode_number = 0;          // number within its season
  std::optional<std::string> title{};         // episode title
  std::optional<std::string> overview{};      // synopsis
  std::optional<std::string> air_date{};      // first airing
  std::optional<std::int64_t> runtime{};      // minutes
  std::optional<std::string> still_path{};    // still image
  bool watched = false;                     // false without a play state
  std::int64_t resume_position_ms = 0;      // 0 without a play state
  std::vector<EpisodeVersion> versions{};     // best first

  // {"id","episodeNumber","title","overview","airDate","runtime","stillPath","watched",
  //  "resumePositionMs","versions"}
  void write_json(common::JsonWriter& out) const;

  bool operator==(const EpisodeDetail&) const = default;
};

// One season with its episodes.
struct SeasonDetail {
  std::int64_t id = 0;                     // the season's row id
  std::int64_t season_number = 0;          // 0 for the specials
  std::optional<std::string> air_date{};     // first airing
  std::optional<std::string> overview{};     // synopsis
  std::optional<std::string> poster_path{};  // season poster
  std::vector<EpisodeDetail> episodes{};     // by episode number

  // {"id","seasonNumber","airDate","overview","posterPath","episodes"}
  void write_json(common::JsonWriter& out) const;

  bool operator==(const SeasonDetail&) const = default;
};

// The detail view of one work.
struct MediaDetail {
  std::int64_t id = 0;                              // the work's row id
  std::optional<std::int64_t> tmdb_id{};              // metadata-service id
  std::string title{};                                // display title
  std::optional<std::string> original_title{};        // original-language title
  std::optional<std::string> english_title{};         // English title
  std::optional<std::int64_t> year{};                 // year
  std::string media_type{};                           // as stored
  bool is_episodic = false;                         // some season has an episode
  std::optional<std::string> overview{};              // synopsis
  std::optional<std::string> poster_path{};           // relative to the data directory
  std::optional<double> vote_average{};               // rating
  std::optional<std::int64_t> runtime{};              // minutes
  std::optional<std::string> genres{};                // stored JSON text
  std::optional<std::string> production_countries{};  // stored JSON text
  bool metadata_locked = false;                     // the match is confirmed
  std::vector<VideoVersion> versions{};               // active files without an episode, best first
  std::vector<SeasonDetail> seasons{};                // by season number

  // {"id","tmdbId","title","originalTitle","englishTitle","year","mediaType","isEpisodic",
  //  "overview","posterPath","voteAverage","runtime","genres","productionCountries",
  //  "metadataLocked","versions","seasons"}
  void write_json(common::JsonWriter& out) const;

  bool operator==(const MediaDetail&) const = default;
};

// The detail of the work, or none when no work has this id.
Result<std::optional<MediaDetail>> media_detail(Connection& conn, std::int64_t media_item_id);
Result<std::optional<MediaDetail>> with_conn_media_detail(Db& db, std::int64_t media_item_id);

// --- Scan-change lists -----------------------------------------------------------------------------

// What happened to a file since a scan started.
enum class ScanChangeKind {
  kAdded,     // "added": created since, still active
  kUpdated,   // "updated": created before, written since, active
  kMissing,   // "missing": marked missing since
  kReplaced,  // "replaced": marked replaced since
};

// The kind of that JSON text, or none.
std::optional<ScanChangeKind> scan_change_kind_from_text(std::string_view text);

// One changed file.
struct ScanChange {
  std::int64_t video_file_id = 0;        // the file's row id
  std::int64_t media_item_id = 0;        // its work
  std::string relative_path{};             // below its root
  std::optional<std::string> file_name{};  // file name
  std::string title{};                     // the work's title
  std::optional<std::int64_t> year{};      // the work's year
  bool matched = false;                  // the work has a metadata-service id

  // {"videoFileId","mediaItemId","relativePath","fileName","title","year","matched"}
  void write_json(common::JsonWriter& out) const;

  bool operator==(const ScanChange&) const = default;
};

// The condition on the file row `vf` (and its work `mi`) for the kind; fixed text.
std::string scan_change_filter(ScanChangeKind kind, bool only_unmatched);
// One page of the files of that kind since `since`, by the work's title without ASCII case, then
// by relative path.
Result<std::vector<ScanChange>> scan_change_list(Connection& conn, std::string_view since,
                                                 ScanChangeKind kind, bool only_unmatched,
                                                 std::int64_t limit, std::int64_t offset);
// The number of files that the list would give without a page.
Result<std::int64_t> scan_change_count(Connection& conn, std::string_view since,
                                       ScanChangeKind kind, bool only_unmatched);

Result<std::vector<ScanChange>> with_conn_scan_changes(Db& db, std::string_view since,
                                                       ScanChangeKind kind, bool only_unmatched,
                                                       std::int64_t limit, std::int64_t offset);
Result<std::int64_t> with_conn_scan_change_count(Db& db, std::string_view since,
                                                 ScanChangeKind kind, bool only_unmatched);

}  // namespace corvana::db
