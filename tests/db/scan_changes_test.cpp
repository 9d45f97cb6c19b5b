/*
 * Checks the listing and counting of video-file changes since a time stamp, by kind, optionally
 * only for unmatched works. It also covers paging, the JSON form of a record and the parsing of
 * kind names. The fixture builds one catalogue whose files' created_at and updated_at sit just
 * before, at or just after kSince. Tests compare the returned paths, joined in order, against
 * expected strings.
 */
#include <gtest/gtest.h>

#include "db/media_query.hpp"
#include "db/support/fixture.hpp"

namespace corvana::db {
namespace {

using corvana::testing::Catalogue;
using corvana::testing::must;

// Three instants one second apart around kSince. Their ISO text sorts in time order when compared
// as strings.
constexpr const char* kBefore = "2024-05-31T23:59:59Z";
constexpr const char* kSince = "2024-06-01T00:00:00Z";
constexpr const char* kAfter = "2024-06-01T00:00:01Z";

// A catalogue with one file of every situation, named after what it should count as.
class ScanChanges : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = cat_.add_root("r");
    // apple is unmatched, and Banana is matched through tmdb_id 3, so only_unmatched drops
    // Banana's files.
    apple_ = cat_.add_work({.title = "apple", .year = 2001});
    banana_ = cat_.add_work({.title = "Banana", .tmdb_id = 3});
    // created_at decides "added"; updated_at decides the other kinds.
    file(banana_, "old", "active", kBefore, kBefore);
    file(banana_, "added-at-since", "active", kSince, kSince);
    file(apple_, "added-b", "active", kAfter, kAfter);
    file(apple_, "added-a", "active", kAfter, kAfter);
    file(apple_, "updated", "active", kBefore, kSince);
    file(banana_, "missing", "missing", kBefore, kAfter);
    file(banana_, "missing-long-ago", "missing", kBefore, kBefore);
    file(apple_, "new-then-missing", "missing", kAfter, kAfter);
    file(apple_, "replaced", "replaced", kBefore, kSince);
  }

  // add_file stamps both times with kOldTime, so each file's times are overwritten right after the
  // insert.
  void file(std::int64_t work, const char* path, const char* status, const char* created,
            const char* updated) {
    const auto id = cat_.add_file({.root = root_, .work = work, .path = path, .status = status});
    cat_.exec("UPDATE video_files SET created_at = ?2, updated_at = ?3 WHERE id = ?1", id, created,
              updated);
  }

  // A limit of -1 returns every row from the offset on, as the paging test shows.
  std::string paths(std::string_view since, ScanChangeKind kind, bool only_unmatched,
                    std::int64_t limit = -1, std::int64_t offset = 0) {
    std::string out;
    for (const auto& c :
         must(with_conn_scan_changes(cat_.db(), since, kind, only_unmatched, limit, offset))) {
      if (!out.empty()) out += ',';
      out += c.relative_path;
    }
    return out;
  }

  std::int64_t count(std::string_view since, ScanChangeKind kind, bool only_unmatched) {
    return must(with_conn_scan_change_count(cat_.db(), since, kind, only_unmatched));
  }

  Catalogue cat_;
  std::int64_t root_ = 0;
  std::int64_t apple_ = 0;
  std::int64_t banana_ = 0;
};

