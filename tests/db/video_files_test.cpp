/*
 * Covers how scanned video files are stored: binding a new file to a known work by folder or by
 * name and year, and saving a new file in one transaction with its work, season, episode, credits
 * and probe facts. It also covers status marks, changed-file updates, lookups, the cleanup of
 * replaced rows and folder_of. Helpers build a parsed name, a scan candidate shaped the way the
 * scanner shapes it, and a NewFileInput whose pointers refer into a Save value. Failure tests
 * install triggers that abort one write, then dump tables to check that the whole transaction was
 * rolled back.
 */
#include "db/video_files.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "db/support/fixture.hpp"

namespace corvana::db {
namespace {

using common::error_to_string;
using corvana::testing::Catalogue;
using corvana::testing::credit;
using corvana::testing::kOldTime;
using corvana::testing::must;
using corvana::testing::tmdb_record;
using model::ParsedName;
using model::ScanCandidate;

ParsedName parsed(std::string title, std::optional<int> year = std::nullopt,
                  std::optional<model::EpisodeNumber> episode = std::nullopt) {
  return ParsedName{.title = std::move(title), .year = year, .episode = episode};
}

// For "Films\\Heat.2010.mkv" the name is "Heat.2010.mkv" and the stem "Heat.2010"; a path without
// a backslash is its own name. The fixed size and mtime are read back by the save tests.
ScanCandidate candidate(std::string relative_path) {
  ScanCandidate c;
  c.relative_path = std::move(relative_path);
  const auto slash = c.relative_path.rfind('\\');
  c.file_name = slash == std::string::npos ? c.relative_path : c.relative_path.substr(slash + 1);
  // Without a dot, rfind gives npos and substr keeps the whole name, so "BDMV" is its own stem.
  c.stem = c.file_name.substr(0, c.file_name.rfind('.'));
  c.file_size = 1000;
  c.file_mtime = 1700000000;
  return c;
}

// Runs the lookup on a plain connection; nullopt means no work was found.
std::optional<std::int64_t> bound(Catalogue& cat, std::int64_t root, std::string_view folder,
                                  const ParsedName& name) {
  return must(cat.db().with_conn(
      [&](Connection& conn) { return match_existing_item(conn, root, folder, name); }));
}

// --- Binding a new file to a known work -------------------------------------------------------------

TEST(MatchExistingItem, FolderRuleThenNameAndYear) {
  // The cases show two rules. The folder rule applies when every active file of this root at or
  // below the folder belongs to one work. That work's year must be NULL or equal to the parsed
  // year, or the parsed year must be absent. Otherwise a work with the same normalized name and
  // the same year is chosen, and without a parsed year the name rule finds nothing. A root-level
  // file, with folder "", gets only the name rule.
  Catalogue cat;
  const auto root = cat.add_root("r");
  const auto other_root = cat.add_root("o", "/media/other");
  auto work = [&](std::string title, std::optional<int> year) {
    return cat.add_work({.title = title, .year = year});
  };
  auto file = [&](std::int64_t w, std::string path, std::string status = "active") {
    cat.add_file({.root = root, .work = w, .path = std::move(path), .status = std::move(status)});
  };

  const auto at_root = work("loose", 2001);
  file(at_root, "loose.mkv");
  const auto heat = work("heat", 2010);
  file(heat, "Films\\Heat\\heat.mkv");
  const auto yearless = work("yearless", std::nullopt);
  file(yearless, "Films\\Yearless\\a.mkv");
  const auto first = work("first", 2010);
  const auto second = work("second", 2011);
  file(first, "Films\\Pair\\a.mkv");
  file(second, "Films\\Pair\\b.mkv");
  const auto show = work("show", 2015);
  file(show, "Show\\Season 2\\Extra\\x.mkv");
  const auto versions = work("versions", 2003);
  file(versions, "Versions\\a.1080p.mkv");
  // One work with files at two depths, one of them missing, still counts as a single work for the
  // folder rule.
  file(versions, "Versions\\Old\\a.720p.mkv");
  file(versions, "Versions\\a.2160p.mkv", "missing");
  const auto percent = work("percent", std::nullopt);
  // Folder names holding %, _ and | are matched literally, so "100" and "abc" find nothing.
  file(percent, "100%\\a.mkv");
  const auto underscore = work("underscore", std::nullopt);
  file(underscore, "a_c\\a.mkv");
  const auto bar = work("bar", std::nullopt);
  file(bar, "x|y\\a.mkv");
  const auto gone = work("gone", std::nullopt);
  // A folder holding only missing and replaced files binds no work.
  file(gone, "Gone\\a.mkv", "missing");
  file(gone, "Gone\\b.mkv", "replaced");
  const auto old = work("old", std::nullopt);
  // Only exact bytes match: "movies\\old" in lower case finds nothing.
  file(old, "Movies\\Old\\a.mkv");
  const auto film2 = work("film2", std::nullopt);
  // "Film 2" begins with "Film", yet folder "Film" finds nothing, because a folder matches whole
  // path components.
  file(film2, "Film 2\\a.mkv");
  // heat's file in the other root does not answer a lookup of "Elsewhere" in root.
  cat.add_file({.root = other_root, .work = heat, .path = "Elsewhere\\heat.mkv"});

  const struct {
    const char* what;
    const char* folder;
    ParsedName name;
    std::optional<std::int64_t> expected;
  } cases[] = {
      {"root-level file: no folder rule", "", parsed("zzz", 2001), std::nullopt},
      {"root-level file: name and year", "", parsed("loose", 2001), at_root},
      {"one work, same year", "Films\\Heat", parsed("zzz", 2010), heat},
      {"one work, no parsed year", "Films\\Heat", parsed("zzz"), heat},
      {"one work, other year", "Films\\Heat", parsed("zzz", 2011), std::nullopt},
      {"other year, then name and year", "Films\\Heat", parsed("heat", 2010), heat},
      {"work without year takes any year", "Films\\Yearless", parsed("zzz", 1999), yearless},
      {"two works: no folder rule", "Films\\Pair", parsed("zzz", 2010), std::nullopt},
      {"two works: name decides", "Films\\Pair", parsed("second", 2011), second},
      {"name needs the same year", "Films\\Pair", parsed("second"), std::nullopt},
      {"files below the folder count", "Show\\Season 2", parsed("zzz"), show},
      {"everything below counts", "Show", parsed("zzz", 2015), show},
      {"several files of one work are one work", "Versions", parsed("zzz", 2003), versions},
      {"...with the work's own year", "Versions", parsed("zzz", 2004), std::nullopt},
      {"a folder is not a prefix of a name", "Film", parsed("zzz"), std::nullopt},
      {"% is itself", "100%", parsed("zzz"), percent},
      {"% matches nothing else", "100", parsed("zzz"), std::nullopt},
      {"_ is itself", "a_c", parsed("zzz"), underscore},
      {"_ matches no other character", "abc", parsed("zzz"), std::nullopt},
      {"| is itself", "x|y", parsed("zzz"), bar},
      {"missing and replaced files bind nothing", "Gone", parsed("zzz"), std::nullopt},
      {"exact bytes", "Movies\\Old", parsed("zzz"), old},
      {"ASCII case matters", "movies\\old", parsed("zzz"), std::nullopt},
      {"other roots do not count", "Elsewhere", parsed("zzz"), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bound(cat, root, c.folder, c.name), c.expected) << c.what;
  }
}

TEST(MatchExistingItem, EmptyTitleUsesTheNameRuleToo) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  // An empty normalized_name is still matched by the name rule, but only together with an equal
  // year.
  const auto blank = cat.add_work({.title = "stem", .normalized_name = "", .year = 2020});
  EXPECT_EQ(bound(cat, root, "", parsed("", 2020)), blank);
  EXPECT_EQ(bound(cat, root, "", parsed("")), std::nullopt);
}

TEST(MatchExistingItem, LookupFailureIsAnErrorNotNoWork) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  // Renaming the table makes the lookup's query fail. The error text names video_files, so a
  // failing query is reported rather than read as no work.
  cat.exec("ALTER TABLE video_files RENAME TO video_files_gone");
  const auto r = cat.db().with_conn(
      [&](Connection& conn) { return match_existing_item(conn, root, "Show", parsed("x")); });
  ASSERT_FALSE(r);
  EXPECT_NE(error_to_string(r.error()).find("video_files"), std::string::npos);
}

