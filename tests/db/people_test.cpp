/*
 * Tests the people wall, a list of credited people with how many distinct works each is credited
 * in and with which credit types, plus the person record and detail reads. A shared fixture seeds
 * five people over seven works, and cards flattens a wall into "name:count:types" text so filters
 * and order can be compared as one string. Cases cover role and search filters, ordering by count,
 * name and id, agreement of the two query forms, JSON output, deleted works and read failures that
 * carry a context message.
 */
#include "db/people.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "db/support/fixture.hpp"

namespace corvana::db {
namespace {

using common::error_to_string;
using corvana::testing::Catalogue;
using corvana::testing::must;

// The wall as "name:count:types" cards.
std::string cards(Catalogue& cat, PeopleQuery query) {
  std::string out;
  // must unwraps the wall read inside with_conn; a failed read does not reach the loop.
  for (const auto& c : must(cat.db().with_conn([&](Connection& conn) {
         return people_wall(conn, query);
       }))) {
    std::vector<std::string> types = c.credit_types;
    std::sort(types.begin(), types.end());  // their order is not promised
    std::string joined;
    for (const auto& t : types) joined += (joined.empty() ? "" : "+") + t;
    out += (out.empty() ? "" : ",") + c.name + ":" + std::to_string(c.work_count) + ":" + joined;
  }
  return out;
}

class PeopleWall : public ::testing::Test {
 protected:
  void SetUp() override {
    // Ann is credited in all seven works, as director in w0 and w1 and as cast in w2 to w6, so her
    // full count is 7 with types cast and director.
    ann_ = cat_.add_person(1, "Ann");
    cat_.exec("UPDATE people SET original_name = 'Annabel' WHERE id = ?1", ann_);
    for (int i = 0; i < 7; ++i) works_.push_back(cat_.add_work({.title = "w" + std::to_string(i)}));
    cat_.add_credit(works_[0], ann_, "director");
    cat_.add_credit(works_[1], ann_, "director");
    for (int i = 2; i < 7; ++i) cat_.add_credit(works_[i], ann_, "cast", "role", i);

    // bob holds two credit types in one work, which still counts as one work.
    const auto both = cat_.add_person(2, "bob");
    cat_.add_credit(works_[0], both, "director");
    cat_.add_credit(works_[0], both, "writer");
    // This person can be found by a Latin search only through original_name.
    const auto english = cat_.add_person(3, "张三");
    cat_.exec("UPDATE people SET original_name = 'Zhang JOANNA' WHERE id = ?1", english);
    cat_.add_credit(works_[1], english, "cast", "x", 0);
    // Bob differs from bob only in case.
    const auto bo = cat_.add_person(4, "Bob");
    cat_.add_credit(works_[2], bo, "writer");
    // A person with no credits never shows on the wall.
    cat_.add_person(5, "uncredited");
  }

