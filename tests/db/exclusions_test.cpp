/*
 * Tests scan exclusions. with_tx_exclude_path records a folder or file exclusion for a root,
 * purges the matching video_files, and drops works left with no files. with_tx_include_path
 * removes a single exclusion, and with_conn_exclusions_for_scan lists a root's exclusions.
 * ExclusionSet answers, from a loaded list, whether a walked path is excluded. The purge cases
 * probe SQL wildcard characters, case, sibling prefixes, non-ASCII names and other roots.
 */
#include "db/exclusions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "db/rows.hpp"
#include "db/support/fixture.hpp"

namespace corvana::db {
namespace {

using common::error_to_string;
using corvana::testing::Catalogue;
using corvana::testing::kOldTime;
using corvana::testing::must;

// Reads the stored paths of one root in relative_path order, so tests can compare against a sorted
// expectation whatever the insertion order was.
std::vector<std::string> remaining_paths(Catalogue& cat, std::int64_t root) {
  return must(cat.db().with_conn([&](Connection& c) -> Result<std::vector<std::string>> {
    CORVANA_TRY_ASSIGN(auto stmt, c.prepare("SELECT relative_path FROM video_files "
                                            "WHERE library_root_id = ?1 ORDER BY relative_path"));
    CORVANA_TRY(stmt.bind(1, root));
    return read_all(stmt, [](const Statement& row) { return row.get<std::string>(0); });
  }));
}

struct FolderPurgeCase {
  std::string excluded;             // the folder excluded
  std::vector<std::string> purged;  // stored paths the exclusion covers
  std::vector<std::string> kept;    // stored paths it must leave
};

// A folder exclusion purges the folder's own path and everything under "folder\". Paths that
// merely share a prefix, differ in case, or would match if "_" or "%" acted as LIKE wildcards must
// be kept. For example, "A_B" must not take "A1B\x.mkv", and "100%" must not take "1000\y.mkv".
TEST(ExcludePath, FolderPurgeCoversExactlyItsOwnSubtree) {
  const std::vector<FolderPurgeCase> cases = {
      {"A_B", {"A_B", "A_B\\x.mkv"}, {"A1B\\x.mkv", "A_Bx\\y.mkv", "A_B.mkv"}},
      {"100%", {"100%\\y.mkv"}, {"100x\\y.mkv", "1000\\y.mkv", "100%x\\y.mkv"}},
      {"Movies\\Old",
       {"Movies\\Old", "Movies\\Old\\a.mkv", "Movies\\Old\\sub\\d.mkv"},
       {"Movies\\Older\\b.mkv", "movies\\old\\c.mkv", "Movies\\OLD\\c.mkv", "Movies\\Old]x.mkv",
        "Movies\\Old.mkv", "Movies\\Ol"}},
      {"电影\\旧", {"电影\\旧\\a.mkv"}, {"电影\\旧版\\a.mkv"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.excluded);
    Catalogue cat;
    const auto root = cat.add_root("r");
    const auto other_root = cat.add_root("o");
    std::vector<std::int64_t> purged_works;
    for (const auto& path : c.purged) {
      // Each purged file gets its own work, so the media_items count shows that works left without
      // files were deleted.
      purged_works.push_back(cat.add_work({.title = path}));
      cat.add_file({.root = root, .work = purged_works.back(), .path = path});
    }
    for (const auto& path : c.kept) {
      cat.add_file({.root = root, .work = cat.add_work({.title = path}), .path = path});
    }
    // The same path under another root is another file.
    cat.add_file(
        {.root = other_root, .work = cat.add_work({.title = "other"}), .path = c.purged.back()});

    // true marks the exclusion as a folder. The return value is the number of file rows deleted.
    const auto deleted = must(with_tx_exclude_path(cat.db(), root, c.excluded, true));

    EXPECT_EQ(deleted, static_cast<std::int64_t>(c.purged.size()));
    auto expected_kept = c.kept;
    std::sort(expected_kept.begin(), expected_kept.end());
    EXPECT_EQ(remaining_paths(cat, root), expected_kept);
    EXPECT_EQ(remaining_paths(cat, other_root), std::vector<std::string>{c.purged.back()});
    // The expected count is the kept works plus the single work under the other root.
    EXPECT_EQ(cat.count("media_items"),
              static_cast<std::int64_t>(c.kept.size()) + 1);  // the purged files' works went
  }
}

// A file exclusion matches only the exact path, so "S\e2.mkv.bak" survives. The series then has no
// files left, so it goes together with its season, episode and credit, while the person stays.
TEST(ExcludePath, FileExclusionTakesTheFileAndAWorkLeftWithoutFiles) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  const auto series = cat.add_work({.media_type = "tv", .title = "S"});
  const auto episode = cat.add_episode(series, 1, 2);
  cat.add_file({.root = root, .work = series, .path = "S\\e2.mkv", .episode = episode});
  const auto person = cat.add_person(5, "P");
  cat.add_credit(series, person, "cast", "Role", 0);
  const auto kept = cat.add_work({.title = "K"});
  cat.add_file({.root = root, .work = kept, .path = "S\\e2.mkv.bak"});

  EXPECT_EQ(must(with_tx_exclude_path(cat.db(), root, "S\\e2.mkv", false)), 1);
  EXPECT_EQ(remaining_paths(cat, root), std::vector<std::string>{"S\\e2.mkv.bak"});
  EXPECT_EQ(cat.one<std::int64_t>("SELECT id FROM media_items"), kept);
  EXPECT_EQ(cat.count("seasons"), 0);
  EXPECT_EQ(cat.count("episodes"), 0);
  EXPECT_EQ(cat.count("media_credits"), 0);
  EXPECT_EQ(cat.count("people"), 1);
}

// A repeated exclusion of the same path answers 0 and leaves the first row untouched. is_dir stays
// 1 even though the second call passed false, and created_at stays the back-dated kOldTime.
TEST(ExcludePath, RepeatedExclusionKeepsTheFirstRowAndAnswersZero) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  cat.add_file({.root = root, .work = cat.add_work({}), .path = "Movies\\a.mkv"});