// --- The new-file transaction -------------------------------------------------------------------------

struct Save {
  std::int64_t root = 0;
  ScanCandidate file;
  ParsedName name;
  std::optional<std::int64_t> bound_item{};
  std::optional<model::TmdbMetadata> metadata{};
  std::optional<model::MediaProbe> probe{};
};

// The input points into s, so s must outlive the call; absent metadata and probe pass nullptr.
Result<SavedNewFile> save(Catalogue& cat, const Save& s) {
  return with_tx_save_new_file(cat.db(), NewFileInput{
                                             .library_root_id = s.root,
                                             .candidate = &s.file,
                                             .parsed = &s.name,
                                             .bound_item = s.bound_item,
                                             .metadata = s.metadata ? &*s.metadata : nullptr,
                                             .probe = s.probe ? &*s.probe : nullptr,
                                         });
}

TEST(SaveNewFile, PlaceholderFromTheParsedName) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  // No episode gives a movie placeholder named after the parsed title, with no tmdb_id.
  const auto saved = must(save(cat, {.root = root,
                                     .file = candidate("Films\\Heat.2010.mkv"),
                                     .name = parsed("heat", 2010)}));
  EXPECT_FALSE(saved.already_stored);
  EXPECT_EQ(cat.row("SELECT media_type, title, normalized_name, year, tmdb_id FROM media_items "
                    "WHERE id = ?1",
                    saved.media_item_id),
            "movie|heat|heat|2010|NULL");
  // Without a probe, container and audio_tracks stay NULL. Size and mtime come from the candidate,
  // and created_at and updated_at share one time.
  EXPECT_EQ(cat.row("SELECT media_item_id, episode_id, library_root_id, relative_path, file_name, "
                    "file_size, file_mtime, container, status, binding_locked, audio_tracks, "
                    "created_at = updated_at FROM video_files"),
            std::to_string(saved.media_item_id) + "|NULL|" + std::to_string(root) +
                "|Films\\Heat.2010.mkv|Heat.2010.mkv|1000|1700000000|NULL|active|0|NULL|1");
}

