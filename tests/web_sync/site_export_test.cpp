// The website data export against a real catalogue: the files' exact bytes, the guard around the
// data folder, the image copies and what a failure leaves.
#include "web_sync/site_export.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/support/fixture.hpp"
#include "support/faulty_file_system.hpp"
#include "support/path_variable.hpp"
#include "support/temp_dir.hpp"
#include "web_sync/publish_support.hpp"

namespace corvana::web_sync {
namespace {

namespace fs = std::filesystem;
using testing::Catalogue;
using testing::read_file;
using testing::TempDir;

// The names in a folder, sorted.
std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> out;
  // Lists one level only, by file name, so a subfolder counts as a single name; the throwing
  // directory_iterator constructor makes a missing folder fail the test.
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// One export case: a catalogue, a data folder the images are copied from, and a site folder `dir`
// under `root` that is not created here, so a test can shape it or leave it missing before `run`.
struct SiteCase {
  Catalogue cat;
  TempDir data;   // the data folder
  TempDir root;   // holds the site folder
  fs::path dir = root / "web-dist";

  // A default environment uses the real file system and writer; tests pass their own to inject
  // listing faults, swaps or failed writes.
  common::Result<SiteDataCounts> run(const SiteExportEnvironment& env = {}) {
    return prepare_site_data(cat.db(), data.path(), dir, env);
  }

