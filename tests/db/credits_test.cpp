/*
 * Exercises the credit and people writers and readers in db/credits against a fresh Catalogue
 * fixture database per test. Credits go in through replace, which wraps replace_credits in a
 * transaction. Most results are read back with raw SQL rather than through the library's own
 * readers, so the checks see the stored rows. The tests cover which duplicate credits collapse,
 * whole-list replacement per work, how incoming person values merge with a stored person, trimming
 * of the original name, rollback when one insert fails, listing order and JSON shape, and the
 * write-back of person details.
 */
#include "db/credits.hpp"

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
using model::TmdbCredit;

// Runs replace_credits inside one with_tx transaction. The rollback test depends on this: a
// failing insert must also undo the earlier inserts of the same call.
Status replace(Catalogue& cat, std::int64_t work, const std::vector<TmdbCredit>& credits) {
  return cat.db().with_tx([&](Transaction& tx) { return replace_credits(tx, work, credits); });
}

// The work's credit rows as "name:type:character:sort", in row order.
std::string credit_rows(Catalogue& cat, std::int64_t work) {
  // COALESCE turns a work with no credits into "" instead of NULL, and "-" stands for a NULL
  // character or sort_order. For example, a director credit with neither gives
  // "Nolan:director:-:-". The inner ORDER BY mc.id makes the string follow insertion order.
  return cat.one<std::string>(
      "SELECT COALESCE(group_concat(r, ','), '') FROM (SELECT p.name || ':' || mc.credit_type || "
      "':' || COALESCE(mc.character, '-') || ':' || COALESCE(mc.sort_order, '-') AS r "
      "FROM media_credits mc JOIN people p ON mc.person_id = p.id "
      "WHERE mc.media_item_id = ?1 ORDER BY mc.id)",
      work);
}

// Seven credits become six rows. The two Caine director rows stay apart because crew rows never
// collide. Two cast credits for the same person and character collapse, while a different
// character for the same person keeps its own row.
TEST(ReplaceCredits, StoresOneRowPerRoleAndOnePersonPerId) {
  Catalogue cat;
  const auto work = cat.add_work({});
  must(replace(cat, work,
               {
                   credit(1, "Nolan", "director"),
                   credit(1, "Nolan", "writer"),  // one person, two roles
                   credit(2, "Caine", "director"),
                   credit(2, "Caine", "director"),  // crew rows never collide
                   credit(3, "Hardy", "cast", "Eames", 4),
                   credit(3, "Hardy", "cast", "Eames", 5),  // same role twice: one row
                   credit(3, "Hardy", "cast", "Bane", 6),
               }));
  // Only Eames:4 survives, so the first duplicate's sort order is kept and the 5 is dropped.
  EXPECT_EQ(credit_rows(cat, work),
            "Nolan:director:-:-,Nolan:writer:-:-,Caine:director:-:-,Caine:director:-:-,"
            "Hardy:cast:Eames:4,Hardy:cast:Bane:6");
  // Three tmdb ids give three people, however many roles each one has.
  EXPECT_EQ(cat.count("people"), 3);
}

// Replacing the credits of one work must not touch another work's credits, and people outlive
// every credit that pointed at them.
TEST(ReplaceCredits, ReplacesTheWholeListAndKeepsPeople) {
  Catalogue cat;
  const auto work = cat.add_work({});
  const auto other = cat.add_work({.title = "other"});
  must(replace(cat, work, {credit(1, "A", "director"), credit(2, "B", "cast", "X", 0)}));
  must(replace(cat, other, {credit(1, "A", "director")}));

  must(replace(cat, work, {credit(3, "C", "writer")}));
  EXPECT_EQ(credit_rows(cat, work), "C:writer:-:-");
  // An empty list deletes every credit row of the work.
  must(replace(cat, work, {}));
  EXPECT_EQ(credit_rows(cat, work), "");
  EXPECT_EQ(credit_rows(cat, other), "A:director:-:-");
  // A and C are kept even though neither is credited on work any more, and B is kept as well, so
  // three people remain.
  EXPECT_EQ(cat.count("people"), 3);

  // Deleting the media item takes its credit rows with it, while the people rows stay.
  cat.exec("DELETE FROM media_items WHERE id = ?1", other);
  EXPECT_EQ(cat.count("media_credits"), 0);
  EXPECT_EQ(cat.count("people"), 3);
}