  EXPECT_EQ(must(with_tx_exclude_path(cat.db(), root, "Movies", true)), 1);
  cat.exec("UPDATE scan_exclusions SET created_at = ?1", kOldTime);
  EXPECT_EQ(must(with_tx_exclude_path(cat.db(), root, "Movies", false)), 0);

  // The dump row reads id|root|path|is_dir|created_at.
  EXPECT_EQ(cat.dump("scan_exclusions"),
            "1|" + std::to_string(root) + "|Movies|1|" + std::string(kOldTime) + "\n");
}

// A path that is empty or only whitespace, including U+3000 and U+00A0, counts as the whole root
// and is refused before anything is written.
TEST(ExcludePath, RefusesTheWholeRoot) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  for (const char* blank : {"", " ", "\t\n", "\u3000", " \u3000\u00a0"}) {
    auto r = with_tx_exclude_path(cat.db(), root, blank, true);
    ASSERT_FALSE(r);
    EXPECT_EQ(error_to_string(r.error()), "不能排除整个库根（relative_path 为空）");
  }
  EXPECT_EQ(cat.count("scan_exclusions"), 0);
}

// Trimming is only used to detect blank paths; the stored path keeps its spaces.
TEST(ExcludePath, StoresThePathUntrimmed) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  must(with_tx_exclude_path(cat.db(), root, " Old ", true));
  EXPECT_EQ(cat.one<std::string>("SELECT relative_path FROM scan_exclusions"), " Old ");
}

