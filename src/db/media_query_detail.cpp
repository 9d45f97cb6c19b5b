// The detail of one work: at most five statements, joined in memory.
#include <unordered_map>

#include "db/media_query.hpp"
#include "db/rows.hpp"

namespace corvana::db {

namespace {

using EpisodeVersions = std::unordered_map<std::int64_t, std::vector<EpisodeVersion>>;

// An episode row with the season it belongs to, which the record itself does not carry.
struct EpisodeRow {
  // media_detail compares this with SeasonDetail::id to decide which season's episode list the
  // episode is moved into.
  std::int64_t season_id = 0;  // the episode's season
  EpisodeDetail episode;       // the episode, versions still empty
};

// Returns an empty optional when no work has this id, so media_detail can tell "not found" apart
// from a failed query. The lambda lets every failure inside it be wrapped by the single context
// call.
Result<std::optional<MediaDetail>> read_work(Connection& conn, std::int64_t id) {
  auto read = [&]() -> Result<std::optional<MediaDetail>> {
    CORVANA_TRY_ASSIGN(
        Statement stmt,
        conn.prepare_cached(
            "SELECT id, tmdb_id, title, original_title, english_title, year, media_type, overview,\n"
            "poster_path, vote_average, runtime, genres, production_countries,\n"
            "metadata_locked\n"
            "FROM media_items WHERE id = ?1"));
    CORVANA_TRY(stmt.bind(1, id));
    CORVANA_TRY_ASSIGN(bool has_row, stmt.step());
    // A missing row is not an error; the caller gets an empty optional and issues no further
    // queries.
    if (!has_row) return std::optional<MediaDetail>{};
    MediaDetail d;
    CORVANA_TRY_ASSIGN(d.id, stmt.get<std::int64_t>(0));
    CORVANA_TRY_ASSIGN(d.tmdb_id, stmt.get<std::optional<std::int64_t>>(1));
    CORVANA_TRY_ASSIGN(d.title, stmt.get<std::string>(2));
    CORVANA_TRY_ASSIGN(d.original_title, stmt.get<std::optional<std::string>>(3));
    CORVANA_TRY_ASSIGN(d.english_title, stmt.get<std::optional<std::string>>(4));
    CORVANA_TRY_ASSIGN(d.year, stmt.get<std::optional<std::int64_t>>(5));
    CORVANA_TRY_ASSIGN(d.media_type, stmt.get<std::string>(6));
    CORVANA_TRY_ASSIGN(d.overview, stmt.get<std::optional<std::string>>(7));
    CORVANA_TRY_ASSIGN(d.poster_path, stmt.get<std::optional<std::string>>(8));
    CORVANA_TRY_ASSIGN(d.vote_average, stmt.get<std::optional<double>>(9));
    CORVANA_TRY_ASSIGN(d.runtime, stmt.get<std::optional<std::int64_t>>(10));
    CORVANA_TRY_ASSIGN(d.genres, stmt.get<std::optional<std::string>>(11));
    CORVANA_TRY_ASSIGN(d.production_countries, stmt.get<std::optional<std::string>>(12));
    CORVANA_TRY_ASSIGN(d.metadata_locked, stmt.get<bool>(13));
    return std::optional<MediaDetail>(std::move(d));
  };
  return common::context(read(), "查询作品详情失败");
}

// Reads only files attached to the work itself (episode_id IS NULL) that are still active. They
// are ordered best first: "quality_rank IS NULL" puts ranked files before unranked ones, then
// higher rank comes first, then name without case. For example, ranks 3, NULL, 5 come back as 5,
// 3, NULL.
Result<std::vector<VideoVersion>> read_versions(Connection& conn, std::int64_t id) {
  CORVANA_TRY_ASSIGN(
      Statement stmt,
      conn.prepare_cached(
          "SELECT id, relative_path, file_name, file_size, container, duration_ms,\n"
          "width, height, quality_label, quality_rank, video_codec, hdr_format,\n"
          "bitrate, audio_tracks, subtitle_tracks, binding_locked\n"
          "FROM video_files\n"
          "WHERE media_item_id = ?1 AND status = 'active' AND episode_id IS NULL\n"
          "ORDER BY quality_rank IS NULL, quality_rank DESC, file_name COLLATE NOCASE"));
  CORVANA_TRY(stmt.bind(1, id));
  return common::context(
      read_all(stmt,
               [](const Statement& row) -> Result<VideoVersion> {
                 VideoVersion v;
                 CORVANA_TRY_ASSIGN(v.id, row.get<std::int64_t>(0));
                 CORVANA_TRY_ASSIGN(v.relative_path, row.get<std::string>(1));
                 CORVANA_TRY_ASSIGN(v.file_name, row.get<std::optional<std::string>>(2));
                 CORVANA_TRY_ASSIGN(v.file_size, row.get<std::optional<std::int64_t>>(3));
                 CORVANA_TRY_ASSIGN(v.container, row.get<std::optional<std::string>>(4));
                 CORVANA_TRY_ASSIGN(v.duration_ms, row.get<std::optional<std::int64_t>>(5));
                 CORVANA_TRY_ASSIGN(v.width, row.get<std::optional<std::int64_t>>(6));
                 CORVANA_TRY_ASSIGN(v.height, row.get<std::optional<std::int64_t>>(7));
                 CORVANA_TRY_ASSIGN(v.quality_label, row.get<std::optional<std::string>>(8));
                 CORVANA_TRY_ASSIGN(v.quality_rank, row.get<std::optional<std::int64_t>>(9));
                 CORVANA_TRY_ASSIGN(v.video_codec, row.get<std::optional<std::string>>(10));
                 CORVANA_TRY_ASSIGN(v.hdr_format, row.get<std::optional<std::string>>(11));
                 CORVANA_TRY_ASSIGN(v.bitrate, row.get<std::optional<std::int64_t>>(12));
                 CORVANA_TRY_ASSIGN(v.audio_tracks, row.get<std::optional<std::string>>(13));
                 CORVANA_TRY_ASSIGN(v.subtitle_tracks, row.get<std::optional<std::string>>(14));
                 CORVANA_TRY_ASSIGN(v.binding_locked, row.get<bool>(15));
                 return v;
               }),
      "查询作品版本列表失败");
}

// Ordered by season_number. The schema makes that number unique within a work, and read_episodes
// uses the same order, which media_detail relies on when it places episodes.
Result<std::vector<SeasonDetail>> read_seasons(Connection& conn, std::int64_t id) {
  CORVANA_TRY_ASSIGN(Statement stmt,
                     conn.prepare_cached("SELECT id, season_number, air_date, overview, poster_path\n"
                                         "FROM seasons WHERE media_item_id = ?1\n"
                                         "ORDER BY season_number"));
  CORVANA_TRY(stmt.bind(1, id));
  return common::context(read_all(stmt,
                                  [](const Statement& row) -> Result<SeasonDetail> {
                                    SeasonDetail s;
                                    CORVANA_TRY_ASSIGN(s.id, row.get<std::int64_t>(0));
                                    CORVANA_TRY_ASSIGN(s.season_number, row.get<std::int64_t>(1));
                                    CORVANA_TRY_ASSIGN(s.air_date,
                                                       row.get<std::optional<std::string>>(2));
                                    CORVANA_TRY_ASSIGN(s.overview,
                                                       row.get<std::optional<std::string>>(3));
                                    CORVANA_TRY_ASSIGN(s.poster_path,
                                                       row.get<std::optional<std::string>>(4));
                                    return s;
                                  }),
                         "查询季列表失败");
}

// Returns one row per episode of the work, tagged with its season id and ordered by season number
// and then episode number. The LEFT JOIN keeps episodes that have no play_state row, and COALESCE
// turns their missing watched and resume position into 0, so the non-optional reads below never
// meet NULL.
Result<std::vector<EpisodeRow>> read_episodes(Connection& conn, std::int64_t id) {
  CORVANA_TRY_ASSIGN(
      Statement stmt,
      conn.prepare_cached(
          "SELECT s.id, e.id, e.episode_number, e.title, e.overview, e.air_date, e.runtime,\n"
          "e.still_path, COALESCE(ps.watched, 0), COALESCE(ps.resume_position_ms, 0)\n"
          "FROM seasons s\n"
          "JOIN episodes e ON e.season_id = s.id\n"
          "LEFT JOIN play_state ps ON ps.episode_id = e.id\n"
          "WHERE s.media_item_id = ?1\n"
          "ORDER BY s.season_number, e.episode_number"));
  CORVANA_TRY(stmt.bind(1, id));
  return common::context(
      read_all(stmt,
               [](const Statement& row) -> Result<EpisodeRow> {
                 EpisodeRow r;
                 EpisodeDetail& e = r.episode;
                 CORVANA_TRY_ASSIGN(r.season_id, row.get<std::int64_t>(0));
                 CORVANA_TRY_ASSIGN(e.id, row.get<std::int64_t>(1));
                 CORVANA_TRY_ASSIGN(e.episode_number, row.get<std::int64_t>(2));
                 CORVANA_TRY_ASSIGN(e.title, row.get<std::optional<std::string>>(3));
                 CORVANA_TRY_ASSIGN(e.overview, row.get<std::optional<std::string>>(4));
                 CORVANA_TRY_ASSIGN(e.air_date, row.get<std::optional<std::string>>(5));
                 CORVANA_TRY_ASSIGN(e.runtime, row.get<std::optional<std::int64_t>>(6));
                 CORVANA_TRY_ASSIGN(e.still_path, row.get<std::optional<std::string>>(7));
                 CORVANA_TRY_ASSIGN(e.watched, row.get<bool>(8));
                 CORVANA_TRY_ASSIGN(e.resume_position_ms, row.get<std::int64_t>(9));
                 return r;
               }),
      "查询集列表失败");
}

// The active files of every episode of the work, found through the episodes' seasons.
Result<EpisodeVersions> episode_versions(Connection& conn, std::int64_t id) {
  // Groups each episode's active files by episode id. Within an episode, files use the same
  // best-first ranking as read_versions.
  CORVANA_TRY_ASSIGN(
      Statement stmt,
      conn.prepare_cached(
          "SELECT vf.episode_id, vf.id, vf.quality_label, vf.quality_rank, vf.hdr_format, "
          "vf.container,\n"
          "vf.binding_locked\n"
          "FROM video_files vf\n"
          "JOIN episodes e ON e.id = vf.episode_id\n"
          "JOIN seasons s ON s.id = e.season_id\n"
          "WHERE s.media_item_id = ?1 AND vf.status = 'active'\n"
          "ORDER BY vf.episode_id, vf.quality_rank IS NULL, vf.quality_rank DESC, "
          "vf.file_name COLLATE NOCASE"));
  CORVANA_TRY(stmt.bind(1, id));
  // Steps through the rows by hand instead of using read_all, because the rows go into a map keyed
  // by episode rather than into one flat vector.
  auto read = [&]() -> Result<EpisodeVersions> {
    EpisodeVersions by_episode;
    while (true) {
      CORVANA_TRY_ASSIGN(bool has_row, stmt.step());
      if (!has_row) return by_episode;
      CORVANA_TRY_ASSIGN(const std::int64_t episode_id, stmt.get<std::int64_t>(0));
      EpisodeVersion v;
      CORVANA_TRY_ASSIGN(v.video_file_id, stmt.get<std::int64_t>(1));
      CORVANA_TRY_ASSIGN(v.quality_label, stmt.get<std::optional<std::string>>(2));
      CORVANA_TRY_ASSIGN(v.quality_rank, stmt.get<std::optional<std::int64_t>>(3));
      CORVANA_TRY_ASSIGN(v.hdr_format, stmt.get<std::optional<std::string>>(4));
      CORVANA_TRY_ASSIGN(v.container, stmt.get<std::optional<std::string>>(5));
      CORVANA_TRY_ASSIGN(v.binding_locked, stmt.get<bool>(6));
      // The first file of an episode creates its empty vector. Because rows arrive already ranked,
      // push_back leaves each vector best first.
      by_episode[episode_id].push_back(std::move(v));
    }
  };
  return common::context(read(), "读取逐集版本失败");
}

}  // namespace

void VideoVersion::write_json(common::JsonWriter& out) const {
  out.begin_object();
  out.field("id", id);
  out.field("relativePath", relative_path);
  out.field("fileName", file_name);
  out.field("fileSize", file_size);
  out.field("container", container);
  out.field("durationMs", duration_ms);
  out.field("width", width);
  out.field("height", height);
  out.field("qualityLabel", quality_label);
  out.field("qualityRank", quality_rank);
  out.field("videoCodec", video_codec);
  out.field("hdrFormat", hdr_format);
  out.field("bitrate", bitrate);
  out.field("audioTracks", audio_tracks);
  out.field("subtitleTracks", subtitle_tracks);
  out.field("bindingLocked", binding_locked);
  out.end_object();
}

void EpisodeVersion::write_json(common::JsonWriter& out) const {
  out.begin_object();
  out.field("videoFileId", video_file_id);
  out.field("qualityLabel", quality_label);
  out.field("qualityRank", quality_rank);
  out.field("hdrFormat", hdr_format);
  out.field("container", container);
  out.field("bindingLocked", binding_locked);
  out.end_object();
}

void EpisodeDetail::write_json(common::JsonWriter& out) const {
  out.begin_object();
  out.field("id", id);
  out.field("episodeNumber", episode_number);
  out.field("title", title);
  out.field("overview", overview);
  out.field("airDate", air_date);
  out.field("runtime", runtime);
  out.field("stillPath", still_path);
  out.field("watched", watched);
  out.field("resumePositionMs", resume_position_ms);
  // The versions array is always written, even when empty, so a reader always finds the key.
  out.key("versions");
  out.begin_array();
  for (const EpisodeVersion& v : versions) v.write_json(out);
  out.end_array();
  out.end_object();
}

void SeasonDetail::write_json(common::JsonWriter& out) const {
  out.begin_object();
  out.field("id", id);
  out.field("seasonNumber", season_number);
  out.field("airDate", air_date);
  out.field("overview", overview);
  out.field("posterPath", poster_path);
  // As with versions, episodes is written as an array even for a season that has none.
  out.key("episodes");
  out.begin_array();
  for (const EpisodeDetail& e : episodes) e.write_json(out);
  out.end_array();
  out.end_object();
}

// isEpisodic is not a column; it comes from the value media_detail computes after placing
// episodes.
void MediaDetail::write_json(common::JsonWriter& out) const {
  out.begin_object();
  out.field("id", id);
  out.field("tmdbId", tmdb_id);
  out.field("title", title);
  out.field("originalTitle", original_title);
  out.field("englishTitle", english_title);
  out.field("year", year);
  out.field("mediaType", media_type);
  out.field("isEpisodic", is_episodic);
  out.field("overview", overview);
  out.field("posterPath", poster_path);
  out.field("voteAverage", vote_average);  // a value that is not finite is written as null
  out.field("runtime", runtime);
  out.field("genres", genres);
  out.field("productionCountries", production_countries);
  out.field("metadataLocked", metadata_locked);
  out.key("versions");
  out.begin_array();
  for (const VideoVersion& v : versions) v.write_json(out);
  out.end_array();
  out.key("seasons");
  out.begin_array();
  for (const SeasonDetail& s : seasons) s.write_json(out);
  out.end_array();
  out.end_object();
}

// Issues up to five statements in a fixed order. The work comes first, and a missing work stops
// the reads. Then come the work's own versions and its seasons, and only when seasons exist, the
// episodes and their versions. These are then joined in memory.
Result<std::optional<MediaDetail>> media_detail(Connection& conn, std::int64_t media_item_id) {
  CORVANA_TRY_ASSIGN(std::optional<MediaDetail> detail, read_work(conn, media_item_id));
  if (!detail) return detail;
  CORVANA_TRY_ASSIGN(detail->versions, read_versions(conn, media_item_id));
  CORVANA_TRY_ASSIGN(detail->seasons, read_seasons(conn, media_item_id));
  // Episodes are reached only through seasons, so a work with no seasons has nothing more to read
  // and skips both remaining statements.
  if (detail->seasons.empty()) return detail;

  CORVANA_TRY_ASSIGN(std::vector<EpisodeRow> episodes, read_episodes(conn, media_item_id));
  CORVANA_TRY_ASSIGN(EpisodeVersions versions, episode_versions(conn, media_item_id));
  // Both lists come by season number, so the search for an episode's season starts where the
  // previous one ended and wraps round only for rows out of that order.
  std::size_t season = 0;
  for (EpisodeRow& row : episodes) {
    // Each episode id appears once in the episode list, so moving its vector out of the map takes
    // it exactly once. An episode with no active file keeps an empty versions list.
    if (auto found = versions.find(row.episode.id); found != versions.end()) {
      row.episode.versions = std::move(found->second);
    }
    // Tries each season at most once, starting where the last match was found; on a match the
    // index is not advanced. For example, with season ids [10, 11] and rows for seasons 10, 10,
    // 11, the first two match at index 0, and the third fails at 0, moves to 1 and matches. An
    // episode whose season is not in the list is left out.
    const std::size_t count = detail->seasons.size();
    for (std::size_t tried = 0; tried < count; ++tried, season = (season + 1) % count) {
      if (detail->seasons[season].id == row.season_id) {
        // Episodes are appended in query order, so each season's list stays in episode_number
        // order.
        detail->seasons[season].episodes.push_back(std::move(row.episode));
        break;
      }
    }
  }
  // A work counts as episodic once any season holds an episode. This matches the EXISTS over
  // episodes joined to seasons that the wall query uses for is_episodic.
  for (const SeasonDetail& s : detail->seasons) {
    if (!s.episodes.empty()) {
      detail->is_episodic = true;
      break;
    }
  }
  return detail;
}

// Runs media_detail on the connection that db.with_conn passes in.
Result<std::optional<MediaDetail>> with_conn_media_detail(Db& db, std::int64_t media_item_id) {
  return db.with_conn([&](Connection& conn) { return media_detail(conn, media_item_id); });
}

}  // namespace corvana::db