// The person already exists under tmdb id 9 with every detail filled in. Incoming credits may only
// add values they actually carry.
TEST(ReplaceCredits, StoredPersonKeepsNameAndCreationAndGainsOnlyPresentValues) {
  Catalogue cat;
  const auto work = cat.add_work({});
  const auto person = cat.add_person(9, "诺兰");
  cat.exec(
      "UPDATE people SET original_name = 'Nolan', profile_path = 'people/9.jpg', "
      "known_for_department = 'Directing', biography = 'bio', details_synced_at = ?1",
      kOldTime);

  // This credit carries only a name, which differs from the stored one.
  auto bare = credit(9, "Someone Else", "director");
  must(replace(cat, work, {bare}));
  // The id is the same, so the person was not recreated. The name stays 诺兰 rather than "Someone
  // Else", and the other details and both timestamps stay kOldTime. The trailing 1 shows that
  // updated_at moved past created_at anyway.
  EXPECT_EQ(cat.row("SELECT id, name, original_name, profile_path, known_for_department, "
                    "biography, details_synced_at, created_at, updated_at > created_at "
                    "FROM people"),
            std::to_string(person) + "|诺兰|Nolan|people/9.jpg|Directing|bio|" +
                std::string(kOldTime) + "|" + std::string(kOldTime) + "|1");

  // This credit carries values, so original_name, profile_path and known_for_department are
  // overwritten. The name is still kept as stored.
  auto full = credit(9, "Other", "director");
  full.original_name = "Christopher Nolan";
  full.profile_path = "people/9b.jpg";
  full.known_for_department = "Writing";
  full.remote_profile_path = "/remote.jpg";
  must(replace(cat, work, {full}));
  EXPECT_EQ(cat.row("SELECT name, original_name, profile_path, known_for_department FROM people"),
            "诺兰|Christopher Nolan|people/9b.jpg|Writing");
}

// The original name is trimmed of ASCII spaces, tabs and U+3000. It is stored only when something
// is left and that differs exactly, case included, from the display name. Otherwise the column
// stays NULL, which cat.row renders as "NULL". The display name itself is stored untrimmed.
TEST(ReplaceCredits, OriginalNameIsTrimmedAndKeptOnlyWhenItDiffers) {
  const struct {
    const char* name;
    std::optional<std::string> original;
    std::string stored;  // for a new person
  } cases[] = {
      {"Tom Hardy", "Tom Hardy", "NULL"},
      {"Tom Hardy", "\u3000Tom Hardy ", "NULL"},  // equal once trimmed
      {"\u3000汤姆·哈迪\u3000", "Tom Hardy", "Tom Hardy"},
      {"汤姆·哈迪", " \u3000Tom Hardy\u3000\t", "Tom Hardy"},
      {"汤姆·哈迪", "\u3000 ", "NULL"},  // blank
      {"汤姆·哈迪", std::nullopt, "NULL"},
      {"Tom hardy", "Tom Hardy", "Tom Hardy"},  // exact comparison
  };
  // Each case gets a fresh catalogue, so the person is always new and nothing is merged with an
  // earlier case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Catalogue cat;
    const auto work = cat.add_work({});
    auto cr = credit(1, c.name, "cast", "Eames", 0);
    cr.original_name = c.original;
    must(replace(cat, work, {cr}));
    // In the third case the U+3000 around the display name survives in name, while "Tom Hardy" is
    // stored as the original.
    EXPECT_EQ(cat.row("SELECT name, original_name FROM people"),
              std::string(c.name) + "|" + c.stored);  // the display name exactly as given
  }
}

// Three replacements run on the same person: one with an original equal to the name, one blank,
// one absent. None of them may clear the stored "Tom Hardy".
TEST(ReplaceCredits, BlankOrEqualOriginalNameKeepsTheStoredOne) {
  Catalogue cat;
  const auto work = cat.add_work({});
  cat.add_person(1, "汤姆·哈迪");
  cat.exec("UPDATE people SET original_name = 'Tom Hardy'");
  for (std::optional<std::string> original :
       {std::optional<std::string>("汤姆·哈迪"), std::optional<std::string>(" "),
        std::optional<std::string>()}) {
    auto cr = credit(1, "汤姆·哈迪", "cast", "Eames", 0);
    cr.original_name = original;
    must(replace(cat, work, {cr}));
    EXPECT_EQ(cat.one<std::string>("SELECT original_name FROM people"), "Tom Hardy");
  }
}

// The trigger aborts any writer insert. The call first handles the director credit and then hits
// the writer, so the whole call must leave nothing behind.
TEST(ReplaceCredits, AFailingCreditRollsBackTheWholeReplacement) {
  Catalogue cat;
  const auto work = cat.add_work({});
  must(replace(cat, work, {credit(1, "Old", "director")}));
  const auto before = cat.dump_all();
  cat.exec(
      "CREATE TRIGGER refuse_writer BEFORE INSERT ON media_credits "
      "WHEN new.credit_type = 'writer' BEGIN SELECT RAISE(ABORT, 'boom'); END");

  auto r = replace(cat, work, {credit(2, "New", "director"), credit(3, "W", "writer")});
  ASSERT_FALSE(r);
  // The expected text is the step label, then ": ", then the message raised by the trigger.
  EXPECT_EQ(error_to_string(r.error()), "插入参演关系失败: boom");
  // dump_all compares the whole database, so the old credit and any person row the failed call
  // added are both checked.
  EXPECT_EQ(cat.dump_all(), before);
}

