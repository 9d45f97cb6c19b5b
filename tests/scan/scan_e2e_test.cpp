// One library scanned end to end: the probe fixtures under names the matcher reads, the real
// MediaInfo program, and the loopback metadata server answering as the service would; then a
// rescan that finds everything unchanged and writes, asks and downloads nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "db/support/fixture.hpp"
#include "platform/process.hpp"
#include "scan/library_root_disk.hpp"
#include "scan/probe.hpp"
#include "scan/scan.hpp"
#include "scraper/client_fixture.hpp"
#include "support/temp_dir.hpp"

namespace corvana::scan {
namespace {

namespace fs = std::filesystem;
using scraper::Reply;

// Fixture media files, copied into the library under new names before the scan.
const fs::path kMedia = fs::path(CORVANA_FIXTURES_DIR) / "media";

class RecordingSink final : public common::EventSink {
 public:
  void emit(std::string_view name, std::string payload) override {
    (name == "scan://progress" ? progress : scrape).push_back(std::move(payload));
  }
  std::vector<std::string> progress;  // "scan://progress" payloads
  std::vector<std::string> scrape;    // "scrape://progress" payloads
};

// A fixed leading header padded with filler bytes up to `size`; a smaller `size` would cut the
// header itself short.
std::string jpeg_bytes(std::size_t size) {
  std::string bytes = "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00";
  bytes.resize(size, '\x5A');
  return bytes;
}

TEST(ScanEndToEnd, ProbesLooksUpAndStoresALibraryThenFindsItUnchanged) {
  // The test needs the real MediaInfo program and fails outright without it.
  const auto mediainfo = platform::find_program_on_path("mediainfo");
  ASSERT_TRUE(mediainfo) << "mediainfo is not installed (scripts/setup installs it)";

  testing::Catalogue cat;
  testing::TempDir disk;
  testing::TempDir images;
  const fs::path root_dir = disk / "Films";
  // Each fixture gets a name the matcher can read: three films with a year in their folder names
  // and one episode under a season folder.
  const struct {
    std::string fixture;   // file of tests/fixtures/media
    std::string relative;  // where it lies in the library
  } files[] = {
      {"hevc_hdr10.mkv", "The Matrix (1999)/The.Matrix.1999.1080p.mkv"},
      {"h264_aac_text.mp4", "Home Video (2015)/Home.Video.2015.mp4"},
      {"mpeg4_mp3.avi", "Old Reel (1988)/Old.Reel.1988.avi"},
      {"vp9.webm", "Show/Season 1/Show S01E01.webm"},
  };
  for (const auto& f : files) {
    fs::create_directories((root_dir / f.relative).parent_path());
    fs::copy_file(kMedia / f.fixture, root_dir / f.relative);
  }
  // The marker holds the root's uuid; the scan checks it before touching the folder.
  disk.write(fs::path("Films") / kMarkerFileName, "e2e-root");
  db::LibraryRoot root;
  // The same uuid and path go into both the stored row and the LibraryRoot handed to the scan,
  // whose id must be the stored one.
  root.id = cat.add_root("e2e-root", root_dir.string());
  root.root_uuid = "e2e-root";
  root.current_path = root_dir.string();

  testing::FakeTmdbServer server;
  scraper::RecordedWaits waits;
  const auto client = scraper::client_of(server, waits);
  // Only film 603 has detail and credit routes, and the series search always answers with no
  // results, so at most one work can be matched.
  server.route("/3/search/movie", Reply::fixture("search_movie.json"));
  server.route("/3/movie/603", Reply::fixture("movie_603.json"));
  server.route("/3/movie/603/credits", Reply::fixture("movie_603_credits_en.json"));
  server.route("/3/search/tv", Reply::json(R"({"results":[]})"));
  // Of the images, the server holds just the film's poster and one person photo.
  const std::string poster = jpeg_bytes(4000);
  server.route("/t/p/w500/hEpWvX6Bp79eLxY1kX5ZZJcme5U.jpg", Reply::image(poster));
  server.route("/t/p/w185/4D0PpNI0kmP58hgrwGC3wCjxhnm.jpg", Reply::image(jpeg_bytes(900)));

  RecordingSink sink;
  ::testing::internal::CaptureStderr();  // the photos the server lacks are reported there
  auto first = scan_library_root(cat.db(), root, mediainfo, &client, images.path(), sink);
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(first) << common::error_to_string(first.error());
  // Four files, each added and each reported by one progress event.
  EXPECT_EQ(first->added, 4u);
  EXPECT_EQ(first->scanned, 4u);
  EXPECT_EQ(first->errors, 0u);
  EXPECT_EQ(sink.progress.size(), 4u);

  // Each file holds what the probe reads from it; the AVI has no built-in reader, so its facts
  // come from MediaInfo.
  for (const auto& f : files) {
    SCOPED_TRACE(f.relative);
    // Probing each copy again lets the row be compared with the probe's own findings, whatever the
    // fixtures hold.
    auto probe = probe_video(root_dir / f.relative, mediainfo);
    ASSERT_TRUE(probe) << common::error_to_string(probe.error());
    std::string stored_path = f.relative;
    // Stored relative paths use backslashes as separators, whatever the platform.
    std::replace(stored_path.begin(), stored_path.end(), '/', '\\');
    EXPECT_EQ(cat.row("SELECT container, duration_ms, width, height, video_codec, audio_tracks "
                      "FROM video_files WHERE relative_path = ?1",
                      stored_path),
              fmt::format("{}|{}|{}|{}|{}|{}", probe->container.value_or("NULL"),
                          probe->duration_ms.value_or(-1), probe->width.value_or(-1),
                          probe->height.value_or(-1), probe->video_codec.value_or("NULL"),
                          model::audio_tracks_json(probe->audio_tracks)));
  }
  // The AVI's duration of 2500 ms and its codec can only have come from MediaInfo.
  EXPECT_EQ(cat.row("SELECT duration_ms, video_codec IS NOT NULL FROM video_files "
                    "WHERE relative_path = 'Old Reel (1988)\\Old.Reel.1988.avi'"),
            "2500|1");

  // The film was found, with its poster and the one photo the server has.
  EXPECT_EQ(cat.row("SELECT mi.tmdb_id, mi.title, mi.poster_path FROM video_files vf "
                    "JOIN media_items mi ON mi.id = vf.media_item_id "
                    "WHERE vf.relative_path = 'The Matrix (1999)\\The.Matrix.1999.1080p.mkv'"),
            "603|黑客帝国|posters/603.jpg");
  EXPECT_TRUE(fs::is_regular_file(images / "posters" / "603.jpg"));
  // The one photo the server holds is stored under people/ with its file on disk; the rest failed
  // to download.
  EXPECT_EQ(cat.row("SELECT profile_path FROM people WHERE tmdb_id = 6384"), "people/6384.jpg");
  EXPECT_TRUE(fs::is_regular_file(images / "people" / "6384.jpg"));
  EXPECT_GT(cat.one<std::int64_t>(
                "SELECT COUNT(*) FROM media_credits mc JOIN media_items mi "
                "ON mi.id = mc.media_item_id WHERE mi.tmdb_id = 603"),
            0);
  // The others stay local placeholders: the series as a series with its episode.
  EXPECT_EQ(cat.one<std::int64_t>("SELECT COUNT(*) FROM media_items WHERE tmdb_id IS NULL"), 3);
  EXPECT_EQ(cat.row("SELECT mi.media_type, e.episode_number FROM video_files vf "
                    "JOIN media_items mi ON mi.id = vf.media_item_id "
                    "JOIN episodes e ON e.id = vf.episode_id "
                    "WHERE vf.relative_path = 'Show\\Season 1\\Show S01E01.webm'"),
            "tv|1");
  // Only the outcomes are kept, one per work, as "title:status"; the titles are the matcher's
  // lower-case names.
  std::vector<std::string> outcomes;
  for (const auto& p : sink.scrape) {
    const auto j = nlohmann::json::parse(p);
    if (j.at("status") != "started") outcomes.push_back(j.at("title").get<std::string>() + ":" +
                                                        j.at("status").get<std::string>());
  }
  std::sort(outcomes.begin(), outcomes.end());
  EXPECT_EQ(outcomes, (std::vector<std::string>{"home video:notFound", "old reel:notFound",
                                                "show:notFound", "the matrix:matched"}));
  // Four works each give a "started" event and an outcome, eight events in all.
  EXPECT_EQ(sink.scrape.size(), 8u);

  // The rescan: nothing new, nothing written, nothing asked.
  const std::string catalogue = cat.dump_all();
  const std::size_t requests = server.requests().size();
  RecordingSink again_sink;
  auto again = scan_library_root(cat.db(), root, mediainfo, &client, images.path(), again_sink);
  ASSERT_TRUE(again) << common::error_to_string(again.error());
  EXPECT_EQ(again->unchanged, 4u);
  EXPECT_EQ(again->scanned, 4u);
  // Every other counter must be zero: a rescan that finds the same sizes and times rewrites
  // nothing.
  EXPECT_EQ(again->added + again->updated + again->missing + again->replaced + again->errors, 0u);
  EXPECT_EQ(again_sink.progress.size(), 4u);
  // No new work was found, so nothing is looked up and no scrape event is sent.
  EXPECT_TRUE(again_sink.scrape.empty());
  EXPECT_EQ(server.requests().size(), requests);
  EXPECT_EQ(cat.dump_all(), catalogue);
}

}  // namespace
}  // namespace corvana::scan