TEST(SaveNewFile, EmptyTitleTakesTheStemAndLaterFilesFindItByName) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  // With an empty parsed title the title falls back to the stem "2020", while normalized_name
  // stays empty, so the name rule can find the work again.
  const auto saved =
      must(save(cat, {.root = root, .file = candidate("2020.mkv"), .name = parsed("", 2020)}));
  EXPECT_EQ(cat.row("SELECT title, normalized_name FROM media_items"), "2020|");
  EXPECT_EQ(bound(cat, root, "", parsed("", 2020)), saved.media_item_id);
}

TEST(SaveNewFile, EpisodeUnderAPlaceholderSeriesOrUnderTheBoundWork) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  // An episode number makes the placeholder a tv work.
  const auto series = must(save(cat, {.root = root,
                                      .file = candidate("Show\\S02E05.mkv"),
                                      .name = parsed("show", std::nullopt, {{2, 5}})}));
  EXPECT_EQ(cat.row("SELECT media_type FROM media_items WHERE id = ?1", series.media_item_id),
            "tv");

  const auto film = cat.add_work({.title = "film", .year = 1999});
  // The bound work takes the file even though the parsed name, year and episode differ from it.
  const auto into_film = must(save(cat, {.root = root,
                                         .file = candidate("Film\\S01E03.mkv"),
                                         .name = parsed("other", 2000, {{1, 3}}),
                                         .bound_item = film}));
  EXPECT_EQ(into_film.media_item_id, film);
  // The bound work keeps its type, title and year.
  EXPECT_EQ(cat.row("SELECT media_type, title, year FROM media_items WHERE id = ?1", film),
            "movie|film|1999");

  // Each file's work and season/episode in file order: S2E5 under the series placeholder, and S1E3
  // under the film, whose season and episode were created for it.
  EXPECT_EQ(cat.one<std::string>(
                "SELECT group_concat(x, ',') FROM (SELECT vf.media_item_id || ':S' || "
                "s.season_number || 'E' || e.episode_number AS x FROM video_files vf "
                "JOIN episodes e ON e.id = vf.episode_id JOIN seasons s ON s.id = e.season_id "
                "ORDER BY vf.id)"),
            std::to_string(series.media_item_id) + ":S2E5," + std::to_string(film) + ":S1E3");
}

