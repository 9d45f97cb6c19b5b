// The backup archive against a real catalogue in a temporary data folder.
#include "backup/backup_archive.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "backup/zip_reading.hpp"
#include "db/support/fixture.hpp"
#include "platform/unique_fd.hpp"
#include "support/faulty_file_system.hpp"
#include "support/temp_dir.hpp"

namespace corvana::backup {
namespace {

namespace fs = std::filesystem;
using testing::Catalogue;
using testing::TempDir;

// Every Backup hands this second to the export's clock, so archive names built with archive_stamp
// are known in advance.
constexpr std::time_t kSomeSecond = 1740816309;  // one fixed instant for every name test

// A data folder beside the catalogue, and a temporary folder of its own for the snapshot.
struct Backup {
  // cat holds the catalogue, data the data folder, dest the place archives land, and temp the
  // folder the snapshot is made in. All four are separate temporary folders.
  Catalogue cat;
  TempDir data;
  TempDir dest;
  TempDir temp;

  // Fixes the clock and the snapshot folder, and lets a test pass its own file system to watch or
  // disturb the walk. The default is the real file system.
  BackupEnvironment env(const platform::FileSystem* files = &platform::real_file_system()) const {
    BackupEnvironment e;
    e.clock = [] { return kSomeSecond; };
    e.temp_dir = temp.path();
    e.files = files;
    return e;
  }

  // Exports from the catalogue and the data folder into dest, answering the archive's path or the
  // error.
  common::Result<std::string> backup(bool images, const platform::FileSystem* files = &platform::real_file_system()) {
    return write_backup_zip(cat.db(), data.path(), dest.path().string(), images, env(files));
  }