// The expected order is directors, then writers, then everything else. The rest sorts by
// sort_order with a missing order last, then by name. Traced: Abe and Yan (directors by name),
// Wes, Bob 0, Ann 2, Zed 2, then Amy and Cat, which have no order and sort by name.
TEST(ItemCredits, DirectorsThenWritersThenCastBySortOrderThenName) {
  Catalogue cat;
  const auto work = cat.add_work({});
  const auto other = cat.add_work({.title = "other"});
  // Rows are inserted directly through the fixture, bypassing replace_credits and its duplicate
  // rules.
  auto add = [&](std::int64_t tmdb, const char* name, const char* type,
                 std::optional<std::string> character = std::nullopt,
                 std::optional<std::int64_t> order = std::nullopt) {
    cat.add_credit(work, cat.add_person(tmdb, name), type, character, order);
  };
  add(1, "Zed", "cast", "Z", 2);
  add(2, "Amy", "cast", "A");  // no sort order: after those with one
  add(3, "Bob", "cast", "B", 0);
  add(4, "Wes", "writer");
  add(5, "Yan", "director");
  add(6, "Abe", "director");
  add(7, "Cat", "producer");      // any other type ranks with the cast
  add(8, "Ann", "cast", "C", 2);  // ties on sort order go by name
  // A credit on another work must not appear in work's list.
  cat.add_credit(other, cat.add_person(9, "Elsewhere"), "director");

  std::vector<std::string> order;
  for (const auto& c : must(with_conn_media_credits(cat.db(), work))) order.push_back(c.name);
  EXPECT_EQ(order,
            (std::vector<std::string>{"Abe", "Yan", "Wes", "Bob", "Ann", "Zed", "Amy", "Cat"}));
  // An unknown work gives an empty list rather than an error.
  EXPECT_TRUE(must(with_conn_media_credits(cat.db(), 999)).empty());
}

// Every key is written in a fixed order, and absent values appear as explicit nulls. The writer
// (tmdb 139) comes first because writers rank before cast. The person ids are taken from the
// result because the test cannot know them in advance.
TEST(ItemCredits, JsonHasEveryKeyInOrder) {
  Catalogue cat;
  const auto work = cat.add_work({});
  auto cast = credit(138, "昆汀", "cast", "Mr. Brown", 3);
  cast.original_name = "Quentin";
  cast.profile_path = "people/138.jpg";
  must(replace(cat, work, {cast, credit(139, "某人", "writer")}));

  const auto credits = must(with_conn_media_credits(cat.db(), work));
  ASSERT_EQ(credits.size(), 2u);
  common::JsonWriter out;
  out.begin_array();
  for (const auto& c : credits) c.write_json(out);
  out.end_array();
  EXPECT_EQ(out.str(),
            "[{\"personId\":" + std::to_string(credits[0].person_id) +
                ",\"tmdbId\":139,\"name\":\"某人\",\"originalName\":null,\"profilePath\":null,"
                "\"creditType\":\"writer\",\"character\":null,\"sortOrder\":null},"
                "{\"personId\":" +
                std::to_string(credits[1].person_id) +
                ",\"tmdbId\":138,\"name\":\"昆汀\",\"originalName\":\"Quentin\","
                "\"profilePath\":\"people/138.jpg\",\"creditType\":\"cast\","
                "\"character\":\"Mr. Brown\",\"sortOrder\":3}]");
}

// Write-back stores only the details that are present. Even an empty update stamps
// details_synced_at to the same value as updated_at.
TEST(WriteBackPerson, StoresPresentDetailsAndMarksThemSynced) {
  Catalogue cat;
  const auto person = cat.add_person(1, "P");
  cat.exec(
      "UPDATE people SET biography = 'old bio', profile_path = 'people/1.jpg', "
      "known_for_department = 'Acting'");

  // {} leaves every detail absent. The existing biography, department and profile survive, while
  // birthday and place stay NULL because they were never set.
  must(with_tx_write_back_person(cat.db(), person, {}));
  EXPECT_EQ(cat.row("SELECT biography, birthday, place_of_birth, known_for_department, "
                    "profile_path, details_synced_at = updated_at, updated_at > ?1 FROM people",
                    kOldTime),
            "old bio|NULL|NULL|Acting|people/1.jpg|1|1");

  // With every field present, all five are overwritten, but the name "P" is not touched.
  must(with_tx_write_back_person(cat.db(), person,
                                 {.biography = "新传记",
                                  .birthday = "1970-07-30",
                                  .place_of_birth = "London",
                                  .known_for_department = "Directing",
                                  .profile_path = "people/1b.jpg"}));
  EXPECT_EQ(cat.row("SELECT biography, birthday, place_of_birth, known_for_department, "
                    "profile_path, name FROM people"),
            "新传记|1970-07-30|London|Directing|people/1b.jpg|P");

  const auto before = cat.dump("people");
  // An id with no person is a success that changes nothing in people.
  EXPECT_TRUE(with_tx_write_back_person(cat.db(), person + 1, {.biography = "x"}));
  EXPECT_EQ(cat.dump("people"), before);
}

}  // namespace
}  // namespace corvana::db