  // A run in which the folder `folder` cannot be listed.
  common::Result<SiteDataCounts> run_with_unlistable(const fs::path& folder) {
    testing::FaultyFileSystem files;
    files.unlistable.insert(folder);
    SiteExportEnvironment env;
    // The environment keeps only a pointer to `files`, a local that stays alive until `run` has
    // returned.
    env.files = &files;
    return run(env);
  }
};

TEST(SiteExport, EmptyLibrary) {
  SiteCase s;
  const auto counts = s.run();
  ASSERT_TRUE(counts) << common::error_to_string(counts.error());
  // Both counts are zero, yet every JSON file is still written with an empty array or empty lists.
  EXPECT_EQ(*counts, (SiteDataCounts{0, 0}));
  EXPECT_EQ(read_file(s.dir / "data/wall.json"), "[]");
  EXPECT_EQ(read_file(s.dir / "data/people.json"), "[]");
  EXPECT_EQ(read_file(s.dir / "data/filters.json"), R"({"mediaTypes":[],"countries":[]})");
  // The two per-id folders are made even when they stay empty, beside the three JSON files.
  EXPECT_EQ(listing(s.dir / "data"), (std::set<std::string>{"filters.json", "media", "people.json", "person", "wall.json"}));
  EXPECT_TRUE(fs::is_empty(s.dir / "data/media"));
  EXPECT_TRUE(fs::is_empty(s.dir / "data/person"));
  // An empty images folder, so the upload of images has a folder to copy.
  EXPECT_TRUE(fs::is_directory(s.dir / "images"));
  EXPECT_TRUE(fs::is_empty(s.dir / "images"));
}

// Two works, three people (one without credits), files, episodes and the owner's play state.
void seed(Catalogue& c) {
  // The returned id ties each added file to this root.
  const auto root = c.add_root("11111111-1111-4111-8111-111111111111");
  const auto alpha = c.add_work({.title = "Alpha\x1f", .year = 2001, .tmdb_id = 100, .locked = true,
                                 .poster_path = "posters/100.jpg", .original_title = "Alpha",
                                 .countries = R"(["US","CN"])"});
  // The overview holds '/', quotes and a newline: the output leaves '/' as is and escapes the
  // other two; 8.0 checks that a whole rating keeps its fraction.
  c.exec("UPDATE media_items SET vote_average = 8.0, overview = 'a/b \"q\"\n', runtime = 120, "
         "genres = '[\"剧情\"]' WHERE id = ?1",
         alpha);
  // No tmdb id, so this work is exported with unmatched true; as "tv" it is episodic.
  const auto beta = c.add_work({.media_type = "tv", .title = "beta", .countries = R"(["US"])"});
  c.exec("UPDATE media_items SET vote_average = 7.25 WHERE id = ?1", beta);
  // A backslashed path that must not leave the machine: the expected version has an empty
  // relativePath.
  c.add_file({.root = root, .work = alpha, .path = "Films\\Alpha.mkv", .name = "Alpha.mkv", .rank = 1080,
              .size = 5});
  // The owner's play state on Alpha; the expected wall entry still says watched false.
  c.add_play_state(alpha, std::nullopt, 1, 2, 0, "2024-01-01T00:00:00Z");
  const auto episode = c.add_episode(beta, 1, 1);
  // Bound to the episode, so it appears under the episode's versions with bindingLocked true,
  // while the work-level versions of beta stay empty.
  c.add_file({.root = root, .work = beta, .path = "Shows\\Beta\\S01E01.mkv", .episode = episode,
              .name = "S01E01.mkv", .locked = true});
  // A resume point of 5000 ms that the expected output turns into 0.
  c.add_play_state(beta, episode, 1, 1, 5000, std::nullopt);
  const auto director = c.add_person(500, "导演甲");
  const auto actor = c.add_person(501, "Actor");
  // A person without credits: left out of people.json and the person folder, which is why two
  // people are counted, not three.
  c.add_person(502, "Nobody");
  // The tab in the biography must come out as \t.
  c.exec("UPDATE people SET profile_path = 'people/501.jpg', biography = 'tab\there' WHERE id = ?1", actor);
  c.add_credit(alpha, director, "director");
  // Actor is credited in both works, giving workCount 2 in people.json and two entries in
  // person/2.json.
  c.add_credit(alpha, actor, "cast", "Hero", 0);
  c.add_credit(beta, actor, "cast", std::nullopt, 3);
}

TEST(SiteExport, SeededLibraryExactBytes) {
  SiteCase s;
  seed(s.cat);
  // A dump of the whole catalogue, compared at the end to show the export changes nothing in it.
  const std::string before = s.cat.dump_all();

  const auto counts = s.run();
  ASSERT_TRUE(counts) << common::error_to_string(counts.error());
  // Two works, and two people: only those with credits are counted.
  EXPECT_EQ(*counts, (SiteDataCounts{2, 2}));

  // Watched is always false on the site; the owner watched Alpha.
  EXPECT_EQ(read_file(s.dir / "data/wall.json"),
            R"([{"id":1,"title":"Alpha\u001f","originalTitle":"Alpha","englishTitle":null,"year":2001,)"
            R"("mediaType":"movie","isEpisodic":false,"posterPath":"posters/100.jpg","versionCount":1,)"
            R"("maxQualityRank":1080,"watched":false,"unmatched":false,"addedAt":"2000-01-01T00:00:00Z",)"
            R"("productionCountries":"[\"US\",\"CN\"]"},)"
            R"({"id":2,"title":"beta","originalTitle":null,"englishTitle":null,"year":null,"mediaType":"tv",)"
            R"("isEpisodic":true,"posterPath":null,"versionCount":1,"maxQualityRank":null,"watched":false,)"
            R"("unmatched":true,"addedAt":"2000-01-01T00:00:00Z","productionCountries":"[\"US\"]"}])");
  // Countries are counted over works: US appears in both (2), CN only in Alpha (1), listed with
  // the higher count first.
  EXPECT_EQ(read_file(s.dir / "data/filters.json"),
            R"({"mediaTypes":["movie","tv"],"countries":[{"code":"US","count":2},{"code":"CN","count":1}]})");
  // No file location, "8.0" with its fraction, "/" unescaped.
  EXPECT_EQ(read_file(s.dir / "data/media/1.json"),
            R"({"detail":{"id":1,"tmdbId":100,"title":"Alpha\u001f","originalTitle":"Alpha","englishTitle":null,)"
            R"("year":2001,"mediaType":"movie","isEpisodic":false,"overview":"a/b \"q\"\n",)"
            R"("posterPath":"posters/100.jpg","voteAverage":8.0,"runtime":120,"genres":"[\"剧情\"]",)"
            R"("productionCountries":"[\"US\",\"CN\"]","metadataLocked":true,)"
            R"("versions":[{"id":1,"relativePath":"","fileName":null,"fileSize":5,"container":null,)"
            R"("durationMs":null,"width":null,"height":null,"qualityLabel":null,"qualityRank":1080,)"
            R"("videoCodec":null,"hdrFormat":null,"bitrate":null,"audioTracks":null,"subtitleTracks":null,)"
            R"("bindingLocked":false}],"seasons":[]},)"
            R"("credits":[{"personId":1,"tmdbId":500,"name":"导演甲","originalName":null,"profilePath":null,)"
            R"("creditType":"director","character":null,"sortOrder":null},)"
            R"({"personId":2,"tmdbId":501,"name":"Actor","originalName":null,"profilePath":"people/501.jpg",)"
            R"("creditType":"cast","character":"Hero","sortOrder":0}]})");
  // The owner's episode play state is not published.
  EXPECT_EQ(read_file(s.dir / "data/media/2.json"),
            R"({"detail":{"id":2,"tmdbId":null,"title":"beta","originalTitle":null,"englishTitle":null,)"
            R"("year":null,"mediaType":"tv","isEpisodic":true,"overview":null,"posterPath":null,)"
            R"("voteAverage":7.25,"runtime":null,"genres":null,"productionCountries":"[\"US\"]",)"
            R"("metadataLocked":false,"versions":[],"seasons":[{"id":1,"seasonNumber":1,"airDate":null,)"
            R"("overview":null,"posterPath":null,"episodes":[{"id":1,"episodeNumber":1,"title":null,)"
            R"("overview":null,"airDate":null,"runtime":null,"stillPath":null,"watched":false,)"
            R"("resumePositionMs":0,"versions":[{"videoFileId":2,"qualityLabel":null,"qualityRank":null,)"
            R"("hdrFormat":null,"container":null,"bindingLocked":true}]}]}]},)"
            R"("credits":[{"personId":2,"tmdbId":501,"name":"Actor","originalName":null,)"
            R"("profilePath":"people/501.jpg","creditType":"cast","character":null,"sortOrder":3}]})");
  // Actor (id 2) is listed before the director (id 1), so this order is not by id.
  EXPECT_EQ(read_file(s.dir / "data/people.json"),
            R"([{"id":2,"name":"Actor","originalName":null,"profilePath":"people/501.jpg","workCount":2,)"
            R"("creditTypes":["cast"]},)"
            R"({"id":1,"name":"导演甲","originalName":null,"profilePath":null,"workCount":1,)"
            R"("creditTypes":["director"]}])");
  EXPECT_EQ(read_file(s.dir / "data/person/2.json"),
            R"({"id":2,"tmdbId":501,"name":"Actor","originalName":null,"profilePath":"people/501.jpg",)"
            R"("biography":"tab\there","birthday":null,"placeOfBirth":null,"knownForDepartment":null,)"
            R"("chineseAlias":null,"works":[)"
            R"({"mediaItemId":1,"title":"Alpha\u001f","year":2001,"posterPath":"posters/100.jpg",)"
            R"("mediaType":"movie","isEpisodic":false,"creditTypes":["cast"],"character":"Hero"},)"
            R"({"mediaItemId":2,"title":"beta","year":null,"posterPath":null,"mediaType":"tv",)"
            R"("isEpisodic":true,"creditTypes":["cast"],"character":null}]})");
  EXPECT_EQ(listing(s.dir / "data/media"), (std::set<std::string>{"1.json", "2.json"}));
  EXPECT_EQ(listing(s.dir / "data/person"), (std::set<std::string>{"1.json", "2.json"}));

  // The blanked fields (file paths, watched, resume points) are changed only in what is written
  // out.
  EXPECT_EQ(s.cat.dump_all(), before) << "the redactions never reach the catalogue";
}

