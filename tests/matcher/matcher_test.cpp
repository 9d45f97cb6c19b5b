#include "matcher/matcher.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "matcher/folder_names.hpp"

namespace corvana::matcher {
namespace {

using Ep = model::EpisodeNumber;

struct Expected {
  std::string_view input;  // folders and stem, outermost folder first, separated by "/"
  std::string_view title;
  std::optional<std::int32_t> year;
  std::optional<Ep> episode;
};

// The stem of "A/B/stem" matched with its folder names, as the scan hands them over.
model::ParsedName match_path(std::string_view input) {
  const std::size_t slash = input.rfind('/');
  const std::string_view stem = slash == std::string_view::npos ? input : input.substr(slash + 1);
  return match_file_name(stem, parent_folder_names(input));
}

void expect_cases(std::span<const Expected> cases) {
  for (const auto& c : cases) {
    const auto parsed = match_path(c.input);
    EXPECT_EQ(parsed.title, c.title) << c.input;
    EXPECT_EQ(parsed.year, c.year) << c.input;
    EXPECT_EQ(parsed.episode, c.episode) << c.input;
  }
}

TEST(Matcher, ReleaseNamesAndFolders) {
  const Expected cases[] = {
      {"The.Matrix.1999.1080p.BluRay.x264-GROUP", "the matrix", 1999, std::nullopt},
      {"Breaking.Bad.S01E02.720p.WEB-DL", "breaking bad", std::nullopt, Ep{1, 2}},
      {"[Group] Some Anime - 07 [1080p][ABCD1234]", "some anime", std::nullopt, Ep{1, 7}},
      {"某剧 第二季 第十二集", "某剧", std::nullopt, Ep{2, 12}},
      {"Show.1x05.HDTV", "show", std::nullopt, Ep{1, 5}},
      {"Movie (2010)", "movie", 2010, std::nullopt},
      {"Title aka Other 1080p", "title", std::nullopt, std::nullopt},
      {"Film aka Der Film (2011)", "film", 2011, std::nullopt},
      {"Blade.Runner.2049.2017.1080p", "blade runner 2049", 2017, std::nullopt},
      {"Alien.1979.Directors.Cut.1080p", "alien", 1979, std::nullopt},
      {"Movie.DC.1080p", "movie", std::nullopt, std::nullopt},
      {"Show 01", "show", std::nullopt, Ep{1, 1}},
      {"01", "01", std::nullopt, std::nullopt},
      {"Anime 012 [BD]", "anime", std::nullopt, Ep{1, 12}},
      {"Anime 08 (2012)", "anime 08", 2012, std::nullopt},
      {"title 123456 02", "title 123456", std::nullopt, Ep{1, 2}},
      {"Show - 12v2", "show 12v2", std::nullopt, std::nullopt},
      {"[Sub] Anime [01][1080p]", "anime", std::nullopt, Ep{1, 1}},
      {"[Group] [01]", "group", std::nullopt, Ep{1, 1}},
      {"Show 2 of 8 1080p", "show", std::nullopt, Ep{1, 2}},
      {"2012", "", 2012, std::nullopt},
      {"Show/S01E01 Pilot 2008", "s01e01 pilot", 2008, Ep{1, 1}},
      {"Show Name/Season 3/E05", "show name", std::nullopt, Ep{3, 5}},
      {"Show Name/Specials/E01", "show name", std::nullopt, Ep{0, 1}},
      {"Show/第3季/第5集", "show", std::nullopt, Ep{3, 5}},
      {"Show Name (2008)/Season 2/Episode 05", "episode", 2008, Ep{1, 5}},
      {"Show Name/Season 2/05", "05", std::nullopt, std::nullopt},
      {"Film 2019/01", "01", 2019, std::nullopt},
      {"Season 1/S01E02", "", std::nullopt, Ep{1, 2}},
  };
  expect_cases(cases);
}

// A scan asks about the same folders file after file, and the matcher keeps its last answers for
// them: answers must not depend on what was asked before, whether a folder was asked about just
// now, long ago (after more folders than are kept) or never.
TEST(Matcher, FolderAnswersDoNotDependOnWhatWasAskedBefore) {
  const std::vector<std::string_view> paths = {
      "Show Name (2008)/Season 2/E05",  "Show Name (2008)/Season 2/Extra 2011",
      "Show Name/Season 2/E05",         "A (1990)/B/C/D/E/Film",
      "A (1990)/B/C/D/E/S01E01",        "Season 2/Show Name (2008)/E07",
      "Show Name (2008)/Season 2/E06",  "Film 2019/01",
      "Other/Season 1/E01",             "Show Name (2008)/Season 2/S03E01",
  };
  std::vector<model::ParsedName> first;
  for (std::string_view path : paths) first.push_back(match_path(path));
  // Backwards, then each path twice in a row, then every path once more with a stranger between.
  for (std::size_t i = paths.size(); i-- > 0;) EXPECT_EQ(match_path(paths[i]), first[i]) << paths[i];
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(match_path(paths[i]), first[i]) << paths[i];
    EXPECT_EQ(match_path(paths[i]), first[i]) << paths[i];
    (void)match_path("V/W/X/Y/Z (2001)/E09");
    EXPECT_EQ(match_path(paths[i]), first[i]) << paths[i];
  }
}

TEST(Matcher, ChineseEpisodesAndSeasons) {
  const Expected cases[] = {
      {"某剧 第一百零五集", "某剧", std::nullopt, Ep{1, 105}},
      {"某剧 两百话", "某剧 两百话", std::nullopt, std::nullopt},  // no 第, no episode
      {"某剧 第两百话", "某剧", std::nullopt, Ep{1, 200}},
      {"某剧 第 十2 期", "某剧", std::nullopt, Ep{1, 12}},
      {"某剧 第〇集", "某剧", std::nullopt, Ep{1, 0}},
      // A season mark after the episode still gives the season; the title ends at the episode.
      {"某剧 第3集 第二十季", "某剧", std::nullopt, Ep{20, 3}},
      // An unreadable season mark gives season 1 but is still cut from the title.
      {"某剧 第\uFF12季 第3集", "某剧", std::nullopt, Ep{1, 3}},
      // Full-width digits are matched but not read: the search ends without an episode.
      {"某剧 第\uFF13集 [05]", "某剧 第\uFF13集 05", std::nullopt, std::nullopt},
  };
  expect_cases(cases);
}

TEST(Matcher, UnreadableNumbersEndOrPassTheSearch) {
  const Expected cases[] = {
      // SXE with full-width digits counts as no match; EONLY then matches "e０２", cannot read
      // it and ends the search.
      {"Show s\uFF10\uFF11e\uFF10\uFF12", "show s\uFF10\uFF11e\uFF10\uFF12", std::nullopt,
       std::nullopt},
      // SXE unreadable, NXEP readable.
      {"Show s\uFF10\uFF11e\uFF10\uFF12 2x03", "show s\uFF10\uFF11e\uFF10\uFF12", std::nullopt,
       Ep{2, 3}},
      // XOFY matches but cannot be read: the later bracket number is not looked at.
      {"Show \uFF13 of 10 [05]", "show \uFF13 of 10 05", std::nullopt, std::nullopt},
      // An unreadable bracketed year leaves no year; a bare year is not tried.
      {"Film (20\uFF11\uFF19) 2018", "film 20\uFF11\uFF19 2018", std::nullopt, std::nullopt},
      {"流浪地球2019", "流浪地球2019", std::nullopt, std::nullopt},
      {"流浪地球.2019.1080p", "流浪地球", 2019, std::nullopt},
  };
  expect_cases(cases);
}

TEST(Matcher, TitleCuttingAndCleaning) {
  const Expected cases[] = {
      {"Heat.1995.EE.1080p", "heat", 1995, std::nullopt},
      {"Heat.EE.1995", "heat", 1995, std::nullopt},
      {"Dune.2021.IMAX.2160p.WEB-DL.DDP5.1.Atmos-GROUP", "dune", 2021, std::nullopt},
      {"Some Film REPACK-grp", "some film", std::nullopt, std::nullopt},  // tag ends the title
      {"Some Film extended 720p-grp", "some film", std::nullopt, std::nullopt},
      {"Film 2-grp", "film 2", std::nullopt, std::nullopt},  // RELGROUP keeps the digit
      {"[Group]", "group", std::nullopt, std::nullopt},
      {"  [ABC] 某剧 - 03 ", "某剧", std::nullopt, Ep{1, 3}},
      {"Show #12", "show", std::nullopt, Ep{1, 12}},
      {"Show ep07 1080p", "show", std::nullopt, Ep{1, 7}},
      {"(2019)", "", 2019, std::nullopt},
      {"", "", std::nullopt, std::nullopt},
      {" ._-[]() ", "", std::nullopt, std::nullopt},
  };
  expect_cases(cases);
}

TEST(Matcher, LowerCasingUsesTheRootLocaleAndMayGrowTheName) {
  setenv("LC_ALL", "tr_TR.UTF-8", 1);
  std::setlocale(LC_ALL, "");
  // İ lower-cases to i and a combining dot (one byte longer); NONWORD turns the dot into a space.
  const auto istanbul = parse_release_name("İstanbul 2019");
  EXPECT_EQ(istanbul.title, "i stanbul");
  EXPECT_EQ(istanbul.year, 2019);
  const auto imax = parse_release_name("Film.IMAX.Edition");
  EXPECT_EQ(imax.title, "film");
  unsetenv("LC_ALL");
  std::setlocale(LC_ALL, "C");
}

TEST(Matcher, InvalidUtf8IsRepairedNotDropped) {
  const auto parsed = parse_release_name("Bad\xFFName.S01E02");
  EXPECT_EQ(parsed.title, "bad name");
  EXPECT_EQ(parsed.episode, (Ep{1, 2}));
  EXPECT_EQ(season_from_dir_name("Season 2\xFF"), std::nullopt);
}

TEST(Matcher, SeasonFolders) {
  struct Case {
    std::string_view name;
    std::optional<std::uint32_t> season;
  };
  const Case cases[] = {
      {"Season 2", 2},   {"season.02", 2},     {"S2", 2},         {"s02", 2},
      {"第2季", 2},      {"第 12 季", 12},     {"SEASON_7", 7},   {"Specials", 0},
      {" special ", 0},  {"Season 2 Extras", std::nullopt},     {"第二季", std::nullopt},
      {"Season 123", std::nullopt},           {"Season \uFF12", std::nullopt},
      {"Show", std::nullopt},                 {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(season_from_dir_name(c.name), c.season) << c.name;
}

TEST(Matcher, FallbackKeepsOffsetsOfTheLowerCasedName) {
  struct Case {
    std::string_view lowered;
    std::optional<EpisodeHit> hit;
  };
  const Case cases[] = {
      {"show 07", EpisodeHit{1, 7, 5, 7}},
      {"show [1080p][abcd1234] 07", EpisodeHit{1, 7, 23, 25}},
      {"show [07] x264", EpisodeHit{1, 7, 6, 8}},  // a block of one to three digits stays
      {"show 1920x1080 10bit 24fps 07", EpisodeHit{1, 7, 27, 29}},
      {"show 07 2019", std::nullopt},           // a year follows
      {"show 07 - 2019", std::nullopt},
      {"show 07 2019x", EpisodeHit{1, 7, 5, 7}},  // not a year word
      {"07 show", std::nullopt},                // at the very start
      {"[a] 07", std::nullopt},                 // only masked text before it
      {"show 7", std::nullopt},                 // not zero-padded
      {"show 0123", std::nullopt},
      {"show 00000123 05", EpisodeHit{1, 5, 14, 16}},
      {"第1季 08", EpisodeHit{1, 8, 8, 10}},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(fallback_episode_number(c.lowered), c.hit) << c.lowered;
}

}  // namespace
}  // namespace corvana::matcher
