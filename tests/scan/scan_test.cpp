// The library scan on real temporary folders and a real catalogue file, with the metadata
// service played by the loopback server and disk faults by a faulty file system.
#include "scan/scan.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/stored_path.hpp"
#include "db/support/fixture.hpp"
#include "probe_builders.hpp"
#include "scan/library_root_disk.hpp"
#include "scan/scan_lookup.hpp"
#include "scraper/client_fixture.hpp"
#include "support/faulty_file_system.hpp"
#include "support/temp_dir.hpp"

namespace corvana::scan {
namespace {

namespace fs = std::filesystem;
using scraper::Reply;
using testing::Catalogue;
using testing::TempDir;

constexpr std::int64_t kMtime = 1'600'000'000;
constexpr std::string_view kStarted = R"("status":"started")";

struct Event {
  std::string name;     // "scan://progress" or "scrape://progress"
  std::string payload;  // the JSON text as sent
};

// Records every event; `on_emit` lets a test act while the scan stands between two steps.
class RecordingSink final : public common::EventSink {
 public:
  void emit(std::string_view name, std::string payload) override {
    events.push_back(Event{std::string(name), std::move(payload)});
    if (on_emit) on_emit(events.back());
  }

  std::vector<std::string> payloads(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& e : events) {
      if (e.name == name) out.push_back(e.payload);
    }
    return out;
  }
  // The "status" of every "scrape://progress", in order.
  std::vector<std::string> scrape_statuses() const {
    std::vector<std::string> out;
    for (const auto& p : payloads("scrape://progress")) {
      out.push_back(nlohmann::json::parse(p).at("status").get<std::string>());
    }
    return out;
  }

  std::vector<Event> events;
  std::function<void(const Event&)> on_emit;
};

// An MP4 file whose movie header says `duration_ms`.
std::string mp4_lasting(std::uint64_t duration_ms) {
  return testing::mp4_file(testing::moov(1000, duration_ms, {}));
}

// The relative paths of every stored file.
std::set<std::string> stored_paths_of(Catalogue& cat) {
  return testing::must(
      cat.db().with_conn([](db::Connection& c) -> common::Result<std::set<std::string>> {
        CORVANA_TRY_ASSIGN(auto stmt, c.prepare("SELECT relative_path FROM video_files"));
        std::set<std::string> out;
        while (true) {
          CORVANA_TRY_ASSIGN(const bool has_row, stmt.step());
          if (!has_row) return out;
          out.insert(std::string(stmt.text(0)));
        }
      }));
}

class ScanTest : public ::testing::Test {
 protected:
  ScanTest() {
    disk_.write(root_dir_.filename() / kMarkerFileName, "root-uuid");
    root_.id = cat_.add_root("root-uuid", root_dir_.string());
    root_.root_uuid = "root-uuid";
    root_.current_path = root_dir_.string();
  }

  // Writes `rel` below the root with the modification time `mtime`.
  fs::path put(const fs::path& rel, std::string_view content = "x", std::int64_t mtime = kMtime) {
    const fs::path full = disk_.write(root_dir_.filename() / rel, content);
    set_mtime(full, mtime);
    return full;
  }
  static void set_mtime(const fs::path& path, std::int64_t mtime) {
    const timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }

  common::Result<ScanSummary> scan_root(const scraper::TmdbClient* client = nullptr,
                                        const platform::FileSystem& files =
                                            platform::real_file_system()) {
    return scan_library_root(cat_.db(), root_, std::nullopt, client, images_.path(), sink_,
                             files);
  }
  common::Result<ScanSummary> scan_subtree(std::string_view start,
                                           const scraper::TmdbClient* client = nullptr) {
    return scan_library_subtree(cat_.db(), root_, start, std::nullopt, client, images_.path(),
                                sink_);
  }

  // status|file_size|file_mtime|duration_ms|rewritten (updated_at no longer the fixture's time)
  std::string file_state(std::string_view rel) {
    return cat_.row(
        "SELECT status, file_size, file_mtime, duration_ms, updated_at != ?2 FROM video_files "
        "WHERE relative_path = ?1",
        rel, testing::kOldTime);
  }
  std::set<std::string> stored_paths() { return stored_paths_of(cat_); }