TEST(SaveNewFile, RecordGivesTheWorkAndAlwaysReplacesCredits) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  auto meta = tmdb_record(77, "movie", "热度");
  meta.credits = {credit(1, "Mann", "director")};
  // A record creates the work from its own fields: tmdb_id 77 and its title.
  const auto first =
      must(save(cat, {.root = root, .file = candidate("a.mkv"), .name = parsed("heat"), .metadata = meta}));
  EXPECT_EQ(cat.row("SELECT tmdb_id, title FROM media_items WHERE id = ?1", first.media_item_id),
            "77|热度");

  // A confirmed holder keeps its columns but takes the fetched credits.
  cat.exec("UPDATE media_items SET metadata_locked = 1, title = 'mine' WHERE id = ?1",
           first.media_item_id);
  meta.title = "changed";
  meta.credits = {credit(2, "Pacino", "cast", "Hanna", 0)};
  // Saved again with the same tmdb_id and no bound work, the new file joins the first work.
  const auto second =
      must(save(cat, {.root = root, .file = candidate("b.mkv"), .name = parsed("heat"), .metadata = meta}));
  EXPECT_EQ(second.media_item_id, first.media_item_id);
  EXPECT_EQ(cat.row("SELECT title FROM media_items WHERE id = ?1", first.media_item_id), "mine");
  // The first save's director is gone and only the new cast member remains: credits are replaced,
  // not merged, even on a locked work.
  EXPECT_EQ(cat.one<std::string>("SELECT group_concat(p.name) FROM media_credits mc "
                                 "JOIN people p ON p.id = mc.person_id"),
            "Pacino");
}

TEST(SaveNewFile, ProbeFactsAndDiscUnits) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  model::MediaProbe probe;
  probe.container = "mkv";
  probe.duration_ms = 7200000;
  probe.width = 1920;
  probe.height = 1080;
  probe.quality_label = "1080p";
  probe.quality_rank = 1080;
  probe.video_codec = "h264";
  probe.bitrate = 8000000;
  // The second track has no fields, and it is stored as a JSON object of nulls.
  probe.audio_tracks = {{"aac", 6, "eng"}, {std::nullopt, std::nullopt, std::nullopt}};
  probe.subtitle_tracks = {{"srt", "chi"}};
  must(save(cat, {.root = root, .file = candidate("a.mkv"), .name = parsed("a"), .probe = probe}));
  EXPECT_EQ(cat.row("SELECT container, duration_ms, width, height, quality_label, quality_rank, "
                    "video_codec, hdr_format, bitrate, audio_tracks, subtitle_tracks "
                    "FROM video_files WHERE relative_path = 'a.mkv'"),
            "mkv|7200000|1920|1080|1080p|1080|h264|NULL|8000000|"
            "[{\"codec\":\"aac\",\"channels\":6,\"lang\":\"eng\"},"
            "{\"codec\":null,\"channels\":null,\"lang\":null}]|"
            "[{\"codec\":\"srt\",\"lang\":\"chi\"}]");

  // An empty probe still writes its track lists as "[]", while its absent container stays NULL.
  must(save(cat, {.root = root, .file = candidate("b.mkv"), .name = parsed("b"),
                  .probe = model::MediaProbe{}}));
  EXPECT_EQ(cat.row("SELECT audio_tracks, subtitle_tracks, container FROM video_files "
                    "WHERE relative_path = 'b.mkv'"),
            "[]|[]|NULL");

  auto disc = candidate("Disc\\BDMV");
  disc.disc_kind = model::DiscKind::Bdmv;
  // A Bdmv disc folder without a probe gets container "bdmv" and NULL probe columns, audio_tracks
  // included, unlike the empty probe above.
  must(save(cat, {.root = root, .file = disc, .name = parsed("disc")}));
  EXPECT_EQ(cat.row("SELECT container, duration_ms, quality_rank, audio_tracks FROM video_files "
                    "WHERE relative_path = 'Disc\\BDMV'"),
            "bdmv|NULL|NULL|NULL");
}