// Trace for kAdded at kSince: active files created at or after kSince are added-a and added-b
// (apple, in path order), then added-at-since (Banana). That last file was created exactly at
// kSince, so the bound is inclusive. apple sorts before Banana although "B" is below "a" in ASCII,
// so titles compare without case. With an empty start every file counts as added and kUpdated is
// empty: a file added in the window is not also listed as updated.
TEST_F(ScanChanges, EachKindSinceTheStartInclusiveByTitleThenPath) {
  const struct {
    ScanChangeKind kind;
    bool only_unmatched;
    const char* since;
    const char* expected;
  } cases[] = {
      {ScanChangeKind::kAdded, false, kSince, "added-a,added-b,added-at-since"},
      {ScanChangeKind::kUpdated, false, kSince, "updated"},
      {ScanChangeKind::kMissing, false, kSince, "new-then-missing,missing"},
      {ScanChangeKind::kReplaced, false, kSince, "replaced"},
      {ScanChangeKind::kAdded, true, kSince, "added-a,added-b"},
      {ScanChangeKind::kMissing, true, kSince, "new-then-missing"},
      // An empty start is below every time stamp.
      {ScanChangeKind::kAdded, false, "", "added-a,added-b,updated,added-at-since,old"},
      {ScanChangeKind::kUpdated, false, "", ""},
      {ScanChangeKind::kMissing, false, "", "new-then-missing,missing,missing-long-ago"},
      {ScanChangeKind::kReplaced, false, "", "replaced"},
  };
  for (const auto& c : cases) {
    const std::string got = paths(c.since, c.kind, c.only_unmatched);
    EXPECT_EQ(got, c.expected) << static_cast<int>(c.kind) << " " << c.only_unmatched << " '"
                               << c.since << "'";
    // n comma-separated paths hold n − 1 commas, so the count query must equal commas + 1, or 0
    // for an empty list.
    const auto expected_count = got.empty() ? 0 : std::count(got.begin(), got.end(), ',') + 1;
    EXPECT_EQ(count(c.since, c.kind, c.only_unmatched), expected_count);
  }
}

TEST_F(ScanChanges, PagesAddUpToTheCount) {
  // The five added rows for an empty start, in pages of two: offsets 0, 2 and 4 give 2 + 2 + 1
  // rows, and an offset past the end gives an empty page.
  EXPECT_EQ(paths("", ScanChangeKind::kAdded, false, 2, 0), "added-a,added-b");
  EXPECT_EQ(paths("", ScanChangeKind::kAdded, false, 2, 2), "updated,added-at-since");
  EXPECT_EQ(paths("", ScanChangeKind::kAdded, false, 2, 4), "old");
  EXPECT_EQ(paths("", ScanChangeKind::kAdded, false, -1, 3), "added-at-since,old");
  EXPECT_EQ(paths("", ScanChangeKind::kAdded, false, 100, 50), "");
}

TEST_F(ScanChanges, RecordCarriesTheWork) {
  const auto rows = must(with_conn_scan_changes(cat_.db(), kSince, ScanChangeKind::kUpdated,
                                                false, 100, 0));
  ASSERT_EQ(rows.size(), 1u);
  // fileName is null because add_file leaves file_name unset, and matched is false because apple
  // has no tmdb_id.
  EXPECT_EQ(common::to_json_text(rows[0]),
            R"({"videoFileId":)" + std::to_string(rows[0].video_file_id) +
                R"(,"mediaItemId":)" + std::to_string(apple_) +
                R"(,"relativePath":"updated","fileName":null,"title":"apple",)"
                R"("year":2001,"matched":false})");
  const auto matched = must(with_conn_scan_changes(cat_.db(), kSince, ScanChangeKind::kReplaced,
                                                   false, 100, 0));
  // The result taken before this update still says unmatched, while a fresh query says matched, so
  // matched is computed when queried.
  cat_.exec("UPDATE media_items SET tmdb_id = 8 WHERE id = ?1", apple_);
  EXPECT_TRUE(must(with_conn_scan_changes(cat_.db(), kSince, ScanChangeKind::kReplaced, false,
                                          100, 0))[0]
                  .matched);
  EXPECT_FALSE(matched[0].matched);
}

TEST(ScanChangeKindText, TheFourTextsOnly) {
  EXPECT_EQ(scan_change_kind_from_text("added"), ScanChangeKind::kAdded);
  EXPECT_EQ(scan_change_kind_from_text("updated"), ScanChangeKind::kUpdated);
  EXPECT_EQ(scan_change_kind_from_text("missing"), ScanChangeKind::kMissing);
  EXPECT_EQ(scan_change_kind_from_text("replaced"), ScanChangeKind::kReplaced);
  // Parsing is case-sensitive.
  EXPECT_EQ(scan_change_kind_from_text("Added"), std::nullopt);
  // The filter is an SQL fragment over the aliases vf and mi, with a named :since parameter.
  EXPECT_EQ(scan_change_filter(ScanChangeKind::kMissing, true),
            "vf.status = 'missing' AND vf.updated_at >= :since AND mi.tmdb_id IS NULL");
}

}  // namespace
}  // namespace corvana::db
