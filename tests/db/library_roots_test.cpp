/*
 * Tests library roots in db/library_roots: adding, listing, looking up by id or UUID, relocating,
 * touching and removing them. Removal is checked for what it cascades to: the root's files, works
 * left without files along with their seasons, episodes and credits, and the root's exclusions.
 * Every write goes through a with_tx_ helper, and failure cases compare dump_all to show nothing
 * partial survives.
 */
#include "db/library_roots.hpp"

#include <gtest/gtest.h>

#include "db/support/fixture.hpp"

namespace corvana::db {
namespace {

using common::error_to_string;
using corvana::testing::Catalogue;
using corvana::testing::kOldTime;
using corvana::testing::must;


// Roots list in id order. Absent labels and serials come back as null, and lastSeenAt stays null
// until a relocation or touch sets it.
TEST(LibraryRoots, AddedRootsListInIdOrderWithNullsForWhatIsNotKnown) {
  Catalogue cat;
  EXPECT_TRUE(must(with_conn_list_roots(cat.db())).empty());

  const auto first = must(with_tx_add_library_root(cat.db(), {.root_uuid = "u-1",
                                                              .label = std::nullopt,
                                                              .current_path = "/media/a",
                                                              .volume_serial = std::nullopt}));
  const auto second = must(with_tx_add_library_root(cat.db(), {.root_uuid = "u-2",
                                                               .label = "电影",
                                                               .current_path = "/media/b",
                                                               .volume_serial = "1A2B-3C4D"}));

  const auto roots = must(with_conn_list_roots(cat.db()));
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(common::to_json_text(roots[0]),
            "{\"id\":" + std::to_string(first) +
                ",\"rootUuid\":\"u-1\",\"label\":null,\"currentPath\":\"/media/a\","
                "\"volumeSerial\":null,\"lastSeenAt\":null}");
  EXPECT_EQ(roots[1].id, second);
  EXPECT_EQ(roots[1].label, "电影");
  EXPECT_EQ(roots[1].volume_serial, "1A2B-3C4D");
}

// The UNIQUE constraint on root_uuid rejects the second insert. The error is the step label
// followed by SQLite's message, and the table keeps one row.
TEST(LibraryRoots, SecondRootWithTheSameUuidIsRefused) {
  Catalogue cat;
  const NewLibraryRoot root{
      .root_uuid = "u-1", .label = {}, .current_path = "/a", .volume_serial = {}};
  must(with_tx_add_library_root(cat.db(), root));
  auto again = with_tx_add_library_root(cat.db(), root);
  ASSERT_FALSE(again);
  EXPECT_EQ(error_to_string(again.error()),
            "插入 library_roots 失败: UNIQUE constraint failed: library_roots.root_uuid");
  EXPECT_EQ(cat.count("library_roots"), 1);
}

// Both lookups return nullopt for an unknown key rather than an error.
TEST(LibraryRoots, FindsByIdOrUuidAndAnswersNoneForAnUnknownOne) {
  Catalogue cat;
  const auto id = cat.add_root("u-1", "/media/a");

  const auto by_id = must(with_conn_root_by_id(cat.db(), id));
  ASSERT_TRUE(by_id);
  EXPECT_EQ(by_id->root_uuid, "u-1");
  const auto by_uuid = must(with_conn_root_by_uuid(cat.db(), "u-1"));
  ASSERT_TRUE(by_uuid);
  EXPECT_EQ(by_uuid->id, id);

  EXPECT_FALSE(must(with_conn_root_by_id(cat.db(), id + 1)));
  EXPECT_FALSE(must(with_conn_root_by_uuid(cat.db(), "u-2")));
  // A UUID that happens to look like an id is still a UUID.
  EXPECT_FALSE(must(with_conn_root_by_uuid(cat.db(), std::to_string(id))));
}

// Relocation replaces the path and the serial together and stamps last_seen_at past kOldTime,
// which was set here first.
TEST(LibraryRoots, RelocationReplacesPathAndSerialAndRecordsTheTime) {
  Catalogue cat;
  const auto id = cat.add_root("u-1", "/media/old");
  cat.exec("UPDATE library_roots SET volume_serial = 'AAAA-BBBB', last_seen_at = ?1", kOldTime);

  must(with_tx_relocate_root(cat.db(), id, "/media/new", std::nullopt));
  auto root = must(with_conn_root_by_id(cat.db(), id));
  ASSERT_TRUE(root);
  EXPECT_EQ(root->current_path, "/media/new");
  EXPECT_EQ(root->volume_serial, std::nullopt);  // none erases the stored serial
  ASSERT_TRUE(root->last_seen_at);
  EXPECT_GT(*root->last_seen_at, kOldTime);

  // The auto variant is checked the same way, here with a new serial that replaces
  // nothing-cleared.
  must(with_tx_auto_relocate_root(cat.db(), id, "/media/other", "CCCC-DDDD"));
  root = must(with_conn_root_by_id(cat.db(), id));
  EXPECT_EQ(root->current_path, "/media/other");
  EXPECT_EQ(root->volume_serial, "CCCC-DDDD");

  // Ids without a root are no error.
  EXPECT_TRUE(with_tx_relocate_root(cat.db(), id + 1, "/x", std::nullopt));
  EXPECT_TRUE(with_tx_touch_root(cat.db(), id + 1));
}

// A touch only refreshes last_seen_at and leaves current_path as it was.
TEST(LibraryRoots, TouchRecordsOnlyTheTimeSeen) {
  Catalogue cat;
  const auto id = cat.add_root("u-1", "/media/a");
  must(with_tx_touch_root(cat.db(), id));
  const auto root = must(with_conn_root_by_id(cat.db(), id));
  ASSERT_TRUE(root && root->last_seen_at);
  EXPECT_GT(*root->last_seen_at, kOldTime);
  EXPECT_EQ(root->current_path, "/media/a");
}

// Root a holds the only file of only_in_a, and shares in_both with root b. The person is credited
// on both works, and each root has one exclusion.
TEST(LibraryRoots, RemovingARootTakesItsFilesOrphanWorksAndExclusions) {
  Catalogue cat;
  const auto a = cat.add_root("a");
  const auto b = cat.add_root("b");
  const auto only_in_a = cat.add_work({.title = "A only"});
  const auto in_both =
      cat.add_work({.title = "Both", .tmdb_id = 7, .poster_path = "posters/7.jpg"});
  const auto without_files = cat.add_work({.title = "No files"});
  const auto episode = cat.add_episode(only_in_a, 1, 1);
  cat.add_file({.root = a, .work = only_in_a, .path = "x\\1.mkv", .episode = episode});
  cat.add_file({.root = a, .work = in_both, .path = "y.mkv"});
  cat.add_file({.root = b, .work = in_both, .path = "y.mkv", .status = "missing"});
  const auto person = cat.add_person(1, "P");
  cat.add_credit(only_in_a, person, "director");
  cat.add_credit(in_both, person, "director");
  cat.exec(
      "INSERT INTO scan_exclusions (library_root_id, relative_path, created_at) "
      "VALUES (?1, 'skip', ?3), (?2, 'skip', ?3)",
      a, b, kOldTime);

  // After removal, only_in_a loses its episode, season and credit with it. in_both keeps its
  // poster and its credit because it still has a file in b.
  must(with_tx_remove_library_root(cat.db(), a));

  EXPECT_FALSE(must(with_conn_root_by_id(cat.db(), a)));
  EXPECT_EQ(cat.one<std::int64_t>("SELECT COUNT(*) FROM video_files WHERE library_root_id = ?1", a),
            0);
  EXPECT_EQ(cat.one<std::int64_t>("SELECT COUNT(*) FROM media_items WHERE id = ?1", only_in_a), 0);
  // A work that had no file row in the root is none of the removal's business.
  EXPECT_EQ(cat.one<std::int64_t>("SELECT COUNT(*) FROM media_items WHERE id = ?1", without_files),
            1);
  EXPECT_EQ(cat.one<std::string>("SELECT poster_path FROM media_items WHERE id = ?1", in_both),
            "posters/7.jpg");
  EXPECT_EQ(cat.count("seasons"), 0);
  EXPECT_EQ(cat.count("episodes"), 0);
  EXPECT_EQ(
      cat.one<std::int64_t>("SELECT COUNT(*) FROM media_credits WHERE media_item_id = ?1", in_both),
      1);
  // The in_both credit is the only one left, and its person stays.
  EXPECT_EQ(cat.count("media_credits"), 1);
  EXPECT_EQ(cat.count("people"), 1);
  EXPECT_EQ(cat.one<std::int64_t>("SELECT library_root_id FROM scan_exclusions"), b);
}

// An unknown id succeeds, and dump_all shows the database unchanged.
TEST(LibraryRoots, RemovingAnUnknownRootChangesNothing) {
  Catalogue cat;
  const auto root = cat.add_root("a");
  cat.add_file({.root = root, .work = cat.add_work({.title = "Kept"}), .path = "k.mkv"});
  cat.add_work({.title = "Without files"});
  const auto before = cat.dump_all();

  must(with_tx_remove_library_root(cat.db(), root + 100));
  EXPECT_EQ(cat.dump_all(), before);
}

// The root delete is made to fail, and the file and work deletions of the same call must be rolled
// back with it.
TEST(LibraryRoots, FailedRemovalLeavesRootFilesAndWorks) {
  Catalogue cat;
  const auto root = cat.add_root("a");
  const auto work = cat.add_work({.title = "W"});
  cat.add_file({.root = root, .work = work, .path = "w.mkv"});
  const auto before = cat.dump_all();
  cat.fail_on("DELETE", "library_roots");

  auto removed = with_tx_remove_library_root(cat.db(), root);
  ASSERT_FALSE(removed);
  EXPECT_EQ(error_to_string(removed.error()), "删除 library_roots 失败: boom");
  EXPECT_EQ(cat.dump_all(), before);
}

}  // namespace
}  // namespace corvana::db