TEST(SaveNewFile, AnAlreadyStoredPathWritesNothing) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  const auto holder = cat.add_work({.title = "holder"});
  // A missing row already holds the path; its status does not matter.
  cat.add_file({.root = root, .work = holder, .path = "Show\\S01E01.mkv", .status = "missing"});
  const std::string before = cat.dump_all();

  auto meta = tmdb_record(5, "tv", "Show");
  meta.credits = {credit(1, "A", "director")};
  const auto saved = must(save(cat, {.root = root,
                                     .file = candidate("Show\\S01E01.mkv"),
                                     .name = parsed("show", std::nullopt, {{1, 1}}),
                                     .metadata = meta,
                                     .probe = model::MediaProbe{}}));
  // The result names the holder and sets already_stored. Nothing is written, although a record
  // with credits and a probe are given.
  EXPECT_EQ(saved, (SavedNewFile{holder, true}));
  EXPECT_EQ(cat.dump_all(), before);
}

TEST(SaveNewFile, AVanishedBoundWorkCountsAsNone) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  const auto vanished = cat.add_work({.title = "vanished"});
  cat.add_work({.title = "keeps the id from being reused"});
  // bound_item now names no row.
  cat.exec("DELETE FROM media_items WHERE id = ?1", vanished);

  const auto placeholder = must(save(cat, {.root = root,
                                           .file = candidate("x.mkv"),
                                           .name = parsed("x"),
                                           .bound_item = vanished}));
  // The dead id is treated as no binding, and a placeholder is made from the parsed name.
  EXPECT_NE(placeholder.media_item_id, vanished);
  EXPECT_EQ(cat.row("SELECT title FROM media_items WHERE id = ?1", placeholder.media_item_id), "x");

  const auto fetched = must(save(cat, {.root = root,
                                       .file = candidate("y.mkv"),
                                       .name = parsed("y"),
                                       .bound_item = vanished,
                                       .metadata = tmdb_record(9, "movie", "Why")}));
  // With a record, the work comes from the record instead.
  EXPECT_EQ(cat.row("SELECT tmdb_id FROM media_items WHERE id = ?1", fetched.media_item_id), "9");
}

TEST(SaveNewFile, AFailingStepLeavesNothingBehind) {
  // The file's row, written with its probe facts in one insert, fails after the work, its
  // credits, season and episode were written.
  {
    Catalogue cat;
    const auto root = cat.add_root("r");
    const std::string before = cat.dump_all();
    // Every insert into video_files aborts. The work, credits, season and episode come earlier in
    // the same transaction, so an unchanged dump shows all of them were rolled back.
    cat.fail_on("INSERT", "video_files");

    auto meta = tmdb_record(5, "tv", "Show");
    meta.credits = {credit(1, "A", "director"), credit(2, "B", "cast", "X", 0)};
    const auto r = save(cat, {.root = root,
                              .file = candidate("Show\\S01E01.mkv"),
                              .name = parsed("show", std::nullopt, {{1, 1}}),
                              .metadata = meta,
                              .probe = model::MediaProbe{}});
    ASSERT_FALSE(r);
    EXPECT_NE(error_to_string(r.error()).find("boom"), std::string::npos);
    EXPECT_EQ(cat.dump_all(), before);
  }
  // Without a record: the placeholder goes too.
  Catalogue cat;
  const auto root = cat.add_root("r");
  const std::string before = cat.dump_all();
  cat.fail_on("INSERT", "video_files");
  const auto r = save(cat, {.root = root, .file = candidate("x.mkv"), .name = parsed("x")});
  ASSERT_FALSE(r);
  // The message names the video_files insert and carries the trigger's text.
  EXPECT_EQ(error_to_string(r.error()), "插入 video_files 失败: boom");
  EXPECT_EQ(cat.dump_all(), before);
}

// --- Status marks, updates and deletions ------------------------------------------------------------

