// The poster wall and its two filter lists.
#include <array>

#include "db/media_query.hpp"
#include "db/rows.hpp"

namespace corvana::db {

namespace {

// One statement for the whole wall: every work once, with the counts of its active files. Only
// the ORDER BY below it changes, and only with the sort key and direction.
constexpr std::string_view kWallSelect =
    "SELECT id, title, original_title, english_title, year, media_type, is_episodic,\n"
    "poster_path, version_count, max_quality_rank, watched, unmatched,\n"
    "added_at, production_countries\n"
    "FROM (\n"
    "SELECT mi.id, mi.title, mi.original_title, mi.english_title, mi.year, mi.media_type,\n"
    "mi.poster_path, mi.production_countries,\n"
    "mi.created_at AS added_at,\n"
    "(mi.tmdb_id IS NULL) AS unmatched,\n"
    "EXISTS(SELECT 1 FROM episodes e\n"
    "JOIN seasons s ON s.id = e.season_id\n"
    "WHERE s.media_item_id = mi.id) AS is_episodic,\n"
    "COUNT(vf.id) AS version_count,\n"
    "MAX(vf.quality_rank) AS max_quality_rank,\n"
    "EXISTS(SELECT 1 FROM play_state ps\n"
    "WHERE ps.media_item_id = mi.id AND ps.watched = 1) AS watched\n"
    "FROM media_items mi\n"
    "LEFT JOIN video_files vf\n"
    "ON vf.media_item_id = mi.id AND vf.status = 'active'\n"
    "WHERE (:search IS NULL\n"
    "OR mi.title LIKE '%' || :search || '%'\n"
    "OR mi.original_title LIKE '%' || :search || '%'\n"
    "OR mi.english_title LIKE '%' || :search || '%')\n"
    "AND (:media_type IS NULL OR mi.media_type = :media_type)\n"
    "AND (:unmatched IS NULL OR (mi.tmdb_id IS NULL) = :unmatched)\n"
    "AND (:country IS NULL OR mi.production_countries LIKE '%\"' || :country || '\"%')\n"
    "GROUP BY mi.id\n"
    ")\n";

// As with kKinds, an entry's position in kSorts is the MediaSort value: media_sort_from_name
// returns the index, and wall_sql indexes by the sort.
struct SortName {
  std::string_view name;        // the JSON name
  std::string_view expression;  // what the statement sorts by
};

constexpr std::array<SortName, 4> kSorts = {{
    {"title", "title COLLATE NOCASE"},
    {"year", "year"},
    {"quality", "max_quality_rank"},
    {"addedAt", "added_at"},
}};

// Appends "ORDER BY (expr) IS NULL, expr DIR, title COLLATE NOCASE ASC". The first key is 0 or 1,
// so rows with NULL land last in both directions. The parentheses keep a COLLATE clause inside the
// IS NULL test. For example, year descending becomes "ORDER BY (year) IS NULL, year DESC, title
// COLLATE NOCASE ASC". Equal keys fall back to title order.
std::string wall_sql(MediaSort sort, SortOrder order) {
  const std::string_view expression = kSorts[static_cast<std::size_t>(sort)].expression;
  // Any order other than kAsc produces DESC.
  const std::string_view keyword = order == SortOrder::kAsc ? "ASC" : "DESC";
  std::string sql(kWallSelect);
  sql += "ORDER BY (";
  sql += expression;
  sql += ") IS NULL, ";
  sql += expression;
  sql += ' ';
  sql += keyword;
  sql += ", title COLLATE NOCASE ASC";
  return sql;
}

// Columns follow the outer SELECT list. Because the join to files is a LEFT JOIN with status in
// its ON clause, a work with no active file still appears, with version_count 0 and
// max_quality_rank NULL. is_episodic, watched and unmatched arrive as 0/1 results of EXISTS and IS
// NULL.
Status read_card(const Statement& row, MediaWallItem& card) {
  CORVANA_TRY_ASSIGN(card.id, row.get<std::int64_t>(0));
  CORVANA_TRY_ASSIGN(card.title, row.get<std::string>(1));
  CORVANA_TRY_ASSIGN(card.original_title, row.get<std::optional<std::string>>(2));
  CORVANA_TRY_ASSIGN(card.english_title, row.get<std::optional<std::string>>(3));
  CORVANA_TRY_ASSIGN(card.year, row.get<std::optional<std::int64_t>>(4));
  CORVANA_TRY_ASSIGN(card.media_type, row.get<std::string>(5));
  CORVANA_TRY_ASSIGN(card.is_episodic, row.get<bool>(6));
  CORVANA_TRY_ASSIGN(card.poster_path, row.get<std::optional<std::string>>(7));
  CORVANA_TRY_ASSIGN(card.version_count, row.get<std::int64_t>(8));
  CORVANA_TRY_ASSIGN(card.max_quality_rank, row.get<std::optional<std::int64_t>>(9));
  CORVANA_TRY_ASSIGN(card.watched, row.get<bool>(10));
  CORVANA_TRY_ASSIGN(card.unmatched, row.get<bool>(11));
  CORVANA_TRY_ASSIGN(card.added_at, row.get<std::optional<std::string>>(12));
  CORVANA_TRY_ASSIGN(card.production_countries, row.get<std::optional<std::string>>(13));
  return {};
}

}  // namespace

// Exact match on the JSON name, so the sort must be written "addedAt"; any other spelling gives
// nullopt.
std::optional<MediaSort> media_sort_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kSorts.size(); ++i) {
    if (kSorts[i].name == name) return static_cast<MediaSort>(i);
  }
  return std::nullopt;
}