TEST(SiteExport, RatingThatIsNotFiniteIsNull) {
  SiteMediaFile media;
  // NaN has no JSON form, so the rating is written as null.
  media.detail.vote_average = std::nan("");
  EXPECT_NE(site_json_text(media).find(R"("voteAverage":null,)"), std::string::npos);
  // A large rating uses exponent form 1e+21 instead of twenty-two digits.
  media.detail.vote_average = 1e21;
  EXPECT_NE(site_json_text(media).find(R"("voteAverage":1e+21,)"), std::string::npos);
  // 0.1 is written in its shortest form, not as the longer decimal expansion of its binary value.
  media.detail.vote_average = 0.1;
  EXPECT_NE(site_json_text(media).find(R"("voteAverage":0.1,)"), std::string::npos);
}

TEST(SiteExport, RebuildsDataAndLeavesTheShellAlone) {
  SiteCase s;
  seed(s.cat);
  // The first export makes a data folder of the export's own, which the second run may replace.
  ASSERT_TRUE(s.run());
  s.root.write("web-dist/index.html", "<html>");
  s.root.write("web-dist/assets/app.js", "js");
  // A name that parses as an id, so it counts as the export's own and is removed rather than
  // refused.
  s.root.write("web-dist/data/person/99.json", "stale");
  s.cat.exec("DELETE FROM media_items WHERE id = 2");

  const auto counts = s.run();
  ASSERT_TRUE(counts);
  // One work remains, but both people still have credits on Alpha, so the people count stays at 2.
  EXPECT_EQ(*counts, (SiteDataCounts{1, 2}));
  EXPECT_EQ(listing(s.dir / "data/media"), std::set<std::string>{"1.json"});
  EXPECT_FALSE(fs::exists(s.dir / "data/person/99.json"));
  // Files outside data/ (the shell) are kept byte for byte by the rebuild.
  EXPECT_EQ(read_file(s.dir / "index.html"), "<html>");
  EXPECT_EQ(read_file(s.dir / "assets/app.js"), "js");
}