TEST(StatusMarks, EachListSharesOneTimeAndCountsTheIdsGiven) {
  // The mark functions return the number of ids passed, not the rows changed: 999 names no row yet
  // counts toward the 3.
  Catalogue cat;
  const auto root = cat.add_root("r");
  const auto w = cat.add_work({});
  const auto a = cat.add_file({.root = root, .work = w, .path = "a"});
  const auto b = cat.add_file({.root = root, .work = w, .path = "b"});
  const auto c = cat.add_file({.root = root, .work = w, .path = "c", .status = "missing"});
  const std::vector<std::int64_t> ids{a, b, 999};

  EXPECT_EQ(must(with_tx_mark_missing(cat.db(), ids)), 3);
  // a and b got the same updated_at, one time taken for the whole list.
  EXPECT_EQ(cat.one<std::int64_t>("SELECT COUNT(DISTINCT updated_at) FROM video_files "
                                  "WHERE id IN (?1, ?2)",
                                  a, b),
            1);
  // c was not listed, so its updated_at is untouched and reads 0.
  EXPECT_EQ(cat.one<std::string>("SELECT group_concat(x) FROM (SELECT status || ':' || "
                                 "(updated_at > created_at) AS x FROM video_files ORDER BY id)"),
            "missing:1,missing:1,missing:0");

  const std::vector<std::int64_t> replaced{b};
  EXPECT_EQ(must(with_tx_mark_replaced(cat.db(), replaced)), 1);
  must(with_tx_mark_active(cat.db(), c));
  must(with_tx_mark_active(cat.db(), 999));  // a gone id changes nothing and is no failure
  EXPECT_EQ(cat.one<std::string>(
                "SELECT group_concat(status) FROM (SELECT status FROM video_files ORDER BY id)"),
            "missing,replaced,active");
  // An empty list returns 0.
  EXPECT_EQ(must(with_tx_mark_missing(cat.db(), std::vector<std::int64_t>{})), 0);
}

TEST(StatusMarks, AFailureKeepsNoneOfTheList) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  const auto w = cat.add_work({});
  const auto a = cat.add_file({.root = root, .work = w, .path = "a"});
  const auto b = cat.add_file({.root = root, .work = w, .path = "b"});
  // The trigger aborts the update of b, the second id, after a was already marked.
  cat.exec(
      "CREATE TRIGGER fail_second BEFORE UPDATE ON video_files WHEN OLD.id = " +
      std::to_string(b) + " BEGIN SELECT RAISE(ABORT, 'boom'); END");
  const std::string before = cat.dump("video_files");
  const std::vector<std::int64_t> ids{a, b};
  const auto r = with_tx_mark_replaced(cat.db(), ids);
  ASSERT_FALSE(r);
  // The message names the column and the status being set.
  EXPECT_EQ(error_to_string(r.error()), "标记 video_files.status=replaced 失败: boom");
  EXPECT_EQ(cat.dump("video_files"), before);
}

TEST(ChangedFile, PhysicalFactsThenAFullProbeOverwrite) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  const auto w = cat.add_work({});
  const auto f = cat.add_file({.root = root, .work = w, .path = "a.mkv", .status = "missing"});
  model::MediaProbe rich;
  rich.container = "mkv";
  rich.quality_rank = 2160;
  rich.hdr_format = "HDR10";
  rich.audio_tracks = {{"dts", 6, std::nullopt}};
  // With a probe: size 5, mtime 6, status back to active from missing, and the probe's columns.
  must(with_tx_update_changed_file(cat.db(), f, 5, 6, &rich));
  EXPECT_EQ(cat.row("SELECT file_size, file_mtime, status, container, quality_rank, hdr_format "
                    "FROM video_files"),
            "5|6|active|mkv|2160|HDR10");

  // Probed again with fewer facts: the missing ones become NULL; status is left alone.
  cat.exec("UPDATE video_files SET status = 'replaced'");
  model::MediaProbe poor;
  poor.container = "mkv";
  // update_file_media rewrites every probe column. Those the probe lacks become NULL and
  // audio_tracks becomes "[]", while status stays "replaced".
  must(cat.db().with_tx([&](Transaction& tx) { return update_file_media(tx, f, poor); }));
  EXPECT_EQ(cat.row("SELECT status, container, quality_rank, hdr_format, audio_tracks "
                    "FROM video_files"),
            "replaced|mkv|NULL|NULL|[]");

  // Without a probe only size, time and status change.
  must(with_tx_update_changed_file(cat.db(), f, 7, 8, nullptr));
  // Without a probe only size, mtime and status change; container keeps "mkv".
  EXPECT_EQ(cat.row("SELECT file_size, file_mtime, status, container FROM video_files"),
            "7|8|active|mkv");
}

