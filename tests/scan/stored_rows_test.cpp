#include "scan/stored_rows.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace corvana::scan {
namespace {

struct Stored {
  std::string path;
  db::DirtyCheckRow row;
};

// What a cursor decoded, as a stored row.
Stored read_back(const StoredRows& rows, const StoredRows::Cursor& cursor) {
  const StoredRows::Row& r = cursor.row();
  return {r.relative_path,
          db::DirtyCheckRow{r.id, r.file_size, r.file_mtime, rows.status_text(r.status)}};
}

// Rows that differ from the one before them in every way the packing has to carry: paths that
// share all, some or none of the one before (one longer than a whole block), ids and times that
// fall as well as rise and reach the ends of their range, NULL sizes and times, several statuses.
std::vector<Stored> varied_rows() {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::vector<Stored> rows = {
      {"", {7, 0, 0, "active"}},
      {"Show\\Season 1\\Show S01E01.mkv", {8, 1'500'000'000, 1'700'000'000, "active"}},
      {"Show\\Season 1\\Show S01E02.mkv", {9, std::nullopt, 1'700'000'100, "missing"}},
      {"Show\\Season 1\\Show S01E0", {3, 42, std::nullopt, "replaced"}},
      {"Show\\Season 1\\Show S01E02.mkv.part", {kMax, kMax, kMin, "active"}},
      {"Film (2001)\\Film.mkv", {kMin, kMin, kMax, "missing"}},
      {"Film (2001)\\Film.mkv\\x", {1, -5, -1, "weird"}},
      {"电影\\电影.mkv", {2, std::nullopt, std::nullopt, "active"}},
      {std::string(70'000, 'x'), {4, 1, 2, "active"}},
      {std::string(70'000, 'x') + "y", {5, 1, 3, "active"}},
  };
  // Enough rows after them for many restarts and several blocks.
  for (int i = 0; i < 5'000; ++i) {
    rows.push_back({fmt::format("Show {:04}\\Season 1\\Show {:04} S01E{:03}.mp4", i / 100, i / 100,
                                i % 100),
                    {1'000 + i, 400'000 + i % 7, 1'700'000'000 - i % 3, "active"}});
  }
  return rows;
}

TEST(StoredRows, EveryRowReadsBackAsItWasAppendedInOrderAndFromAnyRow) {
  const std::vector<Stored> input = varied_rows();
  StoredRows rows;
  for (const Stored& s : input) ASSERT_TRUE(rows.append(s.path, s.row));
  ASSERT_EQ(rows.size(), input.size());

  StoredRows::Cursor in_order;
  for (std::size_t i = 0; i < input.size(); ++i) {
    ASSERT_TRUE(in_order.next(rows)) << i;
    EXPECT_EQ(in_order.number(), i);
    const Stored got = read_back(rows, in_order);
    EXPECT_EQ(got.path, input[i].path) << i;
    EXPECT_EQ(got.row, input[i].row) << i;
  }
  EXPECT_FALSE(in_order.next(rows));

  // Backwards, so every seek starts afresh from a restart before its row.
  StoredRows::Cursor any;
  for (std::size_t i = input.size(); i-- > 0;) {
    ASSERT_TRUE(any.seek(rows, i)) << i;
    const Stored got = read_back(rows, any);
    EXPECT_EQ(got.path, input[i].path) << i;
    EXPECT_EQ(got.row, input[i].row) << i;
    if (i + 1 < input.size()) {
      ASSERT_TRUE(any.next(rows));
      EXPECT_EQ(read_back(rows, any).path, input[i + 1].path) << i;
    }
  }
  EXPECT_FALSE(any.seek(rows, input.size()));
}

TEST(StoredRows, StatusesAreNumberedAsMetAndAreLimitedToWhatAByteHolds) {
  StoredRows rows;
  EXPECT_FALSE(rows.status_of("active"));
  ASSERT_TRUE(rows.append("a", {1, 1, 1, "missing"}));
  ASSERT_TRUE(rows.append("b", {2, 1, 1, "active"}));
  EXPECT_EQ(rows.status_of("active"), 1);
  EXPECT_EQ(rows.status_text(0), "missing");

  int added = 2;
  while (rows.append(fmt::format("c{}", added), {3, 1, 1, fmt::format("status {}", added)})) {
    ++added;
  }
  EXPECT_EQ(added, 64);
  // A status already numbered still packs.
  EXPECT_TRUE(rows.append("d", {4, 1, 1, "active"}));
}

TEST(StoredRows, NoRowsReadNothing) {
  const StoredRows rows;
  StoredRows::Cursor cursor;
  EXPECT_TRUE(rows.empty());
  EXPECT_FALSE(cursor.next(rows));
  EXPECT_FALSE(cursor.seek(rows, 0));
}

}  // namespace
}  // namespace corvana::scan
