// Removing file rows in bulk (an exclusion, the removal of a root) takes with it only the works
// whose last file rows it removed; a work that had no file before, such as a confirmed card
// waiting for its file, keeps its user data, play state and credits.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "db/exclusions.hpp"
#include "db/library_roots.hpp"
#include "db/rows.hpp"
#include "db/support/fixture.hpp"

namespace corvana::db {
namespace {

using corvana::testing::Catalogue;
using corvana::testing::must;

// Collected into a set, so the order the query returns rows does not matter.
std::set<std::string> titles(Catalogue& cat) {
  const auto list = must(cat.db().with_conn([](Connection& c) {
    return query_all(c, "SELECT title FROM media_items", "prepare", "read",
                     [](const Statement& row) { return row.get<std::string>(0); });
  }));
  return {list.begin(), list.end()};
}

TEST(BulkFileRemoval, TakesOnlyTheWorksItLeftWithoutFiles) {
  const struct {
    std::string name;
    std::function<void(Db&, std::int64_t root)> remove;
    std::set<std::string> remaining;  // titles of the works left
  } cases[] = {
      {"exclude a file",
       [](Db& db, std::int64_t root) {
         // Only "Only" loses its last file. Twice keeps its second file row, so it survives.
         must(with_tx_exclude_path(db, root, "Old\\only.mkv", false));
       },
       {"Card", "Split", "Twice", "Untouched"}},
      {"exclude a folder",
       [](Db& db, std::int64_t root) { must(with_tx_exclude_path(db, root, "Old", true)); },
       {"Card", "Split", "Untouched"}},
      {"remove the root",
       [](Db& db, std::int64_t root) { must(with_tx_remove_library_root(db, root)); },
       {"Card", "Split"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Catalogue cat;
    const auto root = cat.add_root("a");
    const auto other_root = cat.add_root("b", "/media/other");
    const auto only = cat.add_work({.title = "Only"});
    cat.add_file({.root = root, .work = only, .path = "Old\\only.mkv"});
    const auto twice = cat.add_work({.title = "Twice"});
    cat.add_file({.root = root, .work = twice, .path = "Old\\twice.1.mkv"});
    cat.add_file({.root = root, .work = twice, .path = "Old\\twice.2.mkv", .status = "missing"});
    const auto split = cat.add_work({.title = "Split"});
    cat.add_file({.root = root, .work = split, .path = "Old\\split.mkv"});
    cat.add_file({.root = other_root, .work = split, .path = "split.mkv"});
    cat.add_file({.root = root, .work = cat.add_work({.title = "Untouched"}), .path = "new.mkv"});
    // A confirmed favourite created before its file was moved in.
    const auto card = cat.add_work({.title = "Card", .tmdb_id = 7, .locked = true});
    cat.add_user_data(card, 1, 9.5, "2024-01-01T00:00:00Z");
    cat.add_play_state(card, std::nullopt, 0, 0, 0, std::nullopt);
    cat.add_credit(card, cat.add_person(1, "P"), "director");

    c.remove(cat.db(), root);

    EXPECT_EQ(titles(cat), c.remaining);
    // Favourite 1 and rating 9.5 come from add_user_data above.
    EXPECT_EQ(cat.row("SELECT metadata_locked, is_favorite, user_rating FROM media_items "
                      "JOIN user_data ON user_data.media_item_id = media_items.id WHERE id = ?1",
                      card),
              "1|1|9.5");
    EXPECT_EQ(cat.one<std::int64_t>("SELECT COUNT(*) FROM play_state WHERE media_item_id = ?1",
                                    card),
              1);
    EXPECT_EQ(cat.one<std::int64_t>("SELECT COUNT(*) FROM media_credits WHERE media_item_id = ?1",
                                    card),
              1);
  }
}

// fail_on makes the DELETE on media_items fail with "boom", so the orphan sweep fails after file
// rows were removed. The unchanged dump shows that those removals were rolled back with it.
TEST(BulkFileRemoval, AFailingSweepLeavesEverything) {
  const struct {
    std::string name;
    std::function<Status(Db&, std::int64_t root)> remove;
  } cases[] = {
      {"exclude a folder",
       [](Db& db, std::int64_t root) -> Status {
         // The exclusion's result is reduced to a Status, so both cases fit one std::function
         // type.
         CORVANA_TRY(with_tx_exclude_path(db, root, "a", true));
         return {};
       }},
      {"remove the root",
       [](Db& db, std::int64_t root) { return with_tx_remove_library_root(db, root); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Catalogue cat;
    const auto root = cat.add_root("r");
    // Folder "a" covers this file, so both cases reach the orphan sweep.
    cat.add_file({.root = root, .work = cat.add_work({}), .path = "a\\b.mkv"});
    const auto before = cat.dump_all();
    cat.fail_on("DELETE", "media_items");

    auto removed = c.remove(cat.db(), root);
    ASSERT_FALSE(removed);
    EXPECT_EQ(common::error_to_string(removed.error()), "清理孤儿 media_items 失败: boom");
    EXPECT_EQ(cat.dump_all(), before);
  }
}

}  // namespace
}  // namespace corvana::db
