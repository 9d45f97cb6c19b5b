// The library walk on real temporary folders; faults (an unlistable folder, unreadable metadata)
// come from a faulty file system.
#include "scan/walk.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "scan/disc_unit.hpp"
#include "scan/walk_candidates.hpp"
#include "support/faulty_file_system.hpp"
#include "support/temp_dir.hpp"

namespace corvana::scan {
namespace {

namespace fs = std::filesystem;
using model::DiscKind;
using model::ScanCandidate;

// Gathers everything one walk yields so tests can compare sets of stored relative paths.
// Candidates and their disk paths share the same keys, while failures and walk errors keep only
// their message text and the stored path each one reports as unseen.
struct Walked {
  std::map<std::string, ScanCandidate> candidates;  // by relative path
  std::map<std::string, fs::path> paths;            // the path on disk of each candidate
  std::vector<std::string> failed;                  // failed candidates' messages
  std::vector<std::string> errors;                  // walk errors' messages
  std::set<std::string> unseen;                     // the failures' stored paths
};

// Drains a LibraryWalk until next() returns null and sorts each item by its kind. It expects no
// relative path to be yielded twice; a later duplicate would overwrite the earlier entry in both
// maps. By default it walks the real file system with no exclusions.
Walked walk(const fs::path& root, const fs::path& start,
            const std::vector<db::ScanExclusion>& exclusions = {},
            const platform::FileSystem& files = platform::real_file_system()) {
  Walked w;
  LibraryWalk walk(root, start, exclusions, files);
  // The item returned by next() is read only within this iteration, and its fields are copied into
  // the maps before the next call.
  while (const WalkItem* item = walk.next()) {
    switch (item->kind) {
      case WalkItem::Kind::Candidate:
        EXPECT_FALSE(w.candidates.contains(item->candidate.relative_path))
            << item->candidate.relative_path;
        w.candidates[item->candidate.relative_path] = item->candidate;
        w.paths[item->candidate.relative_path] = item->path;
        break;
      case WalkItem::Kind::FailedCandidate:
        // Failed candidates and walk errors both carry unseen_relative, so tests can check which
        // stored paths each failure reports as unseen.
        w.failed.push_back(common::error_to_string(item->error));
        w.unseen.insert(item->unseen_relative);
        break;
      case WalkItem::Kind::WalkError:
        w.errors.push_back(common::error_to_string(item->error));
        w.unseen.insert(item->unseen_relative);
        break;
    }
  }
  return w;
}

// Walks a whole library, using the root itself as the start.
Walked walk(const fs::path& root) { return walk(root, root); }

// Most tests compare only these keys: the set shows which files became candidates without tying a
// test to every field.
std::set<std::string> keys(const Walked& w) {
  std::set<std::string> out;
  for (const auto& [k, v] : w.candidates) out.insert(k);
  return out;
}

// Sets only the modification time. UTIME_OMIT in the first entry leaves the access time alone, and
// AT_SYMLINK_NOFOLLOW changes a link's own time rather than its target's. Nanoseconds are zero, so
// the time is whole seconds.
void set_mtime(const fs::path& path, time_t sec) {
  const timespec times[2] = {{0, UTIME_OMIT}, {sec, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Stored relative paths join their parts with "\" even though the disk uses "/". Only files with a
// video extension become candidates, so the .nfo and .jpg files yield nothing. The size 7 is the
// length of the written content.
TEST(LibraryWalk, CandidatesCarryRelativePathNamesSizeAndTime) {
  testing::TempDir dir;
  const auto film = dir.write("Heat (1995)/Heat.1995.mkv", "1234567");
  set_mtime(film, 1000000000);
  dir.write("Heat (1995)/Heat.1995.nfo");
  dir.write("Series/Season 1/E01.mp4", "12");
  dir.write("top.avi");
  dir.write("cover.jpg");

  const Walked w = walk(dir.path());
  EXPECT_EQ(keys(w), (std::set<std::string>{"Heat (1995)\\Heat.1995.mkv",
                                            "Series\\Season 1\\E01.mp4", "top.avi"}));
  const ScanCandidate& c = w.candidates.at("Heat (1995)\\Heat.1995.mkv");
  EXPECT_EQ(c.file_name, "Heat.1995.mkv");
  EXPECT_EQ(c.stem, "Heat.1995");
  EXPECT_FALSE(c.disc_kind);
  EXPECT_EQ(c.file_size, 7u);
  EXPECT_EQ(c.file_mtime, 1000000000);
  EXPECT_EQ(w.paths.at("Heat (1995)\\Heat.1995.mkv"), film);
  EXPECT_TRUE(w.failed.empty());
  EXPECT_TRUE(w.errors.empty());
}

TEST(LibraryWalk, NameRulesForVideosFragmentsAndExtras) {
  struct Case {
    const char* path;  // below the root
    bool candidate;
  };
  const Case cases[] = {
      {"Film.ISO", true},
      {"Film.M2TS", true},
      {"00001.m2ts", false},
      {"00800.mpls", false},
      {"1.vob", false},
      {"VTS_01_1.VOB", true},
      {"Film.Sample.mkv", false},
      {"Film-trailer.mkv", false},
      {"Film [PV].mkv", false},
      {"Trailerpark.mkv", true},
      {"Filmtrailer.mkv", true},
      {"Film 删减版.mkv", false},
      {"Film 附加.mkv", true},
      {"behind the scenes.mkv", true},
      {"Film: Director's Cut.mkv", true},
      {"Film.srt", false},
      {"Trailers/a.mkv", false},
      {"TRAILERS/b.mkv", false},
      {"Movie Trailers/c.mkv", true},
      {"花絮合集/d.mkv", false},
      {"删减/e.mkv", true},
      {"附加内容/f.mkv", false},
      {"behind the scenes/g.mkv", false},
      {"Film/Extras/Reel 1/h.mkv", false},
      {"Film/Reel 1/i.mkv", true},
  };
  testing::TempDir dir;
  std::set<std::string> expected;
  // Each case path uses "/" on disk, and the expected key swaps every "/" for "\", so "Film/Reel
  // 1/i.mkv" becomes "Film\\Reel 1\\i.mkv". Only cases marked as candidates are expected.
  for (const auto& c : cases) {
    dir.write(c.path);
    if (c.candidate) {
      std::string stored = c.path;
      for (char& ch : stored) {
        if (ch == '/') ch = '\\';
      }
      expected.insert(stored);
    }
  }
  const Walked w = walk(dir.path());
  EXPECT_EQ(keys(w), expected);
  // An ISO image is marked with a disc kind. An .M2TS whose stem is not all digits is an ordinary
  // video file with no disc kind.
  EXPECT_EQ(w.candidates.at("Film.ISO").disc_kind, DiscKind::Iso);
  EXPECT_FALSE(w.candidates.at("Film.M2TS").disc_kind);
}

// A folder holding a BDMV or VIDEO_TS folder becomes one candidate named after itself, with the
// size and time of the structure's main file: the 11 bytes of index.bdmv for Film. Files beside
// the structure, such as Bonus Feature.mkv, are still walked. A folder holding both structures
// counts as Bdmv, and upper or lower case in the structure names makes no difference.
TEST(LibraryWalk, DiscUnits) {
  testing::TempDir dir;
  const auto index = dir.write("Film/BDMV/index.bdmv", "12345678901");
  set_mtime(index, 1200000000);
  dir.write("Film/BDMV/STREAM/Main Feature.m2ts");
  dir.write("Film/Bonus Feature.mkv");
  fs::create_directories(dir / "NoIndex/BDMV");
  set_mtime(dir / "NoIndex/BDMV", 1300000000);
  dir.write("Both/BDMV/index.bdmv");
  dir.write("Both/VIDEO_TS/VIDEO_TS.IFO");
  dir.write("Dvd/VIDEO_TS/VIDEO_TS.IFO", "123");
  dir.write("Lower/bdmv/INDEX.BDMV", "1234");
  dir.write("Lower/bdmv/stream/x.mkv");
  dir.write("Mixed/Video_TS/video_ts.ifo", "12345");
  dir.write("Elsewhere/BDMV/index.bdmv", "123456");
  fs::create_directories(dir / "Linked");
  fs::create_directory_symlink(dir / "Elsewhere/BDMV", dir / "Linked/BDMV");

  // No paths are marked unlistable or unreadable here, so the faulty file system serves for its
  // record of which folders were listed, checked in the loop below.
  testing::FaultyFileSystem faulty;
  const Walked w = walk(dir.path(), dir.path(), {}, faulty);
  EXPECT_EQ(keys(w), (std::set<std::string>{"Both", "Dvd", "Elsewhere", "Film",
                                            "Film\\Bonus Feature.mkv", "Linked", "Lower", "Mixed",
                                            "NoIndex"}));
  const ScanCandidate& film = w.candidates.at("Film");
  EXPECT_EQ(film.file_name, "Film");
  EXPECT_EQ(film.stem, "Film");
  EXPECT_EQ(film.disc_kind, DiscKind::Bdmv);
  EXPECT_EQ(film.file_size, 11u);
  EXPECT_EQ(film.file_mtime, 1200000000);
  EXPECT_EQ(w.paths.at("Film"), dir / "Film");

  // NoIndex/BDMV holds no index.bdmv, so that unit takes the structure folder's own size and time;
  // the expected size therefore comes from stat on that folder.
  const auto bdmv_folder = platform::real_file_system().stat(dir / "NoIndex/BDMV", true);
  EXPECT_EQ(w.candidates.at("NoIndex").file_size, bdmv_folder->size);
  EXPECT_EQ(w.candidates.at("NoIndex").file_mtime, 1300000000);
  EXPECT_EQ(w.candidates.at("Both").disc_kind, DiscKind::Bdmv);
  EXPECT_EQ(w.candidates.at("Dvd").disc_kind, DiscKind::Dvd);
  EXPECT_EQ(w.candidates.at("Dvd").file_size, 3u);
  EXPECT_EQ(w.candidates.at("Lower").disc_kind, DiscKind::Bdmv);
  EXPECT_EQ(w.candidates.at("Lower").file_size, 4u);
  EXPECT_EQ(w.candidates.at("Mixed").disc_kind, DiscKind::Dvd);
  EXPECT_EQ(w.candidates.at("Mixed").file_size, 5u);
  EXPECT_EQ(w.candidates.at("Linked").file_size, 6u);

  // Only the structure folders themselves are read (for their main file); nothing below them.
  for (const auto& listed : faulty.listed) {
    // A listed path containing "/STREAM" or "/stream" would mean the walk went down into a disc
    // structure.
    EXPECT_FALSE(listed.native().find("/STREAM") != std::string::npos ||
                 listed.native().find("/stream") != std::string::npos)
        << listed;
  }
}

// detect_disc_unit looks for a structure directly inside the given folder and returns its kind,
// its main file path and that file's metadata. A plain folder or a folder that does not exist
// yields nothing.
TEST(DiscUnit, DetectedFromABareFolder) {
  testing::TempDir dir;
  dir.write("Film/BDMV/index.bdmv", "12");
  dir.write("Dvd/VIDEO_TS/VIDEO_TS.IFO", "3");
  dir.write("Plain/a.mkv");
  const auto& fs = platform::real_file_system();
  auto film = detect_disc_unit(fs, dir / "Film");
  ASSERT_TRUE(film);
  EXPECT_EQ(film->kind, DiscKind::Bdmv);
  EXPECT_EQ(film->main_path, dir / "Film/BDMV/index.bdmv");
  ASSERT_TRUE(film->main_meta);
  EXPECT_EQ(film->main_meta->size, 2u);
  auto dvd = detect_disc_unit(fs, dir / "Dvd");
  ASSERT_TRUE(dvd);
  EXPECT_EQ(dvd->kind, DiscKind::Dvd);
  EXPECT_EQ(dvd->main_path, dir / "Dvd/VIDEO_TS/VIDEO_TS.IFO");
  EXPECT_FALSE(detect_disc_unit(fs, dir / "Plain"));
  EXPECT_FALSE(detect_disc_unit(fs, dir / "Gone"));
}

// When the walk starts at a BDMV folder, neither that folder nor anything below it yields a
// candidate, a failed candidate or an error.
TEST(LibraryWalk, WalkStartedAtAStructureFolderYieldsNothing) {
  testing::TempDir dir;
  dir.write("Film/BDMV/STREAM/a.mkv");
  dir.write("Film/BDMV/index.bdmv");
  const Walked w = walk(dir.path(), dir / "Film/BDMV");
  EXPECT_TRUE(w.candidates.empty());
  EXPECT_TRUE(w.failed.empty());
  EXPECT_TRUE(w.errors.empty());
}

// When the root itself holds a structure, the single candidate has the empty relative path, and
// its file name is the root folder's last name. disc_unit_name ignores a trailing "/" and falls
// back to "disc" when there is no last name or that name is not UTF-8.
TEST(LibraryWalk, RootHoldingAStructureIsOneUnitWithTheEmptyPath) {
  testing::TempDir dir;
  dir.write("My Film/BDMV/index.bdmv", "12");
  const Walked w = walk(dir / "My Film");
  ASSERT_EQ(keys(w), (std::set<std::string>{""}));
  EXPECT_EQ(w.candidates.at("").file_name, "My Film");
  EXPECT_EQ(w.candidates.at("").disc_kind, DiscKind::Bdmv);
  EXPECT_EQ(disc_unit_name("/"), "disc");
  EXPECT_EQ(disc_unit_name("/media/x/"), "x");
  EXPECT_EQ(disc_unit_name("/media/\xff"), "disc");
}

// A folder exclusion (true) removes the folder with everything below it, including a disc unit,
// and a file exclusion (false) removes just that file. Oldish shows that matching goes by whole
// path parts, not by prefix.
TEST(LibraryWalk, ExclusionsKeepFoldersWithEverythingBelowAndSingleFilesOut) {
  testing::TempDir dir;
  dir.write("Old/a.mkv");
  dir.write("Old/Sub/b.mkv");
  dir.write("Oldish/c.mkv");
  dir.write("Keep/x.mkv");
  dir.write("Keep/y.mkv");
  dir.write("Disc/BDMV/index.bdmv");
  const std::vector<db::ScanExclusion> exclusions = {
      {"Old", true}, {"Keep\\x.mkv", false}, {"Disc", true}};
  const Walked w = walk(dir.path(), dir.path(), exclusions);
  EXPECT_EQ(keys(w), (std::set<std::string>{"Keep\\y.mkv", "Oldish\\c.mkv"}));

  // A walk started inside an excluded folder yields nothing either.
  EXPECT_TRUE(walk(dir.path(), dir / "Old/Sub", exclusions).candidates.empty());
}

// -86400 is one day before 1970, and file_mtime keeps the negative sign.
TEST(LibraryWalk, TimeBefore1970IsNegative) {
  testing::TempDir dir;
  set_mtime(dir.write("Old Film (1950).mkv"), -86400);
  const Walked w = walk(dir.path());
  EXPECT_EQ(w.candidates.at("Old Film (1950).mkv").file_mtime, -86400);
}

// Names holding "\" cannot be stored, since "\" separates the parts of a stored path. A folder
// holding one becomes a single walk error and is not entered. A video file holding one, or a video
// file whose name or folder is not UTF-8, becomes a failed candidate. Other files are skipped
// silently.
TEST(LibraryWalk, NamesThatCannotBeStored) {
  testing::TempDir dir;
  dir.write("a\\b/inside.mkv");         // a folder holding "\": one walk error, not entered
  dir.write("x\\y.mkv");                // a video file holding "\": one failed candidate
  dir.write("notes\\x.txt");            // any other file: nothing
  dir.write("bad\xff.mkv");             // not UTF-8: one failed candidate
  dir.write("Bad\xfe Folder/f.mkv");    // below a folder that is not UTF-8: the same
  dir.write("Film: Chapter Two/Film.mkv");   // ":" is an ordinary character
  const Walked w = walk(dir.path());
  EXPECT_EQ(keys(w), (std::set<std::string>{"Film: Chapter Two\\Film.mkv"}));
  ASSERT_EQ(w.errors.size(), 1u);
  EXPECT_EQ(w.errors[0], "名称含有反斜杠，无法记录：a\\b");
  std::multiset<std::string> failed;
  // Each failure message is cut at the full-width colon, so only its fixed prefix is compared and
  // not the path that follows.
  for (const auto& f : w.failed) failed.insert(f.substr(0, f.find("：")));
  EXPECT_EQ(failed, (std::multiset<std::string>{"名称含有反斜杠，无法记录", "路径含非法字符",
                                                "路径含非法字符"}));
}

// Listing Locked fails, so the walk reports one error for it and skips everything below it, Sub
// included, yet still finds Open. Locked alone is recorded as unseen.
TEST(LibraryWalk, UnlistableFolderIsOneWalkErrorAndTheRestIsFound) {
  testing::TempDir dir;
  dir.write("Locked/a.mkv");
  dir.write("Locked/Sub/b.mkv");
  dir.write("Open/c.mkv");
  testing::FaultyFileSystem faulty;
  faulty.unlistable.insert(dir / "Locked");
  const Walked w = walk(dir.path(), dir.path(), {}, faulty);
  EXPECT_EQ(keys(w), (std::set<std::string>{"Open\\c.mkv"}));
  ASSERT_EQ(w.errors.size(), 1u);
  EXPECT_EQ(w.errors[0], "读取目录失败：" + (dir / "Locked").string() + ": Permission denied");
  EXPECT_TRUE(w.failed.empty());
  EXPECT_EQ(w.unseen, std::set<std::string>{"Locked"});
}

// Unreadable metadata of a file, or of a disc structure folder, gives a failed candidate whose
// unseen path is the file or the whole unit (Film, not its BDMV folder). With both the folder and
// index.bdmv unreadable, the disc message names the BDMV folder.
TEST(LibraryWalk, UnreadableMetadataIsAFailedCandidate) {
  testing::TempDir dir;
  dir.write("a.mkv");
  dir.write("Film/BDMV/index.bdmv");
  dir.write("b.mkv");
  testing::FaultyFileSystem faulty;
  faulty.unreadable.insert(dir / "a.mkv");
  faulty.unreadable.insert(dir / "Film/BDMV/index.bdmv");
  faulty.unreadable.insert(dir / "Film/BDMV");
  const Walked w = walk(dir.path(), dir.path(), {}, faulty);
  EXPECT_EQ(keys(w), (std::set<std::string>{"b.mkv"}));
  EXPECT_EQ(std::set<std::string>(w.failed.begin(), w.failed.end()),
            (std::set<std::string>{
                "读取文件元数据失败：" + (dir / "a.mkv").string() + ": Permission denied",
                "读取圆盘代表文件元数据失败：" + (dir / "Film/BDMV").string() +
                    ": Permission denied"}));
  EXPECT_EQ(w.unseen, (std::set<std::string>{"Film", "a.mkv"}));
}

// A link to a regular file counts, with the target's size and time (9 bytes). Links to folders,
// dangling links, a named pipe and a folder link named like a video become neither candidates nor
// errors.
TEST(LibraryWalk, LinksToFilesCountWithTheFilesMetadataAndNothingElseIsFollowed) {
  testing::TempDir dir;
  const auto target = dir.write("outside/Real Film.mkv", "123456789");
  set_mtime(target, 1500000000);
  dir.write("outside/Folder Film/b.mkv");
  const fs::path root = dir / "root";
  fs::create_directories(root);
  fs::create_symlink(target, root / "Linked Film.mkv");
  fs::create_directory_symlink(dir / "outside/Folder Film", root / "Linked Folder");
  fs::create_symlink(dir / "nowhere.mkv", root / "Dangling.mkv");
  ASSERT_EQ(::mkfifo((root / "Pipe.mkv").c_str(), 0644), 0);
  fs::create_directory_symlink(dir / "outside", root / "Folder.mkv");

  const Walked w = walk(root);
  EXPECT_EQ(keys(w), (std::set<std::string>{"Linked Film.mkv"}));
  EXPECT_EQ(w.candidates.at("Linked Film.mkv").file_size, 9u);
  EXPECT_EQ(w.candidates.at("Linked Film.mkv").file_mtime, 1500000000);
  EXPECT_TRUE(w.failed.empty());
  EXPECT_TRUE(w.errors.empty());

  // A root that is itself a link is walked.
  fs::create_directory_symlink(dir / "outside", dir / "linked root");
  // Links met inside the walk are not followed, but a root given as a link is walked through to
  // its target.
  EXPECT_EQ(keys(walk(dir / "linked root")),
            (std::set<std::string>{"Folder Film\\b.mkv", "Real Film.mkv"}));
}

// A start below the root narrows the walk to that folder or that single file, while relative paths
// stay relative to the root.
TEST(LibraryWalk, SubFolderAndSingleFileStarts) {
  testing::TempDir dir;
  dir.write("Show/Season 1/E01.mkv");
  dir.write("Show/Season 1/E02.mkv");
  dir.write("Show/Season 2/E01.mkv");
  dir.write("Film/Extras/Sub/clip.mkv");
  dir.write("Film/Extras/b.mkv");

  EXPECT_EQ(keys(walk(dir.path(), dir / "Show/Season 1")),
            (std::set<std::string>{"Show\\Season 1\\E01.mkv", "Show\\Season 1\\E02.mkv"}));
  EXPECT_EQ(keys(walk(dir.path(), dir / "Show/Season 1/E02.mkv")),
            (std::set<std::string>{"Show\\Season 1\\E02.mkv"}));
  // The folders above the start count for extras too.
  EXPECT_TRUE(walk(dir.path(), dir / "Film/Extras/Sub").candidates.empty());
  EXPECT_TRUE(walk(dir.path(), dir / "Film/Extras/b.mkv").candidates.empty());
}

// The root is written as dir/"./", yet each candidate must match root_relative_path and
// file_candidate computed from the plain dir. The walk's records therefore agree with the
// standalone rules. Names starting with "." still count as candidates.
TEST(LibraryWalk, RecordsAgreeWithTheFullRules) {
  testing::TempDir dir;
  dir.write("A/B/C/one.mkv", "1");
  dir.write("Disc/VIDEO_TS/VIDEO_TS.IFO", "22");
  dir.write("two.iso", "333");
  dir.write("Three.Chapter.2.MKV", "4444");
  dir.write(".hidden.mp4");
  dir.write("..two dots.avi");
  const fs::path root = dir / "./";
  const Walked w = walk(root);
  ASSERT_EQ(w.candidates.size(), 6u);
  for (const auto& [relative, c] : w.candidates) {
    const fs::path& path = w.paths.at(relative);
    auto expected_relative = root_relative_path(dir.path(), path);
    ASSERT_TRUE(expected_relative);
    EXPECT_EQ(*expected_relative, relative);
    if (c.disc_kind == DiscKind::Dvd) continue;
    auto rebuilt = file_candidate(dir.path(), path, platform::real_file_system().stat(path, true));
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->relative_path, c.relative_path);
    EXPECT_EQ(rebuilt->file_name, c.file_name);
    EXPECT_EQ(rebuilt->stem, c.stem);
    EXPECT_EQ(rebuilt->disc_kind, c.disc_kind);
    EXPECT_EQ(rebuilt->file_size, c.file_size);
    EXPECT_EQ(rebuilt->file_mtime, c.file_mtime);
  }
}

// root_relative_path strips the root, accepting a trailing "/", "." parts and doubled separators,
// and joins the rest with "\". A path outside the root fails, and so does one that only shares a
// prefix or is a parent of the root. A part below the root that is not UTF-8 fails, shown with
// U+FFFD, while a root that is not UTF-8 is accepted. A name holding ":" stays an ordinary part.
TEST(RootRelativePath, Rules) {
  struct Case {
    const char* root;
    const char* path;
    const char* expected;  // the relative path, or the start of the error text
    bool ok;
  };
  const Case cases[] = {
      {"/media/disk", "/media/disk", "", true},
      {"/media/disk/", "/media/disk/Films/a.mkv", "Films\\a.mkv", true},
      {"/media/disk", "/media/disk/./Films//a.mkv", "Films\\a.mkv", true},
      {"/", "/Films/a.mkv", "Films\\a.mkv", true},
      {"/media/disk", "/media/disk2/a.mkv", "文件不在库根下：/media/disk2/a.mkv", false},
      {"/media/disk", "/media", "文件不在库根下：/media", false},
      {"/media/disk", "/media/disk/b\xff.mkv", "路径含非法字符：/media/disk/b\xEF\xBF\xBD.mkv", false},
      {"/media/\xff", "/media/\xff/a.mkv", "a.mkv", true},
      {"/media/disk", "/media/disk/a\\b.mkv", "名称含有反斜杠，无法记录：", false},
      {"/media/disk", "/media/disk/C:/a.mkv", "C:\\a.mkv", true},
  };
  for (const auto& c : cases) {
    auto r = root_relative_path(c.root, c.path);
    ASSERT_EQ(r.has_value(), c.ok) << c.path;
    if (r) {
      EXPECT_EQ(*r, c.expected) << c.path;
    } else {
      // Failure texts are compared only by their start, since the error message may carry more
      // after the expected prefix.
      EXPECT_TRUE(common::error_to_string(r.error()).starts_with(c.expected))
          << common::error_to_string(r.error());
    }
  }
}

}  // namespace
}  // namespace corvana::scan