TEST(DirtyCheck, ExactPathOfOneRoot) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  const auto other = cat.add_root("o", "/o");
  const auto w = cat.add_work({});
  const auto f =
      cat.add_file({.root = root, .work = w, .path = "Dir\\A.mkv", .status = "missing", .size = 42});
  auto lookup = [&](std::int64_t r, const char* path) {
    return must(with_conn_dirty_check(cat.db(), r, candidate(path)));
  };
  // The row gives the id, size 42, an absent mtime because the fixture sets none, and the status;
  // missing files are found too.
  EXPECT_EQ(lookup(root, "Dir\\A.mkv"), (DirtyCheckRow{f, 42, std::nullopt, "missing"}));
  // The lookup is case-sensitive and bound to one root.
  EXPECT_EQ(lookup(root, "Dir\\a.mkv"), std::nullopt);
  EXPECT_EQ(lookup(other, "Dir\\A.mkv"), std::nullopt);
}

TEST(ActiveFiles, OnlyTheActiveFilesOfTheRootWithTheirTitles) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  const auto other = cat.add_root("o", "/o");
  const auto w = cat.add_work({.title = "标题"});
  const auto a = cat.add_file({.root = root, .work = w, .path = "a"});
  cat.add_file({.root = root, .work = w, .path = "b", .status = "missing"});
  cat.add_file({.root = other, .work = w, .path = "c"});
  // Missing files and other roots' files are left out. Each row carries the file id, path, work id
  // and the work's title.
  EXPECT_EQ(must(with_conn_active_files(cat.db(), root)),
            (std::vector<ActiveFileRow>{{a, "a", w, "标题"}}));
}

TEST(CleanupFiles, DeletesOnlyListedRowsThatAreStillReplaced) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  const auto w = cat.add_work({});
  const struct {
    const char* path;
    const char* status;
    bool listed;
    bool deleted;
  } rows[] = {
      {"replaced", "replaced", true, true},
      {"also replaced", "replaced", true, true},
      {"active again", "active", true, false},  // a rescan found it between list and confirmation
      {"missing", "missing", true, false},
      {"not listed", "replaced", false, false},
  };
  std::vector<std::int64_t> ids;
  for (const auto& r : rows) {
    const auto id = cat.add_file({.root = root, .work = w, .path = r.path, .status = r.status});
    // Only listed rows have their ids sent, so "not listed" stays although it is replaced.
    if (r.listed) ids.push_back(id);
  }
  // 999 names no row, and the first id is listed twice; neither raises the count.
  ids.push_back(999);
  ids.push_back(ids.front());  // listed twice, deleted once

  // Returns rows deleted, unlike the marks, which count ids given: 2, the two rows still replaced.
  // Rows that became active or missing since being listed stay.
  EXPECT_EQ(must(with_tx_cleanup_files(cat.db(), ids)), 2);
  for (const auto& r : rows) {
    EXPECT_EQ(cat.one<std::int64_t>("SELECT COUNT(*) FROM video_files WHERE relative_path = ?1",
                                    r.path),
              r.deleted ? 0 : 1)
        << r.path;
  }
  EXPECT_EQ(cat.count("media_items"), 1);  // works left without files stay
  // An empty list deletes nothing and returns 0.
  EXPECT_EQ(must(with_tx_cleanup_files(cat.db(), std::vector<std::int64_t>{})), 0);
}

TEST(FolderOf, EverythingBeforeTheLastBackslash) {
  // A path without a backslash has folder "", the root level where only the name rule applies.
  EXPECT_EQ(folder_of("a.mkv"), "");
  EXPECT_EQ(folder_of("Show\\Season 1\\e.mkv"), "Show\\Season 1");
}

}  // namespace
}  // namespace corvana::db