  // Tests check this after an export, failed or not, to show the snapshot folder was removed.
  bool temp_is_empty() const { return fs::is_empty(temp.path()); }
};

std::vector<std::string> names(const std::vector<testing::ReadEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

// The pointer points into entries and is null when no entry has that name.
const testing::ReadEntry* find(const std::vector<testing::ReadEntry>& entries, std::string_view name) {
  for (const auto& e : entries) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

// The number of works in the archived catalogue.
std::int64_t archived_work_count(const std::vector<testing::ReadEntry>& entries) {
  // Answers -1 when the entry is missing, when the copy cannot be opened as a database, or when
  // the count query fails.
  const auto* db_entry = find(entries, "library.db");
  if (db_entry == nullptr) return -1;
  TempDir dir;
  dir.write("library.db", db_entry->content);
  auto db = db::open_database(dir / "library.db");
  if (!db) return -1;
  auto n = (*db)->with_conn([](db::Connection& c) { return c.query_one<std::int64_t>("SELECT COUNT(*) FROM media_items"); });
  return n ? *n : -1;
}

TEST(BackupArchive, HoldsTheCatalogueSettingsAndImagesInTheDataFolderLayout) {
  Backup s;
  // The data folder gets images at several depths, a hidden file, an empty folder, a WAL file, a
  // stills folder, an unrelated file and two links inside posters. The archive must keep only the
  // catalogue, the settings and the four plain image files.
  s.cat.add_work({.title = "Heat"});
  s.data.write("config.json", R"({"tmdbApiKey":"k"})");
  s.data.write("posters/1.jpg", "poster one");
  s.data.write("posters/season/2.jpg", "poster two");
  s.data.write("posters/.hidden", "hidden");
  fs::create_directories(s.data / "posters/empty");
  s.data.write("people/9.jpg", "face");
  s.data.write("stills/3.jpg", "still");
  s.data.write("library.db-wal", "wal");
  s.data.write("other.txt", "other");
  fs::create_symlink(s.data / "other.txt", s.data / "posters/link.jpg");
  fs::create_symlink(s.data / "stills", s.data / "posters/linked-folder");

  const auto answer = s.backup(true);
  ASSERT_TRUE(answer) << common::error_to_string(answer.error());
  // The expected answer is the destination folder joined with corvana-backup-, the stamp and .zip.
  const fs::path archive = s.dest / ("corvana-backup-" + archive_stamp(kSomeSecond) + ".zip");
  EXPECT_EQ(*answer, archive.string());

  const auto entries = testing::read_with_libzip(archive);
  const auto got = names(entries);
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[0], "library.db");
  EXPECT_EQ(got[1], "config.json");
  // Images: posters before people, each folder in listing order, which is the file system's.
  const std::vector<std::string> images(got.begin() + 2, got.end());
  EXPECT_EQ(std::set<std::string>(images.begin(), images.end() - 1),
            (std::set<std::string>{"posters/1.jpg", "posters/season/2.jpg", "posters/.hidden"}));
  EXPECT_EQ(images.back(), "people/9.jpg");

  EXPECT_EQ(find(entries, "config.json")->content, R"({"tmdbApiKey":"k"})");
  EXPECT_EQ(find(entries, "posters/season/2.jpg")->content, "poster two");
  // The catalogue and the settings are deflated; the image is stored as it is.
  EXPECT_EQ(find(entries, "library.db")->method, ZIP_CM_DEFLATE);
  EXPECT_EQ(find(entries, "config.json")->method, ZIP_CM_DEFLATE);
  EXPECT_EQ(find(entries, "people/9.jpg")->method, ZIP_CM_STORE);
  EXPECT_EQ(archived_work_count(entries), 1);

  // Only its owner may read it: it holds the metadata credential.
  struct stat st {};
  ASSERT_EQ(::stat(archive.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(s.temp_is_empty()) << "the snapshot's folder is removed";

  // Both unzip -t and Python's zipfile must read the archive. The listing must contain no BAD mark
  // and must carry these exact fields for the season image, including the fixed timestamp.
  EXPECT_TRUE(testing::unzip_test(archive).status.success());
  const std::string listing = testing::python_zipfile(archive, testing::kPythonListing);
  EXPECT_EQ(listing.find("BAD"), std::string::npos) << listing;
  EXPECT_NE(listing.find("posters/season/2.jpg|(1980, 1, 1, 0, 0, 0)|0|0|3|45|10|0x81a40000|10\n"), std::string::npos)
      << listing;
}

TEST(BackupArchive, WhatEntersDependsOnTheRequestAndWhatExists) {
  struct Case {
    std::string_view label;
    bool config;
    bool posters;
    bool people;
    bool images;
    std::vector<std::string> entries;
  };
  // Each case sets which of config.json, posters/p.jpg and people/f.jpg exist and whether images
  // are asked for. The expected list is in archive order.
  const Case cases[] = {
      {"images not asked for", true, true, true, false, {"library.db", "config.json"}},
      {"no settings file", false, true, false, true, {"library.db", "posters/p.jpg"}},
      {"no posters folder", true, false, true, true, {"library.db", "config.json", "people/f.jpg"}},
      {"nothing but the catalogue", false, false, false, true, {"library.db"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Backup s;
    if (c.config) s.data.write("config.json", "{}");
    if (c.posters) s.data.write("posters/p.jpg", "p");
    if (c.people) s.data.write("people/f.jpg", "f");
    const auto answer = s.backup(c.images);
    ASSERT_TRUE(answer) << common::error_to_string(answer.error());
    EXPECT_EQ(names(testing::read_with_libzip(*answer)), c.entries);
  }
}

TEST(BackupArchive, ConfigThatIsAFolderIsLeftOut) {
  Backup s;
  // A folder named config.json is skipped without an error, leaving only the catalogue.
  fs::create_directories(s.data / "config.json");
  const auto answer = s.backup(false);
  ASSERT_TRUE(answer);
  EXPECT_EQ(names(testing::read_with_libzip(*answer)), std::vector<std::string>{"library.db"});
}

TEST(BackupArchive, PostersFolderThatIsALinkIsFollowed) {
  Backup s;
  TempDir elsewhere;
  elsewhere.write("a.jpg", "a");
  // Unlike the links inside posters in the first test, a posters folder that is itself a link is
  // walked.
  fs::create_directory_symlink(elsewhere.path(), s.data / "posters");
  const auto answer = s.backup(true);
  ASSERT_TRUE(answer);
  EXPECT_EQ(names(testing::read_with_libzip(*answer)), (std::vector<std::string>{"library.db", "posters/a.jpg"}));
}

TEST(BackupArchive, NamesBeyondAsciiAndBytesThatAreNotUtf8) {
  Backup s;
  s.data.write("posters/海报.jpg", "cn");
  // This name's byte cannot be read as UTF-8. In the archive it carries the three bytes shown in
  // the expected set in its place, while the Chinese name is kept as it is.
  s.data.write(std::string("posters/bad\xFFname.jpg"), "bad");
  const auto answer = s.backup(true);
  ASSERT_TRUE(answer);
  const auto got = names(testing::read_with_libzip(*answer));
  EXPECT_EQ(std::set<std::string>(got.begin(), got.end()),
            (std::set<std::string>{"library.db", "posters/海报.jpg", "posters/bad\xEF\xBF\xBDname.jpg"}));
  const std::string listing = testing::python_zipfile(*answer, testing::kPythonListing);
  // The listing must show these fields for the non-ASCII image and for the catalogue entry.
  EXPECT_NE(listing.find("posters/海报.jpg|(1980, 1, 1, 0, 0, 0)|0|2048|"), std::string::npos) << listing;
  EXPECT_NE(listing.find("library.db|(1980, 1, 1, 0, 0, 0)|8|0|"), std::string::npos) << listing;
}

TEST(BackupArchive, TheNameCounterWithinOneSecond) {
  Backup s;
  const std::string base = "corvana-backup-" + archive_stamp(kSomeSecond);
  std::vector<std::string> answers;
  // Each export keeps its archive, so the second and third exports in the same second move on to
  // -2 and -3.
  for (int i = 0; i < 3; ++i) {
    const auto answer = s.backup(false);
    ASSERT_TRUE(answer) << common::error_to_string(answer.error());
    answers.push_back(*answer);
  }
  EXPECT_EQ(answers, (std::vector<std::string>{(s.dest / (base + ".zip")).string(),
                                               (s.dest / (base + "-2.zip")).string(),
                                               (s.dest / (base + "-3.zip")).string()}));
}

TEST(BackupArchive, WhatCountsAsATakenName) {
  const std::string base = "corvana-backup-20250301-080509";
  struct Case {
    std::string_view label;
    std::vector<std::string> present;  // files, or folders when ending in "/"
    std::string chosen;
  };
  // A folder with the plain name takes it. A taken -2 does not block a free plain name. With .zip,
  // -2 and -4 present, the search stops at the first free number, -3.
  const Case cases[] = {
      {"free", {}, base + ".zip"},
      {"a folder of that name", {base + ".zip/"}, base + "-2.zip"},
      {"the plain name free, -2 taken", {base + "-2.zip"}, base + ".zip"},
      {"a gap after 2", {base + ".zip", base + "-2.zip", base + "-4.zip"}, base + "-3.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dest;
    for (const auto& p : c.present) {
      if (p.ends_with('/')) {
        fs::create_directories(dest / p);
      } else {
        dest.write(p, "x");
      }
    }
    EXPECT_EQ(choose_archive_path(platform::real_file_system(), dest.path().string(), "20250301-080509"),
              dest / c.chosen);
  }
  // A dangling link occupies its name too.
  TempDir dest;
  fs::create_symlink(dest / "nowhere", dest / (base + ".zip"));
  EXPECT_EQ(choose_archive_path(platform::real_file_system(), dest.path().string(), "20250301-080509"),
            dest / (base + "-2.zip"));
  // The answer is the folder, one separator and the name, also when the folder ends in one.
  EXPECT_EQ(choose_archive_path(platform::real_file_system(), dest.path().string() + "/", "20250301-080509"),
            dest / (base + "-2.zip"));
}

TEST(BackupArchive, StampIsLocalTimeToTheSecond) {
  const std::string stamp = archive_stamp(kSomeSecond);
  // The stamp has fifteen characters, as the %Y%m%d-%H%M%S format gives: eight digits, a dash and
  // six digits. localtime_r makes the expected text in the local zone.
  ASSERT_EQ(stamp.size(), 15u);
  std::tm tm{};
  const std::time_t t = kSomeSecond;
  ::localtime_r(&t, &tm);
  char want[32];
  std::strftime(want, sizeof want, "%Y%m%d-%H%M%S", &tm);
  EXPECT_EQ(stamp, want);
}

TEST(BackupArchive, DestinationThatIsNoFolder) {
  Backup s;
  s.dest.write("file", "x");
  // A missing folder, a regular file and an empty string are each refused with the same message
  // naming the destination.
  for (const std::string& dest : {(s.dest / "missing").string(), (s.dest / "file").string(), std::string()}) {
    SCOPED_TRACE(dest);
    const auto answer = write_backup_zip(s.cat.db(), s.data.path(), dest, true, s.env());
    ASSERT_FALSE(answer);
    EXPECT_EQ(common::error_to_string(answer.error()), "备份目标目录不存在或不是目录：" + dest);
    EXPECT_TRUE(s.temp_is_empty());
  }
  // The destination still holds only the file written above, so no archive or part file was left.
  EXPECT_EQ(std::distance(fs::directory_iterator(s.dest.path()), fs::directory_iterator()), 1);
}

TEST(BackupArchive, ArchiveThatCannotBeCreatedLeavesNoSnapshot) {
  // Nothing can be created in /proc, not even by root.
  Backup s;
  // /proc exists and is a folder, so the export fails only when it creates the archive there.
  const auto answer = write_backup_zip(s.cat.db(), s.data.path(), "/proc", false, s.env());
  ASSERT_FALSE(answer);
  const std::string name = "/proc/corvana-backup-" + archive_stamp(kSomeSecond) + ".zip";
  EXPECT_TRUE(common::error_to_string(answer.error()).starts_with("创建备份 zip 失败：" + name + ": "))
      << common::error_to_string(answer.error());
  EXPECT_TRUE(s.temp_is_empty());
}

TEST(BackupArchive, TemporaryFolderThatCannotBeUsed) {
  Backup s;
  BackupEnvironment env = s.env();
  // The snapshot's parent folder is missing, so making the corvana-export- folder fails. The
  // message names the path prefix, and root_cause carries the system's error text.
  env.temp_dir = s.temp / "missing";
  const auto answer = write_backup_zip(s.cat.db(), s.data.path(), s.dest.path().string(), false, env);
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().message().starts_with("创建临时目录失败：" + (s.temp / "missing").string() + "/corvana-export-"))
      << answer.error().message();
  EXPECT_EQ(answer.error().root_cause(), "No such file or directory");
  EXPECT_TRUE(fs::is_empty(s.dest.path())) << "no archive";
}

TEST(BackupArchive, FailuresWhileFillingLeaveNoArchive) {
  struct Case {
    std::string_view label;
    std::function<void(Backup&, testing::FaultyFileSystem&)> arrange;
    std::function<std::string(const Backup&)> message;
  };
  // The first case adds a listing entry for a file that does not exist, so opening it fails. The
  // second makes a sub-folder unlistable, so listing it fails with permission denied.
  const Case cases[] = {
      {"a file removed between listing and opening",
       [](Backup& s, testing::FaultyFileSystem& files) {
         s.data.write("posters/a.jpg", "a");
         files.tamper = [](const fs::path&, platform::DirListing& l) {
           l.entries.push_back(platform::DirEntry{"gone.jpg", platform::EntryKind::Regular, std::nullopt, {}});
         };
       },
       [](const Backup& s) {
         return "打开待压缩文件失败：" + (s.data / "posters/gone.jpg").string() + ": No such file or directory";
       }},
      {"a sub-folder that cannot be listed",
       [](Backup& s, testing::FaultyFileSystem& files) {
         s.data.write("posters/sub/a.jpg", "a");
         files.unlistable.insert(s.data / "posters/sub");
       },
       [](const Backup& s) { return "读取目录失败：" + (s.data / "posters/sub").string() + ": Permission denied"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Backup s;
    testing::FaultyFileSystem files;
    c.arrange(s, files);
    const auto answer = s.backup(true, &files);
    ASSERT_FALSE(answer);
    EXPECT_EQ(common::error_to_string(answer.error()), c.message(s));
    EXPECT_TRUE(s.temp_is_empty());
    EXPECT_TRUE(fs::is_empty(s.dest.path())) << "neither the archive nor its part file stays";
  }
}

TEST(BackupArchive, NeverArchivesItself) {
  // The archive is written into the very folder the walk reads.
  Backup s;
  s.data.write("posters/a.jpg", "a");
  // dest is the posters folder itself, so the walk lists the folder the archive is being written
  // into. The answer must still hold just the catalogue and a.jpg.
  const auto answer = write_backup_zip(s.cat.db(), s.data.path(), (s.data / "posters").string(), true, s.env());
  ASSERT_TRUE(answer) << common::error_to_string(answer.error());
  EXPECT_EQ(names(testing::read_with_libzip(*answer)), (std::vector<std::string>{"library.db", "posters/a.jpg"}));
}

TEST(BackupArchive, CatalogueWritesGoOnWhileImagesAreArchived) {
  Backup s;
  s.cat.add_work({.title = "Before"});
  s.data.write("posters/a.jpg", "a");
  testing::FaultyFileSystem files;
  std::future_status writer = std::future_status::timeout;
  // The hook runs when the posters folder is listed. writer stays at timeout if the hook never
  // runs, which fails the check below.
  files.tamper = [&](const fs::path& dir, platform::DirListing&) {
    if (dir != s.data / "posters") return;
    // Another thread writes to the catalogue while the backup stands in the image walk; the
    // backup must not hold the catalogue's lock here.
    auto done = std::async(std::launch::async, [&] {
      return s.cat.db().with_tx([](db::Transaction& tx) -> common::Status {
        CORVANA_TRY(tx->execute("INSERT INTO media_items (media_type, title, normalized_name, created_at, updated_at) "
                                "VALUES ('movie', 'During', 'During', 'x', 'x')"));
        return {};
      });
    });
    writer = done.wait_for(std::chrono::seconds(30));
    if (writer == std::future_status::ready) {
      EXPECT_TRUE(done.get());
    }
  };
  const auto answer = s.backup(true, &files);
  ASSERT_TRUE(answer) << common::error_to_string(answer.error());
  // The writer finished while the export was still inside its image walk, so the export held no
  // catalogue lock at that point.
  EXPECT_EQ(writer, std::future_status::ready);
  // The write landed in the live catalogue, which now has two works, while the archive holds the
  // one work from before.
  EXPECT_EQ(s.cat.count("media_items"), 2);
  EXPECT_EQ(archived_work_count(testing::read_with_libzip(*answer)), 1) << "the snapshot came before the write";
}

// The files of `dir` by name.
std::set<std::string> entries_of(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// The real file system, with hooks around each stat.
class HookedFileSystem final : public platform::FileSystem {
 public:
  // Both hooks do nothing by default. list_dir below passes straight through to the real file
  // system.
  std::function<void(const fs::path&)> before_stat = [](const fs::path&) {};
  std::function<void(const fs::path&)> after_stat = [](const fs::path&) {};

  platform::SysResult<platform::FileStat> stat(const fs::path& path, bool follow) const override {
    before_stat(path);
    auto answer = platform::real_file_system().stat(path, follow);
    after_stat(path);
    return answer;
  }
  platform::SysResult<platform::DirListing> list_dir(const fs::path& path, bool follow_link,
                                                     const platform::StatRequest& request) const override {
    return platform::real_file_system().list_dir(path, follow_link, request);
  }
};

TEST(BackupArchive, ThreeExportsAtOnceInOneSecondGetThreeNames) {
  Backup s;
  s.cat.add_work({.title = "Heat"});
  const std::string base = "corvana-backup-" + archive_stamp(kSomeSecond);
  // All three find the plain name free before any of them goes on; only one can have it.
  std::mutex mutex;
  std::condition_variable met;
  int arrived = 0;
  HookedFileSystem files;
  files.before_stat = [&](const fs::path& path) {
    if (path != s.dest / (base + ".zip")) return;
    std::unique_lock lock(mutex);
    if (arrived == 3) return;
    ++arrived;
    met.notify_all();
    met.wait_for(lock, std::chrono::seconds(30), [&] { return arrived == 3; });
  };
  std::vector<std::future<common::Result<std::string>>> exports;
  for (int i = 0; i < 3; ++i) {
    // The lambdas share s and files by reference, and the three futures are waited on before s
    // goes out of scope.
    exports.push_back(std::async(std::launch::async, [&] { return s.backup(false, &files); }));
  }
  std::set<std::string> answers;
  for (auto& e : exports) {
    ASSERT_EQ(e.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto answer = e.get();
    ASSERT_TRUE(answer) << common::error_to_string(answer.error());
    answers.insert(*answer);
    // Each archive holds the full catalogue with its one work.
    EXPECT_EQ(names(testing::read_with_libzip(*answer)), std::vector<std::string>{"library.db"});
    EXPECT_EQ(archived_work_count(testing::read_with_libzip(*answer)), 1);
  }
  EXPECT_EQ(answers, (std::set<std::string>{(s.dest / (base + ".zip")).string(),
                                            (s.dest / (base + "-2.zip")).string(),
                                            (s.dest / (base + "-3.zip")).string()}));
  // Only the three archives stay; no .part file survives.
  EXPECT_EQ(entries_of(s.dest.path()),
            (std::set<std::string>{base + ".zip", base + "-2.zip", base + "-3.zip"}));
  EXPECT_TRUE(s.temp_is_empty());
}

TEST(BackupArchive, ANameAnotherExportFinishedSinceItWasChosenIsTaken) {
  Backup s;
  const fs::path plain = s.dest / ("corvana-backup-" + archive_stamp(kSomeSecond) + ".zip");
  HookedFileSystem files;
  files.after_stat = [&](const fs::path& path) {
    // Right after the export has stat-ed the plain name and found it free, another archive appears
    // there. The export must end at -2 and leave that file intact.
    if (path == plain && !fs::exists(plain)) s.dest.write(plain.filename(), "another export's archive");
  };
  const auto answer = s.backup(false, &files);
  ASSERT_TRUE(answer) << common::error_to_string(answer.error());
  EXPECT_EQ(*answer, (s.dest / ("corvana-backup-" + archive_stamp(kSomeSecond) + "-2.zip")).string());
  EXPECT_EQ(testing::read_file(plain), "another export's archive");
  EXPECT_EQ(entries_of(s.dest.path()).size(), 2u) << "no part file stays";
}

TEST(BackupArchive, ANameAnotherExportIsWritingIsTaken) {
  Backup s;
  const std::string base = "corvana-backup-" + archive_stamp(kSomeSecond);
  // A .part file for the plain name marks that name as being written by another export. This
  // export takes -2 and leaves the part file alone.
  s.dest.write(base + ".zip.part", "another export's archive, half written");
  const auto answer = s.backup(false);
  ASSERT_TRUE(answer) << common::error_to_string(answer.error());
  EXPECT_EQ(*answer, (s.dest / (base + "-2.zip")).string());
  EXPECT_EQ(testing::read_file(s.dest / (base + ".zip.part")), "another export's archive, half written");
}

// Answers every archive name as taken, as a destination does whose path the system cuts short.
class EveryNameTaken final : public platform::FileSystem {
 public:
  // Any stat of a name starting with corvana-backup- succeeds with an empty FileStat, so every
  // candidate looks occupied. Other paths go to the real file system.
  platform::SysResult<platform::FileStat> stat(const fs::path& path, bool follow) const override {
    if (path.filename().string().starts_with("corvana-backup-")) return platform::FileStat{};
    return platform::real_file_system().stat(path, follow);
  }
  platform::SysResult<platform::DirListing> list_dir(const fs::path& path, bool follow_link,
                                                     const platform::StatRequest& request) const override {
    return platform::real_file_system().list_dir(path, follow_link, request);
  }
};

TEST(BackupArchive, TheSearchForAFreeNameEnds) {
  const std::string first = "corvana-backup-" + archive_stamp(kSomeSecond) + ".zip";
  {
    Backup s;
    const EveryNameTaken files;
    const auto answer = s.backup(false, &files);
    ASSERT_FALSE(answer);
    // The search gives up with a message naming the first candidate, and neither dest nor temp
    // keeps anything.
    EXPECT_EQ(common::error_to_string(answer.error()),
              "找不到可用的备份文件名（编号已用到 1000）：" + (s.dest / first).string());
    EXPECT_TRUE(fs::is_empty(s.dest.path()));
    EXPECT_TRUE(s.temp_is_empty());
  }
  {
    // A NUL in the destination: the system reads the existing folder before it, where every name
    // below "{dest}\0x" seems taken.
    Backup s;
    // The two-character length keeps the NUL inside the string, where a plain literal would end.
    const std::string dest = s.dest.path().string() + std::string("\0x", 2);
    const auto answer = write_backup_zip(s.cat.db(), s.data.path(), dest, false, s.env());
    ASSERT_FALSE(answer);
    EXPECT_TRUE(common::error_to_string(answer.error()).starts_with("找不到可用的备份文件名（编号已用到 1000）："));
    EXPECT_TRUE(fs::is_empty(s.dest.path()));
  }
}

TEST(BackupArchive, RelativeDestinationIsRefused) {
  // "." is an existing folder: the program's current one, which nobody chose.
  Backup s;
  // Taken before the export, to show the export wrote nothing into the current folder.
  const auto before = entries_of(fs::current_path());
  const auto answer = write_backup_zip(s.cat.db(), s.data.path(), ".", false, s.env());
  ASSERT_FALSE(answer);
  EXPECT_EQ(common::error_to_string(answer.error()), "路径必须为绝对路径，收到相对路径：.");
  EXPECT_EQ(entries_of(fs::current_path()), before);
  EXPECT_TRUE(s.temp_is_empty());
}

TEST(BackupArchive, TheFinalNameOnlyEverHoldsACompleteArchive) {
  Backup s;
  s.data.write("posters/a.jpg", "a");
  const std::string name = "corvana-backup-" + archive_stamp(kSomeSecond) + ".zip";
  testing::FaultyFileSystem files;
  std::set<std::string> midway;
  mode_t part_mode = 0;
  // When the posters folder is listed, the archive is still being written. dest must then hold
  // only the .part file, already with mode 0600, and at the end only the final name.
  files.tamper = [&](const fs::path& dir, platform::DirListing&) {
    if (dir != s.data / "posters") return;
    // A kill now would leave this behind.
    midway = entries_of(s.dest.path());
    struct stat st {};
    if (::stat((s.dest / (name + ".part")).c_str(), &st) == 0) part_mode = st.st_mode & 0777;
  };
  const auto answer = s.backup(true, &files);
  ASSERT_TRUE(answer) << common::error_to_string(answer.error());
  EXPECT_EQ(midway, std::set<std::string>{name + ".part"});
  EXPECT_EQ(part_mode, 0600u);
  EXPECT_EQ(entries_of(s.dest.path()), std::set<std::string>{name});
}

TEST(BackupArchive, AnArchiveThatTookTheNameMeanwhileIsNotOverwritten) {
  Backup s;
  s.data.write("posters/a.jpg", "a");
  const fs::path archive = s.dest / ("corvana-backup-" + archive_stamp(kSomeSecond) + ".zip");
  testing::FaultyFileSystem files;
  files.tamper = [&](const fs::path& dir, platform::DirListing&) {
    // The plain name is taken while the export walks posters. Saving under the final name must
    // then fail with File exists, keeping the other archive and removing the part file.
    if (dir == s.data / "posters") s.dest.write(archive.filename(), "someone else's archive");
  };
  const auto answer = s.backup(true, &files);
  ASSERT_FALSE(answer);
  EXPECT_EQ(common::error_to_string(answer.error()),
            "完成备份 zip 归档失败: 无法以最终文件名保存：" + archive.string() + ": File exists");
  EXPECT_EQ(testing::read_file(archive), "someone else's archive");
  EXPECT_EQ(entries_of(s.dest.path()), std::set<std::string>{archive.filename().string()})
      << "no part file stays";
  EXPECT_TRUE(s.temp_is_empty());
}

TEST(BackupArchive, SnapshotFoldersOfKilledExportsAreRemovedOthersKept) {
  Backup s;
  const std::string leftover = "corvana-export-0b6f2a8e-1c4d-4f7a-9e2b-5d8c3a1f6e90";
  const std::string running = "corvana-export-1b6f2a8e-1c4d-4f7a-9e2b-5d8c3a1f6e91";
  const std::string foreign = "corvana-export-2b6f2a8e-1c4d-4f7a-9e2b-5d8c3a1f6e92";
  const std::string linked = "corvana-export-3b6f2a8e-1c4d-4f7a-9e2b-5d8c3a1f6e93";
  const std::string other_name = "corvana-export-not-a-uuid";
  const std::string a_file = "corvana-export-4b6f2a8e-1c4d-4f7a-9e2b-5d8c3a1f6e94";
  // Next to the leftover come five other corvana-export- entries: a locked one, one owned by
  // another user, a link to a folder, one whose name breaks the others' id pattern, and a plain
  // file. Only the leftover is removed.
  s.temp.write(leftover + "/" + leftover + ".db", "a snapshot a killed export left");
  s.temp.write(running + "/" + running + ".db", "a running export's snapshot");
  s.temp.write(foreign + "/x.db", "another user's");
  // Hands the folder to a different owner. The assertion fails if the test lacks the privilege to
  // change ownership.
  ASSERT_EQ(::chown((s.temp / foreign).c_str(), 65534, 65534), 0);
  TempDir target;
  target.write("keep.txt", "kept");
  fs::create_directory_symlink(target.path(), s.temp / linked);
  fs::create_directories(s.temp / other_name);
  s.temp.write(a_file, "a file, not a folder");
  // A running export holds its folder's lock, as one in another process would.
  platform::UniqueFd lock(::open((s.temp / running).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The exclusive lock is held until lock closes at the end of the test, so it lasts through the
  // export.
  ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0);

  const auto answer = s.backup(false);
  ASSERT_TRUE(answer) << common::error_to_string(answer.error());
  EXPECT_EQ(entries_of(s.temp.path()),
            (std::set<std::string>{running, foreign, linked, other_name, a_file}));
  EXPECT_EQ(testing::read_file(s.temp / running / (running + ".db")), "a running export's snapshot");
  // The link's target keeps its file, so the clean-up did not follow the link.
  EXPECT_EQ(testing::read_file(target / "keep.txt"), "kept");
}

TEST(BackupArchive, AnExportLeavesTheSnapshotFolderOfOneRunningBesideIt) {
  Backup s;
  s.data.write("posters/a.jpg", "a");
  testing::FaultyFileSystem files;
  std::set<std::string> before;
  std::set<std::string> after;
  // The inner export runs on the real file system, so it does not reach this hook again.
  files.tamper = [&](const fs::path& dir, platform::DirListing&) {
    if (dir != s.data / "posters") return;
    // The first export stands in its image walk, its snapshot folder in place; a second runs.
    before = entries_of(s.temp.path());
    EXPECT_TRUE(s.backup(false));
    after = entries_of(s.temp.path());
  };
  const auto answer = s.backup(true, &files);
  ASSERT_TRUE(answer) << common::error_to_string(answer.error());
  // before holds the outer export's own snapshot folder. The inner export neither removes it nor
  // leaves a folder of its own, and both are gone at the end.
  EXPECT_EQ(before.size(), 1u);
  EXPECT_EQ(after, before);
  EXPECT_TRUE(s.temp_is_empty());
}

}  // namespace
}  // namespace corvana::backup