// No root check happens before the insert, so an unknown root surfaces as the SQLite foreign-key
// error behind the step label.
TEST(ExcludePath, UnknownRootFailsOnTheForeignKey) {
  Catalogue cat;
  auto r = with_tx_exclude_path(cat.db(), 42, "x", false);
  ASSERT_FALSE(r);
  EXPECT_EQ(error_to_string(r.error()), "插入排除项失败: FOREIGN KEY constraint failed");
}

// Including a path deletes only that exclusion, and including a path that was never excluded still
// succeeds.
TEST(IncludePath, DeletesOnlyThatExclusion) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  cat.add_file({.root = root, .work = cat.add_work({}), .path = "a\\1.mkv"});
  must(with_tx_exclude_path(cat.db(), root, "a", true));
  must(with_tx_exclude_path(cat.db(), root, "b", true));

  must(with_tx_include_path(cat.db(), root, "a"));
  must(with_tx_include_path(cat.db(), root, "never excluded"));

  EXPECT_EQ(must(with_conn_exclusions_for_scan(cat.db(), root)),
            (std::vector<ScanExclusion>{{"b", true}}));
  EXPECT_EQ(cat.count("video_files"), 0);  // purged files come back only through a rescan
}

// Rows are inserted directly, with one is_dir of 2 and one row for another root. The list is in
// byte order: "B" (0x42) before "a\x" (0x61) before "b" before "é", whose UTF-8 lead byte is above
// ASCII. Any non-zero is_dir reads back as a directory.
TEST(ListExclusions, ByteOrderNonZeroIsDirAndJsonKeys) {
  Catalogue cat;
  const auto root = cat.add_root("r");
  const auto other = cat.add_root("o");
  cat.exec(
      "INSERT INTO scan_exclusions (library_root_id, relative_path, is_dir, created_at) "
      "VALUES (?1, 'b', 0, ?3), (?1, 'B', 2, ?3), (?1, 'é', 0, ?3), (?1, 'a\\x', 1, ?3), "
      "(?2, 'z', 1, ?3)",
      root, other, kOldTime);

  const auto list = must(with_conn_exclusions_for_scan(cat.db(), root));
  EXPECT_EQ(list,
            (std::vector<ScanExclusion>{{"B", true}, {"a\\x", true}, {"b", false}, {"é", false}}));
  EXPECT_EQ(common::to_json_text(list[1]), R"({"relativePath":"a\\x","isDir":true})");
  // An unknown root gives an empty list rather than an error.
  EXPECT_TRUE(must(with_conn_exclusions_for_scan(cat.db(), 99)).empty());
}

// Matching is case-sensitive and exact. A folder entry matches itself and anything below
// "folder\", and a file entry matches only itself.
TEST(ExclusionSet, AnswersLikeTheStoredExclusions) {
  const std::vector<ScanExclusion> stored = {
      {"Movies\\Old", true}, {"Shows\\a.mkv", false}, {"Deep\\x\\", true}, {"电影", true}};
  const ExclusionSet set(stored);
  const struct {
    const char* path;
    bool excluded;
  } cases[] = {
      {"Movies\\Old", true},
      {"Movies\\Old\\a.mkv", true},
      {"Movies\\Old\\sub\\b.mkv", true},
      {"Movies\\Older\\a.mkv", false},
      {"movies\\old\\a.mkv", false},
      {"Movies", false},
      {" Movies\\Old", false},
      {"Shows\\a.mkv", true},
      {"Shows\\a.mkv\\inner", false},  // nothing lies below a file exclusion
      {"Shows\\a.mk", false},
      {"Deep\\x", false},  // a stored trailing "\" matches no walked path
      {"Deep\\x\\y.mkv", false},
      {"电影\\a.mkv", true},
      {"电影版\\a.mkv", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(set.is_excluded(c.path), c.excluded) << c.path;
  }
  // A default-constructed set excludes nothing, the empty path included.
  EXPECT_FALSE(ExclusionSet().is_excluded("anything"));
  EXPECT_FALSE(ExclusionSet().is_excluded(""));
}

}  // namespace
}  // namespace corvana::db