  Catalogue cat_;
  TempDir disk_;
  TempDir images_;
  fs::path root_dir_ = disk_ / "Library";
  db::LibraryRoot root_;
  RecordingSink sink_;
};

// --- Start of a scan -------------------------------------------------------------------------

TEST_F(ScanTest, ARootFolderThatIsNotThereWithItsMarkerIsOfflineAndNothingIsTouched) {
  put("Film (2001).mkv");
  ASSERT_TRUE(scan_root());
  sink_.events.clear();
  // The disk's files as the other places would show them, were they scanned.
  disk_.write("Empty mount point/.keep");
  disk_.write("Other disk/" + std::string(kMarkerFileName), "other-uuid");
  disk_.write("Other disk/Other (2002).mkv");
  disk_.write("Blank marker/" + std::string(kMarkerFileName), "");
  disk_.write("Blank marker/Other (2002).mkv");
  const std::string before = cat_.dump_all();
  for (const fs::path& place :
       {disk_ / "Gone", disk_.write("Plain"), disk_ / "Empty mount point", disk_ / "Other disk",
        disk_ / "Blank marker"}) {
    SCOPED_TRACE(place.string());
    root_.current_path = place.string();
    auto whole = scan_root();
    ASSERT_FALSE(whole);
    EXPECT_EQ(common::error_to_string(whole.error()),
              "库根路径不可访问（盘是否离线？）：" + place.string());
    for (const char* start : {"", "x", "Other (2002).mkv"}) {
      auto sub = scan_subtree(start);
      ASSERT_FALSE(sub);
      EXPECT_EQ(common::error_to_string(sub.error()),
                "库根路径不可访问（盘是否离线？）：" + place.string());
    }
  }
  EXPECT_EQ(cat_.dump_all(), before);
  EXPECT_TRUE(sink_.events.empty());
}

TEST_F(ScanTest, AStartOutsideTheRootIsRefused) {
  fs::create_directories(disk_ / "Other");
  const struct {
    std::string start;   // relative_start as given
    fs::path reported;   // the start named in the message
  } cases[] = {
      {"..\\Other", root_dir_ / ".." / "Other"},
      {"Show\\..\\..\\Other", root_dir_ / "Show" / ".." / ".." / "Other"},
      {"A\\..", root_dir_ / "A" / ".."},
      {"\\etc", "/etc"},
  };
  const std::string before = cat_.dump_all();
  for (const auto& c : cases) {
    auto r = scan_subtree(c.start);
    ASSERT_FALSE(r) << c.start;
    EXPECT_EQ(common::error_to_string(r.error()),
              "扫描起点越界（不在库根下）：" + c.reported.string());
  }
  EXPECT_EQ(cat_.dump_all(), before);
  EXPECT_TRUE(sink_.events.empty());
}

TEST_F(ScanTest, AStartThroughALinkInsideTheRootIsRefused) {
  disk_.write("Outside/Stranger (1999).mkv");
  put("Real/Season 1/Show S01E01.mkv");
  put("Real/Film (2001).mkv");
  fs::create_directory_symlink(disk_ / "Outside", root_dir_ / "Linked outside");
  fs::create_directory_symlink(root_dir_, root_dir_ / "Up");
  fs::create_directory_symlink(root_dir_ / "Real" / "Season 1",
                               root_dir_ / "Real" / "Linked season");
  fs::create_symlink(root_dir_ / "Real" / "Film (2001).mkv", root_dir_ / "Real" / "Film link.mkv");
  const std::string starts[] = {
      "Linked outside",
      "Linked outside\\Stranger (1999).mkv",
      "Up\\Real",
      "Real\\Linked season",
      "Real\\Linked season\\Show S01E01.mkv",
      "Real\\Film link.mkv",
  };
  const std::string before = cat_.dump_all();
  for (const auto& start : starts) {
    auto r = scan_subtree(start);
    ASSERT_FALSE(r) << start;
    EXPECT_EQ(common::error_to_string(r.error()),
              "扫描起点越界（不在库根下）：" +
                  common::resolve_stored_path(root_dir_, start).string());
  }
  EXPECT_EQ(cat_.dump_all(), before);
  EXPECT_TRUE(sink_.events.empty());

  // The root's own path may be a link.
  fs::create_directory_symlink(root_dir_, disk_ / "Library link");
  root_.current_path = (disk_ / "Library link").string();
  auto r = scan_subtree("Real\\Season 1");
  ASSERT_TRUE(r) << common::error_to_string(r.error());
  EXPECT_EQ(stored_paths(), std::set<std::string>{"Real\\Season 1\\Show S01E01.mkv"});
}

TEST_F(ScanTest, AStartThatNoLongerExistsAnswersTheEmptySummaryWithoutTouchingTheCatalogue) {
  put("Film (2001).mkv");
  const std::string before = cat_.dump_all();
  auto r = scan_subtree("Gone\\Season 1");
  ASSERT_TRUE(r) << common::error_to_string(r.error());
  EXPECT_EQ(*r, ScanSummary{});
  EXPECT_EQ(common::to_json_text(*r),
            R"({"scanStartedAt":"","scanned":0,"added":0,"updated":0,"unchanged":0,)"
            R"("missing":0,"replaced":0,"replacedItems":[],"errors":0})");
  EXPECT_EQ(cat_.dump_all(), before);
  EXPECT_TRUE(sink_.events.empty());
}

TEST_F(ScanTest, ASubFolderScanOfOneFileExaminesThatFileOnly) {
  put("Show/Season 1/Show S01E01.mkv");
  put("Show/Season 1/Show S01E02.mkv");
  put("Film (2001).mkv");
  auto r = scan_subtree("Show\\Season 1\\Show S01E02.mkv");
  ASSERT_TRUE(r) << common::error_to_string(r.error());
  EXPECT_EQ(r->added, 1u);
  EXPECT_EQ(r->scanned, 1u);
  EXPECT_FALSE(r->scan_started_at.empty());
  EXPECT_EQ(stored_paths(), std::set<std::string>{"Show\\Season 1\\Show S01E02.mkv"});
  // Its season folder's parent still names the series.
  EXPECT_EQ(cat_.row("SELECT media_type, title FROM media_items"), "tv|show");
}

// --- Classification --------------------------------------------------------------------------

struct StoredRow {
  std::optional<std::int64_t> size;   // stored file_size
  std::optional<std::int64_t> mtime;  // stored file_mtime
  std::string status;                 // stored status
};

struct ClassificationCase {
  std::string name;                // file name at the root's top level
  std::optional<StoredRow> stored; // none: a new file
  std::string outcome;             // "unchanged", "updated" or "added"
  bool probed;                     // the probe's duration was stored
  bool rewritten;                  // the row was written (updated_at moved)
};

class ClassificationTest : public ScanTest, public ::testing::WithParamInterface<bool> {};

// The same table through a whole-root scan (which reads the stored rows once) and a sub-folder
// scan of the root (which asks the catalogue file by file).
TEST_P(ClassificationTest, EachFileIsUnchangedUpdatedOrAddedByItsStoredSizeAndTime) {
  const bool whole_root = GetParam();
  const std::string content = mp4_lasting(123'456);
  const auto size = static_cast<std::int64_t>(content.size());
  const std::vector<ClassificationCase> cases = {
      {"same (2001).mp4", StoredRow{size, kMtime, "active"}, "unchanged", false, false},
      {"missing again (2001).mp4", StoredRow{size, kMtime, "missing"}, "unchanged", false, true},
      {"replaced again (2001).mp4", StoredRow{size, kMtime, "replaced"}, "unchanged", false, true},
      {"touched (2001).mp4", StoredRow{size, kMtime - 1, "active"}, "updated", true, true},
      {"grown (2001).mp4", StoredRow{size - 1, kMtime, "missing"}, "updated", true, true},
      {"no size (2001).mp4", StoredRow{std::nullopt, kMtime, "active"}, "updated", true, true},
      {"no time (2001).mp4", StoredRow{size, std::nullopt, "active"}, "updated", true, true},
      {"new (2001).mp4", std::nullopt, "added", true, true},
  };
  const std::int64_t work = cat_.add_work({.title = "Work"});
  for (const auto& c : cases) {
    put(c.name, content);
    if (!c.stored) continue;
    const std::int64_t id = cat_.add_file({.root = root_.id, .work = work, .path = c.name,
                                           .status = c.stored->status, .size = c.stored->size});
    cat_.exec("UPDATE video_files SET file_mtime = ?2 WHERE id = ?1", id, c.stored->mtime);
  }

  auto r = whole_root ? scan_root() : scan_subtree("");
  ASSERT_TRUE(r) << common::error_to_string(r.error());

  std::map<std::string, std::uint64_t> counts;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++counts[c.outcome];
    const std::string probed = c.probed ? "123456" : "NULL";
    EXPECT_EQ(file_state(c.name), fmt::format("active|{}|{}|{}|{}", size, kMtime, probed,
                                              c.rewritten ? 1 : 0));
  }
  EXPECT_EQ(r->unchanged, counts["unchanged"]);
  EXPECT_EQ(r->updated, counts["updated"]);
  EXPECT_EQ(r->added, counts["added"]);
  EXPECT_EQ(r->scanned, r->added + r->updated + r->unchanged);
  EXPECT_EQ(r->scanned, cases.size());
  EXPECT_EQ(r->missing, 0u);
  EXPECT_EQ(r->errors, 0u);

  // One event per counted file, the count rising by one, each file named once.
  const auto progress = sink_.payloads("scan://progress");
  ASSERT_EQ(progress.size(), cases.size());
  std::set<std::string> named;
  for (std::size_t i = 0; i < progress.size(); ++i) {
    const auto p = nlohmann::ordered_json::parse(progress[i]);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p.begin().key(), "scanned");
    EXPECT_EQ(p.at("scanned"), i + 1);
    named.insert(p.at("currentRelative").get<std::string>());
  }
  std::set<std::string> names;
  for (const auto& c : cases) names.insert(c.name);
  EXPECT_EQ(named, names);
  EXPECT_TRUE(sink_.payloads("scrape://progress").empty());
}