  Catalogue cat_;
  std::int64_t ann_ = 0;
  std::vector<std::int64_t> works_;
};

// Cards run by work count descending, then name, then id: bob (id 2) comes before Bob (id 4), and
// 张三 comes after both.
TEST_F(PeopleWall, FiltersActBeforeGroupingAndOrderIsCountNameId) {
  const struct {
    const char* what;
    PeopleQuery query;
    const char* expected;
  } cases[] = {
      {"everybody credited", {},
       "Ann:7:cast+director,bob:1:director+writer,Bob:1:writer,张三:1:cast"},
      {"role narrows counts and types", {.role = "director"}, "Ann:2:director,bob:1:director"},
      {"role cast", {.role = "cast"}, "Ann:5:cast,张三:1:cast"},
      {"role compared exactly", {.role = "Director"}, ""},
      {"role trimmed", {.role = " writer\t"}, "bob:1:writer,Bob:1:writer"},
      {"empty role", {.role = ""}, "Ann:7:cast+director,bob:1:director+writer,Bob:1:writer,张三:1:cast"},
      {"blank role", {.role = "\u3000 "}, "Ann:7:cast+director,bob:1:director+writer,Bob:1:writer,张三:1:cast"},
      {"search trimmed, ASCII case folded, English name too", {.search = "  ann  "},
       "Ann:7:cast+director,张三:1:cast"},
      {"search only in the English name", {.search = "joanna"}, "张三:1:cast"},
      {"% finds everybody", {.search = "%"},
       "Ann:7:cast+director,bob:1:director+writer,Bob:1:writer,张三:1:cast"},
      {"_ finds every non-empty name", {.search = "_"},
       "Ann:7:cast+director,bob:1:director+writer,Bob:1:writer,张三:1:cast"},
      {"role and search", {.search = "B", .role = "writer"}, "bob:1:writer,Bob:1:writer"},
  };
  // The blank role mixes an ideographic space with an ASCII space and acts like no role; "%" and
  // "_" in a search act as LIKE wildcards, and "joanna" matches the original name regardless of
  // case.
  for (const auto& c : cases) EXPECT_EQ(cards(cat_, c.query), c.expected) << c.what;
}

// The whole wall groups the credits before joining the people; the people-first form is the
// statement it replaces. Both must give the same cards in the same order for every query, over
// the cases where a shortcut would count wrong: several types in one work, one type twice in a
// work (two characters), equal counts and names that differ only in case.
TEST_F(PeopleWall, BothFormsGiveTheSameCards) {
  // Ann gains a second cast credit and a writer credit in w3, a work she is already in, so her
  // count stays 7 while writer joins her types.
  cat_.add_credit(works_[3], ann_, "cast", "second role", 9);
  cat_.add_credit(works_[3], ann_, "writer");
  const auto carl = cat_.add_person(6, "carl");
  cat_.add_credit(works_[4], carl, "writer");
  // carl plays two characters in w5, a single work that must count once.
  cat_.add_credit(works_[5], carl, "cast", "a", 1);
  cat_.add_credit(works_[5], carl, "cast", "b", 2);
  // Carl ties with carl at two works, so id decides their order.
  const auto carl2 = cat_.add_person(7, "Carl");
  cat_.add_credit(works_[4], carl2, "director");
  cat_.add_credit(works_[6], carl2, "writer");
  const PeopleQuery queries[] = {{},
                                 {.role = "cast"},
                                 {.role = "writer"},
                                 {.role = " director "},
                                 {.role = "nobody"},
                                 {.search = "carl"},
                                 {.search = "o", .role = "writer"}};
  for (const PeopleQuery& query : queries) {
    // Sorts each card's types so the two forms are compared without regard to type order.
    auto read = [&](PeopleWallForm form) {
      auto wall = must(cat_.db().with_conn([&](Connection& conn) {
        return people_wall(conn, query, form);
      }));
      for (auto& card : wall) std::ranges::sort(card.credit_types);
      return wall;
    };
    // The chosen form must match people_first card for card, including order.
    EXPECT_EQ(read(PeopleWallForm::chosen), read(PeopleWallForm::people_first))
        << query.role.value_or("") << "/" << query.search.value_or("");
  }
  // carl (id 6) precedes Carl (id 7) at count 2.
  EXPECT_EQ(cards(cat_, {}),
            "Ann:7:cast+director+writer,carl:2:cast+writer,Carl:2:director+writer,"
            "bob:1:director+writer,Bob:1:writer,张三:1:cast");
  // Ann's two cast credits in w3 and carl's two in w5 each count once, giving 5 and 1.
  EXPECT_EQ(cards(cat_, {.role = "cast"}), "Ann:5:cast,carl:1:cast,张三:1:cast");
}

TEST_F(PeopleWall, SameNameOrderedById) {
  const auto wall = must(cat_.db().with_conn(
      [&](Connection& conn) { return people_wall(conn, {.role = "writer"}); }));
  // Only bob and Bob hold writer credits in the base fixture.
  ASSERT_EQ(wall.size(), 2u);
  EXPECT_LT(wall[0].id, wall[1].id);
}

TEST_F(PeopleWall, JsonCardsAndDeletedWorks) {
  cat_.exec("DELETE FROM media_items WHERE id = ?1", works_[2]);  // Bob's only work
  common::JsonWriter out;
  must(cat_.db().with_conn(
      [&](Connection& conn) { return write_people_wall_json(conn, {.role = "director"}, out); }));
  // Ann's director count stays 2 because w2 held only her cast credit; bob has no original name,
  // so it is written as null.
  EXPECT_EQ(out.str(), R"([{"id":1,"name":"Ann","originalName":"Annabel","profilePath":null,)"
                       R"("workCount":2,"creditTypes":["director"]},)"
                       R"({"id":2,"name":"bob","originalName":null,"profilePath":null,)"
                       R"("workCount":1,"creditTypes":["director"]}])");
  // Bob no longer appears once his only work is gone, so credits of a deleted work stop counting.
  EXPECT_EQ(cards(cat_, {.search = "bob"}), "bob:1:director+writer");
  EXPECT_EQ(must(with_conn_people_wall(cat_.db(), {.search = "nobody"})), "[]");
}

// Works run newest year first with the undated one last; film's three credits make one entry,
// listing director before cast and taking character X (order 3) over Y (order 4). isEpisodic is
// true only for the tv work that has a season.
TEST(PersonDetail, WorksNewestFirstOneEntryPerWorkWithRolesInOrder) {
  Catalogue cat;
  const auto person = cat.add_person(9, "Kim");
  const auto film = cat.add_work({.title = "film", .year = 2021, .poster_path = "posters/1.jpg"});
  const auto series = cat.add_work({.media_type = "tv", .title = "series", .year = 2023});
  const auto undated = cat.add_work({.title = "undated"});
  const auto seasonless = cat.add_work({.media_type = "tv", .title = "seasonless", .year = 2021});
  cat.exec("INSERT INTO seasons (media_item_id, season_number) VALUES (?1, 1)", series);
  cat.add_credit(film, person, "cast", "X", 3);
  cat.add_credit(film, person, "director");
  cat.add_credit(film, person, "cast", "Y", 4);
  cat.add_credit(series, person, "writer");
  cat.add_credit(undated, person, "cast");
  cat.add_credit(seasonless, person, "cast", "Z", 0);

  const auto detail = must(with_conn_person_detail(cat.db(), person));
  ASSERT_TRUE(detail);
  const auto id = [](std::int64_t v) { return std::to_string(v); };
  EXPECT_EQ(common::to_json_text(*detail),
            R"({"id":)" + id(person) +
                R"(,"tmdbId":9,"name":"Kim","originalName":null,"profilePath":null,)"
                R"("biography":null,"birthday":null,"placeOfBirth":null,)"
                R"("knownForDepartment":null,"chineseAlias":null,"works":[)"
                R"({"mediaItemId":)" + id(series) +
                R"(,"title":"series","year":2023,"posterPath":null,"mediaType":"tv",)"
                R"("isEpisodic":true,"creditTypes":["writer"],"character":null},)"
                R"({"mediaItemId":)" + id(film) +
                R"(,"title":"film","year":2021,"posterPath":"posters/1.jpg","mediaType":"movie",)"
                R"("isEpisodic":false,"creditTypes":["director","cast"],"character":"X"},)"
                R"({"mediaItemId":)" + id(seasonless) +
                R"(,"title":"seasonless","year":2021,"posterPath":null,"mediaType":"tv",)"
                R"("isEpisodic":false,"creditTypes":["cast"],"character":"Z"},)"
                R"({"mediaItemId":)" + id(undated) +
                R"(,"title":"undated","year":null,"posterPath":null,"mediaType":"movie",)"
                R"("isEpisodic":false,"creditTypes":["cast"],"character":null}]})");
}

TEST(PersonDetail, RecordAndAbsentPeople) {
  Catalogue cat;
  const auto person = cat.add_person(9, "Kim");
  const auto work = cat.add_work({});
  cat.add_credit(work, person, "cast");
  // An unknown id gives an empty optional, not an error.
  EXPECT_EQ(must(with_conn_person_record(cat.db(), 999)), std::nullopt);
  EXPECT_EQ(must(with_conn_person_detail(cat.db(), 999)), std::nullopt);

  auto record = must(with_conn_person_record(cat.db(), person));
  ASSERT_TRUE(record);
  // details_synced follows details_synced_at: false before it is set, true after.
  EXPECT_FALSE(record->details_synced);
  cat.exec("UPDATE people SET details_synced_at = '2024-01-01T00:00:00Z', biography = 'b', "
           "chinese_alias = '金' WHERE id = ?1",
           person);
  record = must(with_conn_person_record(cat.db(), person));
  EXPECT_TRUE(record->details_synced);
  EXPECT_EQ(record->biography, "b");
  EXPECT_EQ(record->chinese_alias, "金");

  // With the work deleted the person drops off the wall, yet the detail still loads, with no
  // works.
  cat.exec("DELETE FROM media_items WHERE id = ?1", work);
  EXPECT_EQ(must(with_conn_people_wall(cat.db(), {})), "[]");
  const auto detail = must(with_conn_person_detail(cat.db(), person));
  ASSERT_TRUE(detail);
  EXPECT_TRUE(detail->works.empty());
}

TEST(PersonDetail, ReadFailuresCarryTheirContext) {
  Catalogue cat;
  const auto person = cat.add_person(9, "Kim");
  cat.add_credit(cat.add_work({}), person, "cast");
  // A one-byte blob in place of the title text makes the works read fail while the person row
  // still reads.
  cat.exec("UPDATE media_items SET title = X'00'");
  const auto r = with_conn_person_detail(cat.db(), person);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "查询关联影视失败");
  // Corrupting the name makes the person query fail before the works are read, and the wall fails
  // too because it reads names.
  cat.exec("UPDATE people SET name = X'00'");
  EXPECT_EQ(with_conn_person_detail(cat.db(), person).error().message(), "查询人物失败");
  EXPECT_EQ(with_conn_people_wall(cat.db(), {}).error().message(), "查询影人墙失败");
}

}  // namespace
}  // namespace corvana::db