// The refusal's first line; the error then adds the data folder, a newline and the first foreign
// path.
constexpr std::string_view kForeign = "网页数据目录里有不是 Corvana 写的文件，未做任何改动：";

TEST(SiteExport, AnOldDataFolderGoesOnlyWhenAnExportWroteIt) {
  // Each case fills the site folder's data/ (`elsewhere` stands for a folder outside the site);
  // `foreign` is the path, relative to the site folder, that the refusal names.
  struct Case {
    std::string_view label;
    std::function<void(const TempDir& root, const TempDir& elsewhere)> fill;
    std::string_view foreign;
  };
  const fs::path site = "web-dist";
  // Makes the parent folders first, then a link at site/rel pointing to `target`, which may lie
  // outside the site.
  const auto link = [&](const TempDir& root, const fs::path& target, const fs::path& rel) {
    fs::create_directories((root / site / rel).parent_path());
    fs::create_symlink(target, root / site / rel);
  };
  // Taken together with the next test: a media or person file name must be a plain decimal id that
  // fits in a signed 64-bit value, so "01", "+1" and 99999999999999999999 (above
  // 9223372036854775807) are foreign while "0", "-3" and 9223372036854775807 are accepted.
  const Case cases[] = {
      {"a file of the user's own", [&](auto& r, auto&) { r.write(site / "data/thesis.txt", "years of work"); },
       "data/thesis.txt"},
      {"data is a link to a folder",
       [&](auto& r, auto& e) { link(r, e.path(), "data"); },
       "data"},
      {"data is a plain file", [&](auto& r, auto&) { r.write(site / "data", "a file"); }, "data"},
      {"a link in place of wall.json",
       [&](auto& r, auto& e) { link(r, e / "keep.txt", "data/wall.json"); },
       "data/wall.json"},
      {"a link in place of media",
       [&](auto& r, auto& e) { link(r, e.path(), "data/media"); },
       "data/media"},
      {"a link among the work files",
       [&](auto& r, auto& e) {
         // A valid file beside the link shows that one foreign entry is enough to refuse the whole
         // folder.
         r.write(site / "data/media/1.json", "{}");
         link(r, e / "keep.txt", "data/media/2.json");
       },
       "data/media/2.json"},
      {"a name that is no id", [&](auto& r, auto&) { r.write(site / "data/person/notes.json", "x"); },
       "data/person/notes.json"},
      {"an id with a leading zero", [&](auto& r, auto&) { r.write(site / "data/media/01.json", "x"); },
       "data/media/01.json"},
      {"an id with a plus sign", [&](auto& r, auto&) { r.write(site / "data/media/+1.json", "x"); },
       "data/media/+1.json"},
      {"an id beyond 64 bits",
       [&](auto& r, auto&) { r.write(site / "data/media/99999999999999999999.json", "x"); },
       "data/media/99999999999999999999.json"},
      {"a folder among the work files", [&](auto& r, auto&) { fs::create_directories(r / site / "data/media/7"); },
       "data/media/7"},
      {"wall.json as a folder", [&](auto& r, auto&) { fs::create_directories(r / site / "data/wall.json"); },
       "data/wall.json"},
      {"a name in another letter case", [&](auto& r, auto&) { r.write(site / "data/Wall.json", "[]"); },
       "data/Wall.json"},
      {"the first foreign path by name",
       [&](auto& r, auto&) {
         // wall.json is the export's own; the three other entries are foreign.
         r.write(site / "data/wall.json", "[]");
         r.write(site / "data/zz.txt");
         r.write(site / "data/media/a.txt");
         // The expected answer is data/images: of the foreign paths it sorts first by name
         // ("images" < "media/a.txt" < "zz.txt"), and an unknown folder is reported as itself, not
         // by a file inside it.
         r.write(site / "data/images/1.jpg");
       },
       "data/images"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SiteCase s;
    seed(s.cat);
    // A poster in the data folder, so an export that got past the refusal would add
    // images/posters/100.jpg and fail the tree comparison.
    s.data.write("posters/100.jpg", "p");
    TempDir elsewhere;
    elsewhere.write("keep.txt", "keep");
    fs::create_directories(s.dir);
    s.root.write("web-dist/index.html", "<html>");
    c.fill(s.root, elsewhere);
    // Snapshots of both trees, links included, to prove later that nothing was written, removed or
    // followed through a link.
    const auto site_before = testing::tree_of(s.root.path());
    const auto elsewhere_before = testing::tree_of(elsewhere.path());

    const auto r = s.run();
    ASSERT_FALSE(r);
    EXPECT_EQ(common::error_to_string(r.error()),
              std::string(kForeign) + (s.dir / "data").string() + "\n" + (s.dir / c.foreign).string());
    EXPECT_EQ(testing::tree_of(s.root.path()), site_before) << "nothing written, removed or followed";
    EXPECT_EQ(testing::tree_of(elsewhere.path()), elsewhere_before);
  }
}

// Data folders that hold only names the export writes, some of them stale or empty, are replaced
// by a fresh export.
TEST(SiteExport, AnOldDataFolderOfTheExportsOwnIsReplaced) {
  const std::function<void(const TempDir&)> fills[] = {
      [](const TempDir& r) { fs::create_directories(r / "web-dist/data"); },
      [](const TempDir& r) { fs::create_directories(r / "web-dist/data/media"); },
      [](const TempDir& r) { r.write("web-dist/data/wall.json", "[stale]"); },
      [](const TempDir& r) {
        r.write("web-dist/data/wall.json", "[stale]");
        r.write("web-dist/data/filters.json", "{}");
        r.write("web-dist/data/people.json", "[]");
        // Zero is an accepted id.
        r.write("web-dist/data/media/0.json", "{}");
        // The largest signed 64-bit value, 9223372036854775807, still counts as an id.
        r.write("web-dist/data/media/9223372036854775807.json", "{}");
        // A negative id is accepted; only a leading plus sign is refused.
        r.write("web-dist/data/media/-3.json", "{}");
        r.write("web-dist/data/person/12.json", "{}");
      },
  };
  for (const auto& fill : fills) {
    SiteCase s;
    seed(s.cat);
    fill(s.root);
    const auto counts = s.run();
    ASSERT_TRUE(counts) << common::error_to_string(counts.error());
    EXPECT_EQ(listing(s.dir / "data/media"), (std::set<std::string>{"1.json", "2.json"}));
    EXPECT_EQ(listing(s.dir / "data/person"), (std::set<std::string>{"1.json", "2.json"}));
    // wall.json is rewritten, not kept from before.
    EXPECT_NE(read_file(s.dir / "data/wall.json"), "[stale]");
  }
}

TEST(SiteExport, AnOldDataFolderThatCannotBeReadIsLeftAlone) {
  SiteCase s;
  // No seeding: the failure comes from reading the old folder, not from the catalogue.
  s.root.write("web-dist/data/wall.json", "[]");
  s.root.write("web-dist/data/media/1.json", "{}");
  const auto before = testing::tree_of(s.root.path());
  const auto r = s.run_with_unlistable(s.dir / "data/media");
  ASSERT_FALSE(r);
  // The listing error is wrapped in the cleanup error naming the data folder, and the whole tree
  // is unchanged, so the old folder is read in full before anything is removed.
  EXPECT_EQ(common::error_to_string(r.error()), "清理旧数据目录失败：" + (s.dir / "data").string() +
                                                    ": 读取目录失败：" + (s.dir / "data/media").string() +
                                                    ": Permission denied");
  EXPECT_EQ(testing::tree_of(s.root.path()), before);
}

// A folder swapped between the inspection and the removal (through the file-system seam, right
// after it was listed): for a link to a folder outside the site, or for another folder. Nothing is
// removed, nothing is followed, and the publish stops.
TEST(SiteExport, AFolderSwappedAfterItWasListedIsNeitherFollowedNorEmptied) {
  struct Case {
    std::string_view label;
    fs::path swapped;  // relative to the site folder, swapped when it has been listed
    bool for_a_link;   // a link to the outside folder, else a new folder of the same name
  };
  // Links to the outside folder, made at each level of the data tree, and one swap for a plain new
  // folder.
  const Case cases[] = {
      {"media becomes a link", "data/media", true},
      {"person becomes a link", "data/person", true},
      {"data becomes a link", "data", true},
      {"media becomes another folder", "data/media", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SiteCase s;
    seed(s.cat);
    s.root.write("web-dist/data/wall.json", "[]");
    s.root.write("web-dist/data/media/5.json", "{}");
    s.root.write("web-dist/data/person/5.json", "{}");
    // The outside folder looks like a data folder, so a removal led there would find its files.
    TempDir outside;
    // The outside folder has the data folder's shape, so a removal sent through any of the links
    // would find files to delete.
    for (const char* name : {"wall.json", "media/5.json", "person/5.json", "5.json"}) {
      outside.write(name, "the user's");
    }
    const auto outside_before = testing::tree_of(outside.path());
    std::map<std::string, std::string> site_after_swap;

    testing::FaultyFileSystem files;
    // Called with each folder just listed; it makes its swap once, for the case's folder only.
    files.tamper = [&](const fs::path& listed, platform::DirListing&) {
      const fs::path path = s.dir / c.swapped;
      // A non-empty snapshot marks the swap as done, so later listings of the same path leave it
      // alone.
      if (listed != path || !site_after_swap.empty()) return;
      // The original folder is renamed aside so its files stay in the tree snapshot, then a link
      // or a new folder takes its name.
      fs::rename(path, fs::path(path) += ".old");
      if (c.for_a_link) {
        // When data itself is swapped the link points to the outside root; otherwise to
        // outside/media or outside/person.
        fs::create_symlink(c.swapped == "data" ? outside.path() : outside.path() / c.swapped.filename(), path);
      } else {
        fs::create_directories(path);
        s.root.write(fs::path("web-dist") / c.swapped / "5.json", "the user's");
      }
      // The final tree must equal this snapshot, so nothing may be removed after the swap, whether
      // in the swapped folder or elsewhere in the site.
      site_after_swap = testing::tree_of(s.root.path());
    };
    SiteExportEnvironment env;
    env.files = &files;
    const auto r = s.run(env);

    ASSERT_FALSE(r);
    // Only the prefix is checked; the error names the data folder and then the cause of the stop.
    EXPECT_TRUE(common::error_to_string(r.error()).starts_with("清理旧数据目录失败：" + (s.dir / "data").string() + ": "))
        << common::error_to_string(r.error());
    EXPECT_FALSE(site_after_swap.empty()) << "the swap was made";
    EXPECT_EQ(testing::tree_of(s.root.path()), site_after_swap) << "nothing removed in the site";
    EXPECT_EQ(testing::tree_of(outside.path()), outside_before) << "nothing removed outside";
  }
}

TEST(SiteExport, ImagesOnlyGrow) {
  SiteCase s;
  s.data.write("posters/1.jpg", "new poster");
  s.data.write("posters/sub/2.jpg", "two");
  fs::create_directories(s.data / "posters/empty");
  s.data.write("people/3.jpg", "face");
  // Neither stills/ nor secret.txt is copied; only posters/ and people/ reach images/.
  s.data.write("stills/4.jpg", "still");
  s.data.write("secret.txt", "no");
  // A file link inside posters must be skipped, so the file it points to is never copied into the
  // site.
  fs::create_symlink(s.data / "secret.txt", s.data / "posters/link.jpg");
  s.root.write("web-dist/images/posters/1.jpg", "old");
  s.root.write("web-dist/images/posters/gone.jpg", "removed from the library");
  // A fixed modification time, compared exactly after the copy to show it is kept.
  const auto mtime = fs::file_time_type(std::chrono::seconds(1'600'000'000));
  fs::last_write_time(s.data / "posters/sub/2.jpg", mtime);

  ASSERT_TRUE(s.run());
  // Copying adds files only: an existing name is kept even when the source differs, and a file no
  // longer in the library stays.
  EXPECT_EQ(read_file(s.dir / "images/posters/1.jpg"), "old") << "an existing name is never overwritten";
  EXPECT_EQ(read_file(s.dir / "images/posters/gone.jpg"), "removed from the library");
  EXPECT_EQ(read_file(s.dir / "images/posters/sub/2.jpg"), "two");
  EXPECT_EQ(fs::last_write_time(s.dir / "images/posters/sub/2.jpg"), mtime);
  // An empty source folder is still created in the site.
  EXPECT_TRUE(fs::is_directory(s.dir / "images/posters/empty"));
  EXPECT_FALSE(fs::exists(s.dir / "images/posters/link.jpg"));
  EXPECT_EQ(read_file(s.dir / "images/people/3.jpg"), "face");
  EXPECT_EQ(listing(s.dir / "images"), (std::set<std::string>{"people", "posters"}));
}

TEST(SiteExport, NoPeopleFolderMakesNoTarget) {
  SiteCase s;
  TempDir elsewhere;
  elsewhere.write("1.jpg", "p");
  // Unlike a link to a file, a link standing for a whole folder is copied through.
  fs::create_directory_symlink(elsewhere.path(), s.data / "posters");  // a link to a folder is followed
  ASSERT_TRUE(s.run());
  // With no people folder in the data folder, no images/people is created.
  EXPECT_EQ(listing(s.dir / "images"), std::set<std::string>{"posters"});
  EXPECT_EQ(read_file(s.dir / "images/posters/1.jpg"), "p");
}

TEST(SiteExport, AFailedWriteLeavesWhatCameBefore) {
  SiteCase s;
  seed(s.cat);
  s.data.write("posters/100.jpg", "p");
  SiteExportEnvironment env;
  env.write_file = [&](const fs::path& path, std::string_view bytes) -> common::Status {
    // Only this one write fails; every other goes through the real writer.
    if (path == s.dir / "data/media/2.json") return common::fail("写入 JSON 失败：" + path.string(), common::Error("No space left on device"));
    return write_json_bytes(path, bytes);
  };
  const auto counts = s.run(env);
  ASSERT_FALSE(counts);
  EXPECT_EQ(common::error_to_string(counts.error()),
            "写入 JSON 失败：" + (s.dir / "data/media/2.json").string() + ": No space left on device");
  // people.json is missing while wall.json and filters.json exist, so it comes after the media
  // files; both id folders exist because they are made before any file is written.
  EXPECT_EQ(listing(s.dir / "data"), (std::set<std::string>{"filters.json", "media", "person", "wall.json"}));
  EXPECT_EQ(listing(s.dir / "data/media"), std::set<std::string>{"1.json"});
  // The failure stops the run before the image copy, so images/ is never created.
  EXPECT_FALSE(fs::exists(s.dir / "images")) << "no image is copied after a failed JSON phase";
}

TEST(SiteExport, JsonWriteErrorNamesTheFile) {
  TempDir dir;
  fs::create_directories(dir / "taken.json");
  // A folder already holds the name, so opening the file fails; the error gives the path, then the
  // system's message.
  const auto r = write_json_file(dir / "taken.json", std::vector<db::MediaWallItem>{});
  ASSERT_FALSE(r);
  EXPECT_EQ(common::error_to_string(r.error()), "写入 JSON 失败：" + (dir / "taken.json").string() + ": Is a directory");
}

TEST(SiteExport, ImageFolderErrors) {
  SiteCase s;
  s.data.write("posters/sub/1.jpg", "p");
  // This error comes from the image copy, so it carries no cleanup prefix.
  const auto counts = s.run_with_unlistable(s.data / "posters/sub");
  ASSERT_FALSE(counts);
  EXPECT_EQ(common::error_to_string(counts.error()),
            "读取目录失败：" + (s.data / "posters/sub").string() + ": Permission denied");

  // A file of the target folder's name stops the copy.
  SiteCase t;
  t.data.write("posters/1.jpg", "p");
  // A file where the posters folder should go makes the folder creation fail.
  t.root.write("web-dist/images/posters", "a file");
  const auto blocked = t.run();
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(common::error_to_string(blocked.error()).starts_with("创建目录失败：" + (t.dir / "images/posters").string() + ": "))
      << common::error_to_string(blocked.error());
}

constexpr std::string_view kOverlap =
    "输出目录不能是应用数据目录本身或其父 / 子目录（否则会清空实时库）。请另选一个单独目录（如 web-dist）：";

TEST(SiteExport, RefusesASiteFolderThatOverlapsTheDataFolder) {
  Catalogue cat;
  TempDir root;
  const fs::path data = root / "Corvana/data";
  fs::create_directories(data);
  const std::string d = data.string();
  struct Case {
    std::string site;
    bool refused;
  };
  // "data-site" shares the data folder's name as a string prefix yet is allowed, so overlap is
  // judged by path parts, not by text; trailing slashes, parents, "/" and another letter case are
  // refused.
  const Case cases[] = {
      {d, true},
      {d + "/", true},
      {d + "//", true},
      {d + "/web-dist", true},
      {(root / "Corvana").string(), true},
      {root.path().string(), true},
      {"/", true},
      {(root / "CORVANA/DATA").string(), true},  // letter case does not tell folders apart here
      {(root / "Corvana/data-site").string(), false},
      {(root / "Corvana/web-dist").string(), false},
  };
  std::ofstream(data / "library.db") << "live";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.site);
    // Called without an environment, so the real file system is used.
    const auto r = prepare_site_data(cat.db(), data, c.site);
    if (c.refused) {
      ASSERT_FALSE(r);
      EXPECT_EQ(common::error_to_string(r.error()), std::string(kOverlap) + c.site);
    } else {
      EXPECT_TRUE(r) << common::error_to_string(r.error());
    }
    // Allowed cases create their own site folder elsewhere and leave the data folder as it was.
    EXPECT_EQ(read_file(data / "library.db"), "live");
    EXPECT_EQ(listing(data), std::set<std::string>{"library.db"});
  }
}

TEST(SiteExport, RefusesSiteFoldersThatOnlyResolveOntoTheDataFolder) {
  // A portable layout: the data folder is "data" beside the program.
  Catalogue cat;
  TempDir program;
  const fs::path data = program / "data";
  fs::create_directories(data);
  std::ofstream(data / "library.db") << "live";
  // site-link points to the program folder, the data folder's parent.
  fs::create_directory_symlink(program.path(), program / "site-link");
  // data-link/.. leads back to the program folder, whether read by name or through the link.
  fs::create_directory_symlink(data, program / "data-link");

  // Relative site folders are resolved from the program folder during the checks below.
  testing::WorkingFolder here(program.path());
  // Each of these names the program folder in another way, so each must be refused as the data
  // folder's parent.
  const std::vector<std::string> sites = {".", "./", "site-link", (program / "site-link").string(), "data-link/..",
                                          "../" + program.path().filename().string()};
  for (const std::string& site : sites) {
    SCOPED_TRACE(site);
    const auto r = prepare_site_data(cat.db(), data, site);
    ASSERT_FALSE(r);
    EXPECT_EQ(common::error_to_string(r.error()), std::string(kOverlap) + site);
    EXPECT_EQ(read_file(data / "library.db"), "live");
  }
  // A relative site folder elsewhere is fine.
  EXPECT_TRUE(prepare_site_data(cat.db(), data, "web-dist"));
  EXPECT_TRUE(fs::exists(program / "web-dist/data/wall.json"));
}

}  // namespace
}  // namespace corvana::web_sync