// Only lowercase "asc" and "desc" are accepted; "ASC" gives nullopt.
std::optional<SortOrder> sort_order_from_name(std::string_view name) {
  if (name == "asc") return SortOrder::kAsc;
  if (name == "desc") return SortOrder::kDesc;
  return std::nullopt;
}

void MediaWallItem::write_json(common::JsonWriter& out) const {
  out.begin_object();
  out.field("id", id);
  out.field("title", title);
  out.field("originalTitle", original_title);
  out.field("englishTitle", english_title);
  out.field("year", year);
  out.field("mediaType", media_type);
  out.field("isEpisodic", is_episodic);
  out.field("posterPath", poster_path);
  out.field("versionCount", version_count);
  out.field("maxQualityRank", max_quality_rank);
  out.field("watched", watched);
  out.field("unmatched", unmatched);
  out.field("addedAt", added_at);
  out.field("productionCountries", production_countries);
  out.end_object();
}

void CountryCount::write_json(common::JsonWriter& out) const {
  out.begin_object();
  out.field("code", code);
  out.field("count", count);
  out.end_object();
}

// Hands each card to visit as its row is read, instead of building a list, so callers decide
// whether to collect the cards or stream them.
Status visit_media_wall(Connection& conn, const MediaQuery& query,
                        const RowVisitor<MediaWallItem>& visit) {
  // Prepared per call: eight possible texts, each run once per page load.
  CORVANA_TRY_ASSIGN(Statement stmt, conn.prepare(wall_sql(query.sort, query.order)));
  // Each filter in the statement is written as ":x IS NULL OR ...", so a null value here turns
  // that filter off. A search string matches as a substring of any of the three titles through
  // LIKE, where % and _ in the search act as wildcards.
  CORVANA_TRY(stmt.bind_named(":search", query.search));
  CORVANA_TRY(stmt.bind_named(":media_type", query.media_type));
  // Compares the 0/1 result of "tmdb_id IS NULL" with the bound value, so true keeps only
  // unmatched works and false keeps only matched ones.
  CORVANA_TRY(stmt.bind_named(":unmatched", query.unmatched));
  // Matches the code as quoted text inside the stored JSON. For example, "CN" becomes the pattern
  // '%"CN"%', which matches '["US","CN"]'.
  CORVANA_TRY(stmt.bind_named(":country", query.country));

  return visit_rows(stmt, read_card, visit, "查询电影墙列表失败");
}

// Copies each card into the vector; an error from any row stops the walk and is returned in place
// of the partial list.
Result<std::vector<MediaWallItem>> media_wall(Connection& conn, const MediaQuery& query) {
  std::vector<MediaWallItem> cards;
  CORVANA_TRY(visit_media_wall(conn, query, [&](const MediaWallItem& card) {
    cards.push_back(card);
    return Status{};
  }));
  return cards;
}

// Streams cards straight into the writer as one JSON array, without holding the whole list.
Status write_media_wall_json(Connection& conn, const MediaQuery& query, common::JsonWriter& out) {
  return write_json_array<MediaWallItem>(out, [&](const RowVisitor<MediaWallItem>& visit) {
    return visit_media_wall(conn, query, visit);
  });
}

// Supplies the media-type filter list, with each type once and sorted.
Result<std::vector<std::string>> distinct_media_types(Connection& conn) {
  CORVANA_TRY_ASSIGN(Statement stmt,
                     conn.prepare_cached("SELECT DISTINCT media_type FROM media_items ORDER BY media_type"));
  return common::context(
      read_all(stmt, [](const Statement& row) { return row.get<std::string>(0); }),
      "查询媒体分类失败");
}

// json_each turns each element of a work's country array into its own row, and COUNT(*) counts
// those rows per code. The result lists the most frequent code first, with ties ordered by code.
Result<std::vector<CountryCount>> country_facets(Connection& conn) {
  // A code that is not a JSON string (a number, true, null) is a column of the wrong type and
  // fails the list, as does a value that is not JSON at all.
  return query_all(
      conn,
      "SELECT je.value AS code, COUNT(*) AS count\n"
      "FROM media_items mi, json_each(mi.production_countries) je\n"
      "WHERE mi.production_countries IS NOT NULL\n"
      "GROUP BY je.value\n"
      "ORDER BY count DESC, code",
      "准备产地列表查询失败", "查询产地列表失败",
      [](const Statement& row) -> Result<CountryCount> {
        CountryCount c;
        CORVANA_TRY_ASSIGN(c.code, row.get<std::string>(0));
        CORVANA_TRY_ASSIGN(c.count, row.get<std::int64_t>(1));
        return c;
      });
}

// The whole JSON text is built while the connection is held, and only the finished string is
// returned.
Result<std::string> with_conn_media_wall(Db& db, const MediaQuery& query) {
  return db.with_conn([&](Connection& conn) -> Result<std::string> {
    common::JsonWriter out;
    CORVANA_TRY(write_media_wall_json(conn, query, out));
    return out.take();
  });
}

Result<std::vector<std::string>> with_conn_media_types(Db& db) {
  return db.with_conn([](Connection& conn) { return distinct_media_types(conn); });
}

Result<std::vector<CountryCount>> with_conn_countries(Db& db) {
  return db.with_conn([](Connection& conn) { return country_facets(conn); });
}

}  // namespace corvana::db