INSTANTIATE_TEST_SUITE_P(WholeRootAndSubFolder, ClassificationTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WholeRoot" : "SubFolder"; });

TEST_F(ScanTest, TheSamePathUnderAnotherRootIsAnotherFile) {
  const std::string content = "same bytes";
  put("Film (2001).mkv", content);
  const std::int64_t other = cat_.add_root("other-uuid", "/media/other");
  const std::int64_t work = cat_.add_work({.title = "Film"});
  const std::int64_t id = cat_.add_file({.root = other, .work = work, .path = "Film (2001).mkv",
                                         .size = static_cast<std::int64_t>(content.size())});
  cat_.exec("UPDATE video_files SET file_mtime = ?2 WHERE id = ?1", id, kMtime);
  auto r = scan_root();
  ASSERT_TRUE(r) << common::error_to_string(r.error());
  EXPECT_EQ(r->added, 1u);
  EXPECT_EQ(r->unchanged, 0u);
  EXPECT_EQ(cat_.one<std::string>("SELECT status FROM video_files WHERE id = ?1", id), "active");
}

TEST_F(ScanTest, TheProgressPayloadHasItsKeysInOrderAndTheStoredPath) {
  put("Show/Season 1/Show S01E01.mkv");
  ASSERT_TRUE(scan_root());
  EXPECT_EQ(sink_.payloads("scan://progress"),
            std::vector<std::string>{
                R"({"scanned":1,"currentRelative":"Show\\Season 1\\Show S01E01.mkv"})"});
}

TEST_F(ScanTest, ANameThatSaysNothingIsSkippedSilentlyUnlessItIsADiscUnit) {
  put("1080p.mkv");
  put("BluRay/BDMV/index.bdmv");
  for (int round = 0; round < 2; ++round) {
    sink_.events.clear();
    auto r = scan_root();
    ASSERT_TRUE(r) << common::error_to_string(r.error());
    EXPECT_EQ(r->scanned, 1u);
    EXPECT_EQ(r->added, round == 0 ? 1u : 0u);
    EXPECT_EQ(sink_.payloads("scan://progress").size(), 1u);
  }
  EXPECT_EQ(stored_paths(), std::set<std::string>{"BluRay"});
}

// --- Rows changed by someone else while the scan runs ------------------------------------------

TEST_F(ScanTest, ARowChangedByAnotherWriterDuringTheScanIsReadAsItNowIs) {
  for (const char* name : {"a (2001).mkv", "b (2002).mkv", "c (2003).mkv"}) put(name);
  ASSERT_TRUE(scan_root());
  cat_.exec("UPDATE video_files SET updated_at = ?1", testing::kOldTime);

  // After the first file, another command marks every other file missing: the scan must see
  // that and make them active again, as a lookup per file would.
  sink_.events.clear();
  sink_.on_emit = [&](const Event& e) {
    if (e.name != "scan://progress" || sink_.events.size() != 1) return;
    const auto first = nlohmann::json::parse(e.payload).at("currentRelative").get<std::string>();
    cat_.exec("UPDATE video_files SET status = 'missing' WHERE relative_path != ?1", first);
  };
  auto r = scan_root();
  ASSERT_TRUE(r) << common::error_to_string(r.error());
  EXPECT_EQ(r->unchanged, 3u);
  EXPECT_EQ(r->missing, 0u);
  EXPECT_EQ(cat_.one<std::int64_t>("SELECT COUNT(*) FROM video_files WHERE status = 'active'"), 3);
}

TEST_F(ScanTest, ARowDeletedByAnotherWriterDuringTheScanIsStoredAgain) {
  for (const char* name : {"a (2001).mkv", "b (2002).mkv", "c (2003).mkv"}) put(name);
  ASSERT_TRUE(scan_root());

  sink_.on_emit = [&](const Event& e) {
    if (e.name != "scan://progress" || sink_.events.size() != 1) return;
    const auto first = nlohmann::json::parse(e.payload).at("currentRelative").get<std::string>();
    cat_.exec("DELETE FROM video_files WHERE relative_path != ?1", first);
  };
  sink_.events.clear();
  auto r = scan_root();
  ASSERT_TRUE(r) << common::error_to_string(r.error());
  EXPECT_EQ(r->unchanged, 1u);
  EXPECT_EQ(r->added, 2u);
  EXPECT_EQ(cat_.count("video_files"), 3);
}

TEST_F(ScanTest, AFileStoredByAnotherScanDuringTheLookupCountsAsUnchangedAndTouchesNoWork) {
  testing::FakeTmdbServer server;
  scraper::RecordedWaits waits;
  const auto client = scraper::client_of(server, waits);
  server.route("/3/search/movie", Reply::json(R"({"results":[]})"));

  // A stored file of the work the other scan binds the new file to; it is gone from disk.
  const std::int64_t work = cat_.add_work({.title = "Film", .year = 2001});
  const std::int64_t gone = cat_.add_file({.root = root_.id, .work = work, .path = "gone.mkv"});
  put("Film (2001).mkv");
  sink_.on_emit = [&](const Event& e) {
    if (e.name == "scrape://progress" && e.payload.find(kStarted) != std::string::npos) {
      cat_.add_file({.root = root_.id, .work = work, .path = "Film (2001).mkv"});
    }
  };
  auto r = scan_root(&client);
  ASSERT_TRUE(r) << common::error_to_string(r.error());
  EXPECT_EQ(r->added, 0u);
  EXPECT_EQ(r->unchanged, 1u);
  EXPECT_EQ(r->scanned, 1u);
  EXPECT_EQ(r->missing, 1u);  // not replaced: this scan stored nothing for the work
  EXPECT_EQ(r->replaced, 0u);
  EXPECT_EQ(cat_.one<std::string>("SELECT status FROM video_files WHERE id = ?1", gone), "missing");
  EXPECT_EQ(sink_.payloads("scan://progress").size(), 1u);
}

// --- Online lookups ----------------------------------------------------------------------------

class LookupTest : public ScanTest {
 protected:
  LookupTest() : client_(scraper::client_of(server_, waits_)) {}

  testing::FakeTmdbServer server_;
  scraper::RecordedWaits waits_;
  scraper::TmdbClient client_;
};

const Reply kNotFound = Reply::json(R"({"results":[]})");

// Lines of text, without their line breaks.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

TEST_F(LookupTest, TheBreakerTripsOnlyOnThreeFailuresInARow) {
  const std::string kFailure = "[Corvana] TMDB 刮削失败，降级为本地占位（";
  const std::string kTrip =
      "[Corvana] 连续 3 次刮削失败，本次扫描后续停止联网刮削（疑似网络不可达 / 凭据无效）";
  const struct {
    std::string name;
    std::vector<Reply> replies;                // answers to the searches, in turn
    std::size_t searches;                      // searches made
    std::vector<std::string> statuses;         // "scrape://progress" statuses
    std::vector<std::string> diagnostic_kinds;  // "fail" or "trip", in order
  } cases[] = {
      {"F,F,N,F,F",
       {Reply::error(401), Reply::error(401), kNotFound, Reply::error(401), Reply::error(401)},
       5,
       {"started", "failed", "started", "failed", "started", "notFound", "started", "failed",
        "started", "failed"},
       {"fail", "fail", "fail", "fail"}},
      {"F,F,F",
       {Reply::error(401)},
       3,
       {"started", "failed", "started", "failed", "started", "failed"},
       {"fail", "fail", "fail", "trip"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeTmdbServer server;
    scraper::RecordedWaits waits;
    const auto client = scraper::client_of(server, waits);
    server.route("/3/search/movie", c.replies);
    TempDir folder;
    root_.current_path = (folder / "lib").string();
    folder.write(fs::path("lib") / kMarkerFileName, root_.root_uuid);
    for (const char* name : {"Alpha (2001).mkv", "Bravo (2002).mkv", "Charlie (2003).mkv",
                             "Delta (2004).mkv", "Echo (2005).mkv"}) {
      folder.write(fs::path("lib") / name, "x");
    }
    sink_.events.clear();

    ::testing::internal::CaptureStderr();
    auto r = scan_root(&client);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r) << common::error_to_string(r.error());
    EXPECT_EQ(r->added, 5u);
    EXPECT_EQ(r->errors, 0u);  // failed lookups are no errors
    EXPECT_EQ(server.requests_to("/3/search/movie").size(), c.searches);
    EXPECT_EQ(sink_.scrape_statuses(), c.statuses);

    std::vector<std::string> kinds;
    for (const auto& line : lines_of(err)) {
      if (line.starts_with(kFailure)) {
        kinds.push_back("fail");
        EXPECT_NE(line.find("）：TMDB 鉴权失败（HTTP 401）"), std::string::npos) << line;
      } else if (line == kTrip) {
        kinds.push_back("trip");
      } else {
        ADD_FAILURE() << "unexpected diagnostic: " << line;
      }
    }
    EXPECT_EQ(kinds, c.diagnostic_kinds);
    // Every file is stored, with a local placeholder where the lookup failed or never ran.
    EXPECT_EQ(cat_.one<std::int64_t>("SELECT COUNT(*) FROM media_items WHERE tmdb_id IS NULL"),
              cat_.count("media_items"));
    cat_.exec("DELETE FROM video_files");
    cat_.exec("DELETE FROM media_items");
  }
}

TEST_F(LookupTest, ANameWithoutYearIsLookedUpOnlyWhenItRunsFiveMinutesOrMore) {
  server_.route("/3/search/movie", kNotFound);
  put("Alpha.mp4", mp4_lasting(299'999));
  put("Bravo.mp4", mp4_lasting(300'000));
  put("Charlie.mkv", "not a matroska file");  // no duration at all

  auto r = scan_root(&client_);
  ASSERT_TRUE(r) << common::error_to_string(r.error());
  EXPECT_EQ(r->added, 3u);
  const auto searches = server_.requests_to("/3/search/movie");
  ASSERT_EQ(searches.size(), 1u);
  EXPECT_EQ(searches[0].query_value("query"), "bravo");
  EXPECT_EQ(sink_.payloads("scrape://progress"),
            (std::vector<std::string>{
                R"({"title":"bravo","status":"started","matchedTitle":null,"error":null})",
                R"({"title":"bravo","status":"notFound","matchedTitle":null,"error":null})"}));
  EXPECT_EQ(cat_.row("SELECT duration_ms FROM video_files WHERE relative_path = 'Alpha.mp4'"),
            "299999");
}

TEST_F(LookupTest, WithoutAClientNothingIsLookedUpAndEveryNewWorkIsAPlaceholder) {
  put("Bravo.mp4", mp4_lasting(300'000));
  put("Show/Season 1/Show S01E01.mkv");
  put("Film (2001).mkv");
  auto r = scan_root(nullptr);
  ASSERT_TRUE(r) << common::error_to_string(r.error());
  EXPECT_EQ(r->added, 3u);
  EXPECT_TRUE(sink_.payloads("scrape://progress").empty());
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(cat_.one<std::int64_t>("SELECT COUNT(*) FROM media_items WHERE tmdb_id IS NULL"), 3);
}

TEST_F(LookupTest, AFileBoundToAKnownWorkIsNotLookedUp) {
  server_.route("/3/search/movie", kNotFound);
  put("Film (2001)/Film.2001.mkv");
  ASSERT_TRUE(scan_root(nullptr));
  put("Film (2001)/Film.2001.Extended.mkv");
  auto r = scan_root(&client_);
  ASSERT_TRUE(r) << common::error_to_string(r.error());
  EXPECT_EQ(r->added, 1u);
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(cat_.count("media_items"), 1);
}

// The service as the lookups below meet it: every film search finds the 1999 film, every series
// search the series whose original name is "Series" (each stored under its translated title); of
// the images, it holds only the two posters, so every person's photo fails to download.
void serve_two_works(testing::FakeTmdbServer& server) {
  server.route("/3/search/movie", Reply::fixture("search_movie.json"));
  server.route("/3/movie/603", Reply::fixture("movie_603.json"));
  server.route("/3/movie/603/credits", Reply::fixture("movie_603_credits_en.json"));
  server.route("/3/search/tv", Reply::json(R"({"results":[{"id":1399,"name":"长夜王座",)"
                                           R"("original_name":"Series","popularity":369.5}]})"));
  server.route("/3/tv/1399", Reply::fixture("tv_1399.json"));
  server.route("/3/tv/1399/credits",
               Reply::json(R"({"id":1399,"cast":[{"id":22970,"name":"Dario Vance"}],"crew":[]})"));
  server.route("/t/p/w500/hEpWvX6Bp79eLxY1kX5ZZJcme5U.jpg", Reply::image("poster 603"));
  server.route("/t/p/w500/1XS1oqL89opfnbLl8WnZY1O1uJx.jpg", Reply::image("poster 1399"));
}

// How often each path was asked for, for the paths below `prefix`.
std::map<std::string, int> asked(const testing::FakeTmdbServer& server, std::string_view prefix) {
  std::map<std::string, int> out;
  for (const auto& request : server.requests()) {
    if (request.path.starts_with(prefix)) ++out[request.path];
  }
  return out;
}

// --- Answers kept for the rest of a scan ---------------------------------------------------------

TEST_F(LookupTest, AKeptAnswerServesTheSameTitleYearAndKindOnly) {
  using model::EpisodeNumber;
  using model::ParsedName;
  const ParsedName first{"the matrix", 2000, std::nullopt};
  const struct {
    std::string name;
    ParsedName second;
    bool kept;  // answered from the first lookup
  } cases[] = {
      {"the same", first, true},
      {"another year", ParsedName{"the matrix", 1999, std::nullopt}, false},
      {"no year", ParsedName{"the matrix", std::nullopt, std::nullopt}, false},
      {"an episode", ParsedName{"the matrix", 2000, EpisodeNumber{1, 1}}, false},
      {"a trailing space", ParsedName{"the matrix ", 2000, std::nullopt}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeTmdbServer server;
    serve_two_works(server);
    const auto client = scraper::client_of(server, waits_);
    TempDir images;
    LookupBreaker breaker;
    LookupAnswers answers;
    RecordingSink sink;
    ::testing::internal::CaptureStderr();  // the photos that fail to download
    const auto a = look_up_new_work(client, first, "a.mkv", images.path(), breaker, answers, sink);
    const std::size_t asked_first = server.requests().size();
    const auto b =
        look_up_new_work(client, c.second, "b.mkv", images.path(), breaker, answers, sink);
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->poster_path, "posters/603.jpg");
    if (!c.kept) {
      EXPECT_GT(server.requests().size(), asked_first);
      continue;
    }
    // Nothing asked, nothing downloaded: the record as the first lookup left it.
    EXPECT_EQ(server.requests().size(), asked_first);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->tmdb_id, 603);
    EXPECT_EQ(b->normalized_name, "the matrix");
    EXPECT_EQ(b->poster_path, a->poster_path);
    ASSERT_EQ(b->credits.size(), a->credits.size());
    for (std::size_t i = 0; i < a->credits.size(); ++i) {
      EXPECT_EQ(b->credits[i].person_tmdb_id, a->credits[i].person_tmdb_id);
      EXPECT_EQ(b->credits[i].original_name, a->credits[i].original_name);
      EXPECT_EQ(b->credits[i].profile_path, a->credits[i].profile_path);
    }
    const std::string started =
        R"({"title":"the matrix","status":"started","matchedTitle":null,"error":null})";
    const std::string matched =
        R"({"title":"the matrix","status":"matched","matchedTitle":"黑客帝国","error":null})";
    EXPECT_EQ(sink.payloads("scrape://progress"),
              (std::vector<std::string>{started, matched, started, matched}));
  }
}

// The service answers the first search and fails every later one. A kept answer gives the page
// what the first lookup found but says nothing of the service: the failures in a row go on
// counting across it, and the third failed request trips the breaker.
TEST_F(LookupTest, NotFoundIsKeptAFailureIsNotAndAKeptAnswerLeavesTheFailureCount) {
  server_.route("/3/search/movie", {kNotFound, Reply::error(401)});
  const struct {
    std::string title;
    std::string status;      // the outcome sent after "started"
    std::size_t searches;    // searches made so far
    std::uint32_t failures;  // failed lookups in a row
    bool tripped;            // the breaker has tripped
  } steps[] = {
      {"alpha", "notFound", 1, 0, false}, {"bravo", "failed", 2, 1, false},
      {"alpha", "notFound", 2, 1, false}, {"charlie", "failed", 3, 2, false},
      {"alpha", "notFound", 3, 2, false}, {"delta", "failed", 4, 3, true},
  };
  LookupBreaker breaker;
  LookupAnswers answers;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.title + " " + step.status);
    sink_.events.clear();
    ::testing::internal::CaptureStderr();
    const auto found = look_up_new_work(client_, {step.title, 2001, std::nullopt}, "f.mkv",
                                        images_.path(), breaker, answers, sink_);
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(found);
    EXPECT_EQ(sink_.scrape_statuses(), (std::vector<std::string>{"started", step.status}));
    EXPECT_EQ(server_.requests_to("/3/search/movie").size(), step.searches);
    EXPECT_EQ(breaker.consecutive_failures(), step.failures);
    EXPECT_EQ(breaker.tripped(), step.tripped);
  }
}

// A long first scan keeps only its newest answers: the oldest question is asked again.
TEST(LookupAnswersTest, KeepsTheNewestAnswersOnly) {
  LookupAnswers answers;
  const auto name = [](std::size_t i) {
    return model::ParsedName{"title " + std::to_string(i), 2001, std::nullopt};
  };
  for (std::size_t i = 0; i <= kLookupAnswersKept; ++i) answers.keep(name(i), std::nullopt);
  EXPECT_EQ(answers.find(name(0)), nullptr);
  EXPECT_NE(answers.find(name(1)), nullptr);
  EXPECT_NE(answers.find(name(kLookupAnswersKept)), nullptr);
  // Keeping a question again replaces its answer and does not push another one out.
  answers.keep(name(1), std::nullopt);
  EXPECT_NE(answers.find(name(2)), nullptr);
}

// --- After the walk ------------------------------------------------------------------------------

TEST_F(ScanTest, ARenamedFileIsReplacedWhenBoundToTheSameWorkAndMissingOtherwise) {
  put("Film (2001)/Film.2001.mkv");
  put("Old (1990)/Old.1990.mkv");
  ASSERT_TRUE(scan_root());
  const auto film_row = cat_.one<std::int64_t>(
      "SELECT id FROM video_files WHERE relative_path = 'Film (2001)\\Film.2001.mkv'");
  const auto film_work =
      cat_.one<std::int64_t>("SELECT media_item_id FROM video_files WHERE id = ?1", film_row);

  fs::rename(root_dir_ / "Film (2001)" / "Film.2001.mkv",
             root_dir_ / "Film (2001)" / "Film.2001.Remux.mkv");
  fs::create_directories(root_dir_ / "Elsewhere");
  fs::rename(root_dir_ / "Old (1990)" / "Old.1990.mkv", root_dir_ / "Elsewhere" / "New (1995).mkv");

  auto r = scan_root();
  ASSERT_TRUE(r) << common::error_to_string(r.error());
  EXPECT_EQ(r->added, 2u);
  EXPECT_EQ(r->replaced, 1u);
  EXPECT_EQ(r->missing, 1u);
  ASSERT_EQ(r->replaced_items.size(), 1u);
  EXPECT_EQ(r->replaced_items[0],
            (ReplacedItem{film_row, film_work, "film", "Film (2001)\\Film.2001.mkv"}));
  EXPECT_EQ(file_state("Film (2001)\\Film.2001.mkv").substr(0, 9), "replaced|");
  EXPECT_EQ(file_state("Old (1990)\\Old.1990.mkv").substr(0, 8), "missing|");
  EXPECT_EQ(cat_.one<std::int64_t>(
                "SELECT media_item_id FROM video_files WHERE relative_path = ?1",
                "Film (2001)\\Film.2001.Remux.mkv"),
            film_work);

  // Found again unchanged, both come back as active.
  fs::rename(root_dir_ / "Film (2001)" / "Film.2001.Remux.mkv",
             root_dir_ / "Film (2001)" / "Film.2001.mkv");
  auto again = scan_root();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->unchanged, 2u);
  EXPECT_EQ(file_state("Film (2001)\\Film.2001.mkv").substr(0, 7), "active|");
}

TEST_F(ScanTest, AnUnlistableFolderIsOneErrorAndItsFilesGoMissing) {
  put("A (2001)/a.2001.mkv");
  put("A (2001)/Directors Cut (2001).mkv");
  put("B (2002)/b.2002.mkv");
  ASSERT_TRUE(scan_root());

  testing::FaultyFileSystem faulty;
  faulty.unlistable.insert(root_dir_ / "A (2001)");
  auto r = scan_root(nullptr, faulty);
  ASSERT_TRUE(r) << common::error_to_string(r.error());
  EXPECT_EQ(r->errors, 1u);
  EXPECT_EQ(r->unchanged, 1u);
  EXPECT_EQ(r->missing, 2u);
  EXPECT_EQ(r->replaced, 0u);
  EXPECT_EQ(cat_.one<std::int64_t>("SELECT COUNT(*) FROM video_files WHERE status = 'missing' "
                                   "AND relative_path LIKE 'A (2001)%'"),
            2);
}

TEST_F(ScanTest, WhatTheWalkCouldNotSeeGoesMissingEvenWhenItsWorkGainedAFile) {
  const struct {
    std::string name;
    std::vector<std::string> first;    // files of the first scan
    std::string gone;                  // removed before the second scan
    std::string added;                 // added before the second scan, bound to the same work
    std::string unlistable;            // a folder the second scan cannot list, if any
    std::string unreadable;            // a file whose metadata it cannot read, if any
    std::vector<std::string> missing;  // stored paths marked missing
  } cases[] = {
      {"unlistable season folder",
       {"Show/Season 1/Show S01E01.mkv", "Show/Season 1/Show S01E02.mkv",
        "Show/Season 2/Show S02E01.mkv"},
       "Show/Season 2/Show S02E01.mkv",
       "Show/Season 2/Show S02E01.Remux.mkv",
       "Show/Season 1",
       "",
       {"Show\\Season 1\\Show S01E01.mkv", "Show\\Season 1\\Show S01E02.mkv"}},
      {"unreadable file",
       {"Film (2001)/Film.2001.mkv", "Film (2001)/Film.2001.Cut.mkv"},
       "Film (2001)/Film.2001.Cut.mkv",
       "Film (2001)/Film.2001.Remux.mkv",
       "",
       "Film (2001)/Film.2001.mkv",
       {"Film (2001)\\Film.2001.mkv"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cat_.exec("DELETE FROM video_files");
    cat_.exec("DELETE FROM media_items");
    fs::remove_all(root_dir_);
    disk_.write(root_dir_.filename() / kMarkerFileName, root_.root_uuid);
    for (const auto& f : c.first) put(f);
    ASSERT_TRUE(scan_root());
    ASSERT_EQ(cat_.count("media_items"), 1);
    fs::remove(root_dir_ / c.gone);
    put(c.added);
    testing::FaultyFileSystem faulty;
    if (!c.unlistable.empty()) faulty.unlistable.insert(root_dir_ / c.unlistable);
    if (!c.unreadable.empty()) faulty.unreadable.insert(root_dir_ / c.unreadable);

    auto r = scan_root(nullptr, faulty);
    ASSERT_TRUE(r) << common::error_to_string(r.error());
    EXPECT_EQ(r->errors, 1u);
    EXPECT_EQ(r->added, 1u);
    EXPECT_EQ(r->missing, c.missing.size());
    // The file that is really gone is still replaced by the new one.
    const std::string gone = *common::to_stored_path(c.gone);
    EXPECT_EQ(r->replaced, 1u);
    ASSERT_EQ(r->replaced_items.size(), 1u);
    EXPECT_EQ(r->replaced_items[0].relative_path, gone);
    EXPECT_EQ(file_state(gone).substr(0, 9), "replaced|");
    for (const auto& path : c.missing) {
      EXPECT_EQ(file_state(path).substr(0, 8), "missing|") << path;
    }
  }
}

TEST_F(ScanTest, ASubFolderScanNeverMarksAnythingMissing) {
  put("A (2001)/a.2001.mkv");
  put("B (2002)/b.2002.mkv");
  ASSERT_TRUE(scan_root());
  fs::remove(root_dir_ / "B (2002)" / "b.2002.mkv");
  fs::remove(root_dir_ / "A (2001)" / "a.2001.mkv");
  put("A (2001)/a.2001.Remux.mkv");

  auto r = scan_subtree("A (2001)");
  ASSERT_TRUE(r) << common::error_to_string(r.error());
  EXPECT_EQ(r->added, 1u);
  EXPECT_EQ(r->missing, 0u);
  EXPECT_EQ(r->replaced, 0u);
  EXPECT_TRUE(r->replaced_items.empty());
  EXPECT_EQ(cat_.one<std::int64_t>("SELECT COUNT(*) FROM video_files WHERE status = 'active'"), 3);

  // The whole-root scan that follows adds nothing, so no work is touched and both files it does
  // not find are missing, not replaced.
  auto whole = scan_root();
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->missing, 2u);
  EXPECT_EQ(whole->replaced, 0u);
}

// --- Disc units and names ------------------------------------------------------------------------

TEST_F(ScanTest, DiscUnitsAreStoredWithTheirKindAndNeverProbed) {
  put("Film (2001)/BDMV/index.bdmv", "0123456789");
  put("Film (2001)/BDMV/STREAM/00001.m2ts", mp4_lasting(600'000));
  put("Concert/VIDEO_TS/VIDEO_TS.IFO", "abc");
  put("Other (2003)/bdmv/index.bdmv", "abcd");
  put("Other (2003)/bdmv/STREAM/00001.m2ts");

  auto r = scan_root();
  ASSERT_TRUE(r) << common::error_to_string(r.error());
  EXPECT_EQ(r->added, 3u);
  EXPECT_EQ(r->errors, 0u);
  EXPECT_EQ(cat_.dump("video_files").find("00001"), std::string::npos);
  for (const auto& [path, expected] : std::vector<std::pair<std::string, std::string>>{
           {"Film (2001)", "Film (2001)|bdmv|10|NULL"},
           {"Concert", "Concert|dvd|3|NULL"},
           {"Other (2003)", "Other (2003)|bdmv|4|NULL"}}) {
    EXPECT_EQ(cat_.row("SELECT file_name, container, file_size, duration_ms FROM video_files "
                       "WHERE relative_path = ?1",
                       path),
              expected);
  }
}

TEST_F(ScanTest, ARootThatHoldsADiscStructureIsOneUnitWithTheEmptyPath) {
  TempDir other;
  const fs::path disc_root = other / "Disc Root";
  other.write("Disc Root/BDMV/index.bdmv", "12345");
  other.write(fs::path("Disc Root") / kMarkerFileName, "disc-uuid");
  db::LibraryRoot disc{.id = cat_.add_root("disc-uuid", disc_root.string()),
                       .root_uuid = "disc-uuid",
                       .current_path = disc_root.string()};
  auto r = scan_library_root(cat_.db(), disc, std::nullopt, nullptr, images_.path(), sink_);
  ASSERT_TRUE(r) << common::error_to_string(r.error());
  EXPECT_EQ(r->added, 1u);
  EXPECT_EQ(cat_.row("SELECT relative_path, file_name, container, file_size FROM video_files"),
            "|Disc Root|bdmv|5");
  EXPECT_EQ(sink_.payloads("scan://progress"),
            std::vector<std::string>{R"({"scanned":1,"currentRelative":""})"});

  auto again = scan_library_root(cat_.db(), disc, std::nullopt, nullptr, images_.path(), sink_);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->unchanged, 1u);
  EXPECT_EQ(again->missing, 0u);
}

TEST_F(ScanTest, NamesWithAColonAreScannedAndNamesWithABackslashAreRefused) {
  put("Film: The Return (2010).mkv");
  put("Bad\\Name (2010).mkv");  // a file name holding "\"
  fs::create_directories(root_dir_ / "Dir\\X");
  put("Dir\\X/Inside (2011).mkv");  // below a folder name holding "\"

  auto r = scan_root();
  ASSERT_TRUE(r) << common::error_to_string(r.error());
  EXPECT_EQ(r->added, 1u);
  EXPECT_EQ(r->errors, 2u);
  EXPECT_EQ(stored_paths(), std::set<std::string>{"Film: The Return (2010).mkv"});
}

// --- Failures and records ------------------------------------------------------------------------

TEST_F(ScanTest, AFailedDatabaseStepEndsTheScanWithItsErrorAndKeepsWhatWasCommitted) {
  put("A (2001)/a.2001.mkv");
  ASSERT_TRUE(scan_root());
  put("B (2002)/b.2002.mkv");
  cat_.fail_on("INSERT", "video_files");
  sink_.events.clear();
  auto r = scan_root();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "插入 video_files 失败");
  EXPECT_EQ(cat_.count("video_files"), 1);
  EXPECT_EQ(cat_.count("media_items"), 1);  // the placeholder went with the transaction
  EXPECT_EQ(file_state("A (2001)\\a.2001.mkv").substr(0, 7), "active|");
}

// --- Writes in batches ---------------------------------------------------------------------------

const WriteBatchLimits kOneAtATime{.max_files = 1};
const WriteBatchLimits kOneBatch{.max_files = 1'000'000, .max_wait = std::chrono::hours(24)};

// A first scan of the fixture's tree into a catalogue of its own.
struct FirstScan {
  Catalogue cat;
  RecordingSink sink;
  common::Result<ScanSummary> summary = ScanSummary{};
};

// "currentRelative" of every "scan://progress", in order.
std::vector<std::string> reported_paths(const RecordingSink& sink) {
  std::vector<std::string> out;
  for (const auto& p : sink.payloads("scan://progress")) {
    out.push_back(nlohmann::json::parse(p).at("currentRelative").get<std::string>());
  }
  return out;
}

// Every table with every column whose name ends in "_at" (a time of writing) set to one value.
std::string dump_without_times(Catalogue& cat) {
  const auto columns = testing::must(cat.db().with_conn(
      [](db::Connection& c) -> common::Result<std::vector<std::pair<std::string, std::string>>> {
        CORVANA_TRY_ASSIGN(auto stmt,
                           c.prepare("SELECT m.name, p.name FROM sqlite_master m, "
                                     "pragma_table_info(m.name) p WHERE m.type = 'table' "
                                     "AND p.name LIKE '%\\_at' ESCAPE '\\'"));
        std::vector<std::pair<std::string, std::string>> out;
        while (true) {
          CORVANA_TRY_ASSIGN(const bool has_row, stmt.step());
          if (!has_row) return out;
          out.emplace_back(stmt.text(0), stmt.text(1));
        }
      }));
  for (const auto& [table, column] : columns) {
    cat.exec("UPDATE " + table + " SET " + column + " = 'time' WHERE " + column + " IS NOT NULL");
  }
  return cat.dump_all();
}

class BatchTest : public ScanTest {
 protected:
  BatchTest() {
    // Folders listed in byte order, so that the cases below meet their files in a known order.
    sorted_.tamper = [](const fs::path&, platform::DirListing& listing) {
      std::ranges::sort(listing.entries, {}, &platform::DirEntry::name);
    };
  }

  // Films that each make a work; two copies of one film in different folders (bound by name and
  // year); a series whose episodes bind to the work of the first, with a second season; a disc
  // unit; a name that says nothing; and folders whose works change while their files are stored:
  //   - Anthology: a file below it makes a work, then a file in it (another year) a second one,
  //     so the third file, of the first's year, finds two works there;
  //   - Mixed: a second work joins the first, so the third file (the first's year) finds two;
  //   - Zbox: its second file binds by name to a film stored before (a lower work), so its third
  //     file, of the first's year, finds two works there.
  void put_library() {
    for (int i = 1; i <= 6; ++i) put(fmt::format("Film {} ({}).mkv", i, 2000 + i));
    put("Films/Other (2002)/Other.2002.mkv");
    put("Other (2002) 2160p.mkv");
    for (int e = 1; e <= 4; ++e) {
      put(fmt::format("Show (2019)/Season 1/Show S01E{:02}.mp4", e), mp4_lasting(1'500'000));
    }
    put("Show (2019)/Season 2/Show S02E01.mp4", mp4_lasting(1'500'000));
    put("Concert/VIDEO_TS/VIDEO_TS.IFO", "abc");
    put("1080p.mkv");
    put("Anthology/More/Part Two (2006).mkv");
    put("Anthology/Part One (2005).mkv");
    put("Anthology/Part Three (2006).mkv");
    put("Mixed/Alpha (2001).mkv");
    put("Mixed/Bravo (2002).mkv");
    put("Mixed/Charlie (2001).mkv");
    put("Zbox/Zeta (2010).mkv");
    put("Zbox/film 1 (2001) extended.mkv");
    put("Zbox/zulu (2010).mkv");
  }

  void first_scan(FirstScan& run, const WriteBatchLimits& limits,
                  const scraper::TmdbClient* client = nullptr) {
    db::LibraryRoot root = root_;
    root.id = run.cat.add_root("root-uuid", root_dir_.string());
    run.summary = scan_library_root(run.cat.db(), root, std::nullopt, client, images_.path(),
                                    run.sink, sorted_, limits);
  }

  // The same answer, the same events in the same order and the same rows.
  static void expect_same(FirstScan& a, FirstScan& b) {
    ASSERT_EQ(a.summary.has_value(), b.summary.has_value());
    if (a.summary) {
      a.summary->scan_started_at = b.summary->scan_started_at = "";
      EXPECT_EQ(*a.summary, *b.summary);
    } else {
      EXPECT_EQ(common::error_to_string(a.summary.error()),
                common::error_to_string(b.summary.error()));
    }
    ASSERT_EQ(a.sink.events.size(), b.sink.events.size());
    for (std::size_t i = 0; i < a.sink.events.size(); ++i) {
      EXPECT_EQ(a.sink.events[i].name, b.sink.events[i].name) << i;
      EXPECT_EQ(a.sink.events[i].payload, b.sink.events[i].payload) << i;
    }
    EXPECT_EQ(dump_without_times(a.cat), dump_without_times(b.cat));
  }

  testing::FaultyFileSystem sorted_;
};

TEST_F(BatchTest, AFirstScanInOneBatchStoresWhatAScanOfOneFileAtATimeStores) {
  put_library();
  FirstScan a;
  first_scan(a, kOneAtATime);
  ASSERT_TRUE(a.summary) << common::error_to_string(a.summary.error());

  FirstScan b;
  // Each file's event comes after its batch has committed: its row is there to be read.
  b.sink.on_emit = [&](const Event& e) {
    if (e.name != "scan://progress") return;
    const auto rel = nlohmann::json::parse(e.payload).at("currentRelative").get<std::string>();
    EXPECT_EQ(b.cat.one<std::int64_t>(
                  "SELECT COUNT(*) FROM video_files WHERE relative_path = ?1", rel),
              1)
        << rel;
  };
  first_scan(b, kOneBatch);
  ASSERT_TRUE(b.summary) << common::error_to_string(b.summary.error());
  EXPECT_EQ(b.summary->added, 23u);
  expect_same(a, b);

  // Every file's work, by the file's path, as both scans bound them.
  const auto work_of = [&](std::string_view rel) {
    return b.cat.one<std::int64_t>("SELECT media_item_id FROM video_files WHERE relative_path = ?1",
                                   rel);
  };
  EXPECT_EQ(b.cat.row("SELECT COUNT(*), COUNT(DISTINCT media_item_id), COUNT(episode_id), "
                      "MIN(duration_ms) FROM video_files WHERE relative_path LIKE 'Show%'"),
            "5|1|5|1500000");
  EXPECT_EQ(work_of("Other (2002) 2160p.mkv"), work_of("Films\\Other (2002)\\Other.2002.mkv"));
  EXPECT_EQ(work_of("Zbox\\film 1 (2001) extended.mkv"), work_of("Film 1 (2001).mkv"));
  for (const char* rel : {"Anthology\\Part Three (2006).mkv", "Mixed\\Charlie (2001).mkv",
                          "Zbox\\zulu (2010).mkv"}) {
    EXPECT_EQ(b.cat.one<std::int64_t>("SELECT COUNT(*) FROM video_files WHERE media_item_id = ?1",
                                      work_of(rel)),
              1)
        << rel;
  }
  EXPECT_EQ(b.cat.count("media_items"), 17);
}

TEST_F(BatchTest, AFailingFileInABatchKeepsTheFilesBeforeItAndWritesNoneAfterIt) {
  put_library();
  // The walk's order, from a scan that fails nowhere; the film nearest its middle will fail.
  FirstScan reference;
  first_scan(reference, kOneAtATime);
  const std::vector<std::string> order = reported_paths(reference.sink);
  const std::size_t middle = order.size() / 2;
  const auto distance = [&](std::size_t k) { return k > middle ? k - middle : middle - k; };
  std::size_t failing = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (order[i].starts_with("Film ") && (failing == 0 || distance(i) < distance(failing))) {
      failing = i;
    }
  }
  ASSERT_GT(failing, 0u);
  ASSERT_LT(failing + 1, order.size());

  FirstScan a;
  FirstScan b;
  for (FirstScan* run : {&a, &b}) {
    run->cat.fail_on("INSERT", "video_files", "NEW.relative_path = '" + order[failing] + "'");
  }
  first_scan(a, kOneAtATime);
  first_scan(b, kOneBatch);
  ASSERT_FALSE(b.summary);
  EXPECT_EQ(b.summary.error().message(), "插入 video_files 失败");
  expect_same(a, b);

  const std::vector<std::string> before(order.begin(), order.begin() + failing);
  EXPECT_EQ(reported_paths(b.sink), before);
  EXPECT_EQ(stored_paths_of(b.cat), std::set<std::string>(before.begin(), before.end()));
  // The failing film's own work went with its savepoint.
  EXPECT_EQ(b.cat.one<std::int64_t>(
                "SELECT COUNT(*) FROM media_items WHERE id NOT IN (SELECT media_item_id FROM "
                "video_files)"),
            0);
}

TEST_F(BatchTest, AFileThatMayBeLookedUpIsBoundAfterEveryFileBeforeItIsStored) {
  testing::FakeTmdbServer server;
  scraper::RecordedWaits waits;
  const auto client = scraper::client_of(server, waits);
  server.route("/3/search/movie", kNotFound);
  server.route("/3/search/tv", kNotFound);
  put_library();
  put("Charlie.mkv");  // nothing to look up by: it waits in the batch

  FirstScan a;
  first_scan(a, kOneAtATime, &client);
  FirstScan b;
  first_scan(b, kOneBatch, &client);
  ASSERT_TRUE(b.summary) << common::error_to_string(b.summary.error());
  expect_same(a, b);
  // One lookup per work: the series' later episodes and the second copy of a film were bound.
  EXPECT_EQ(std::ranges::count(b.sink.scrape_statuses(), "started"), 16);
  EXPECT_EQ(b.cat.count("media_items"), 18);
}

// --- One lookup per question in a scan ---------------------------------------------------------

TEST_F(BatchTest, AWorkAskedForAgainInOneScanIsStoredAsItsSecondLookupStoresIt) {
  // The second season's folder holds no stored file and its name differs from the series'
  // translated title; the second copy of the film names a year one off the film's.
  put("Series/Season 1/S01E01.mkv");
  put("Series/Season 1/S01E02.mkv");
  put("Series/Season 2/S02E01.mkv");
  put("Films/The Matrix (2000)/The.Matrix.2000.mkv");
  put("The Matrix (2000) 2160p.mkv");

  testing::FakeTmdbServer one_server;
  scraper::RecordedWaits waits;
  serve_two_works(one_server);
  const auto one_client = scraper::client_of(one_server, waits);
  FirstScan one_scan;
  ::testing::internal::CaptureStderr();  // the photos that fail to download
  first_scan(one_scan, WriteBatchLimits{}, &one_client);
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(one_scan.summary) << common::error_to_string(one_scan.summary.error());
  EXPECT_EQ(one_scan.summary->added, 5u);
  const std::vector<std::string> order = reported_paths(one_scan.sink);

  // Each file in a scan of its own: no scan has an earlier answer, so each asks as scans always
  // did, into a folder of images of its own.
  testing::FakeTmdbServer each_server;
  serve_two_works(each_server);
  const auto each_client = scraper::client_of(each_server, waits);
  FirstScan each_scan;
  TempDir each_images;
  db::LibraryRoot root = root_;
  root.id = each_scan.cat.add_root("root-uuid", root_dir_.string());
  std::uint64_t added = 0;
  for (const std::string& rel : order) {
    ::testing::internal::CaptureStderr();
    auto r = scan_library_subtree(each_scan.cat.db(), root, rel, std::nullopt, &each_client,
                                  each_images.path(), each_scan.sink, sorted_, kOneAtATime);
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r) << common::error_to_string(r.error());
    added += r->added;
  }
  EXPECT_EQ(added, 5u);

  // The same rows, and the page sees the same lookups with the same outcomes.
  EXPECT_EQ(dump_without_times(one_scan.cat), dump_without_times(each_scan.cat));
  EXPECT_EQ(one_scan.sink.payloads("scrape://progress"),
            each_scan.sink.payloads("scrape://progress"));
  EXPECT_EQ(reported_paths(each_scan.sink), order);
  EXPECT_EQ(one_scan.cat.row("SELECT COUNT(*), COUNT(DISTINCT media_item_id) FROM video_files"),
            "5|2");
  EXPECT_EQ(one_scan.cat.row("SELECT title, poster_path FROM media_items WHERE tmdb_id = 1399"),
            "长夜王座|posters/1399.jpg");

  // One search, detail and credit request per work instead of one per lookup.
  const std::map<std::string, int> once = {
      {"/3/movie/603", 1},    {"/3/movie/603/credits", 1}, {"/3/search/movie", 1},
      {"/3/search/tv", 1},    {"/3/tv/1399", 1},           {"/3/tv/1399/credits", 1}};
  EXPECT_EQ(asked(one_server, "/3/"), once);
  std::map<std::string, int> twice = once;
  for (auto& [path, n] : twice) n = 2;
  EXPECT_EQ(asked(each_server, "/3/"), twice);
  // Each poster once either way (a second lookup finds its file); a photo that failed to download
  // is asked for again by every lookup of its work, but not for a kept answer.
  EXPECT_EQ(asked(one_server, "/t/p/w500/"), asked(each_server, "/t/p/w500/"));
  std::map<std::string, int> photos_of_one_lookup = asked(each_server, "/t/p/w185/");
  ASSERT_FALSE(photos_of_one_lookup.empty());
  for (auto& [path, n] : photos_of_one_lookup) n /= 2;
  EXPECT_EQ(asked(one_server, "/t/p/w185/"), photos_of_one_lookup);
}

TEST(ScanSummaryJson, KeysComeInTheirOrderWithTheReplacedItems) {
  ScanSummary s;
  s.scan_started_at = "2025-03-01T08:05:09Z";
  s.scanned = 6;
  s.added = 1;
  s.updated = 2;
  s.unchanged = 3;
  s.missing = 4;
  s.replaced = 1;
  s.replaced_items = {ReplacedItem{7, 8, "标题", "A\\b.mkv"}};
  s.errors = 5;
  EXPECT_EQ(common::to_json_text(s),
            R"({"scanStartedAt":"2025-03-01T08:05:09Z","scanned":6,"added":1,"updated":2,)"
            R"("unchanged":3,"missing":4,"replaced":1,"replacedItems":[{"videoFileId":7,)"
            R"("mediaItemId":8,"title":"标题","relativePath":"A\\b.mkv"}],"errors":5})");
  EXPECT_EQ(common::to_json_text(ScanProgress{3, "A\\b.mkv"}),
            R"({"scanned":3,"currentRelative":"A\\b.mkv"})");
  EXPECT_EQ(scan_progress_json(3, "A\\b.mkv"), common::to_json_text(ScanProgress{3, "A\\b.mkv"}));
}

}  // namespace
}  // namespace corvana::scan
