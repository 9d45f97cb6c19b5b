#include "scan/walk_names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvana::scan {
namespace {

namespace fs = std::filesystem;

const fs::path kRoot = "/media/library";

TEST(WalkNames, VideoFilesByExtension) {
  struct Case {
    std::string_view name;
    bool video;
  };
  const Case cases[] = {
      {"Film.mkv", true},     {"Film.MKV", true},       {"Film.ISO", true},
      {"Film.M2TS", true},    {"VTS_01_1.VOB", true},   {"a.b.RmVb", true},
      {"Film.mkv.part", false}, {"Film", false},        {".mkv", false},
      {"Film.", false},       {"Film.srt", false},      {"Film.MKＶ", false},
      {"Film.mk\xFF", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_video_file(kRoot / c.name), c.video) << c.name;
}

TEST(WalkNames, DiscFragmentsAreAllDigitStems) {
  struct Case {
    std::string_view name;
    bool fragment;
  };
  const Case cases[] = {
      {"00001.m2ts", true},     {"00800.mpls", true},    {"1.vob", true},
      {"00002.M2TS", true},     {"0001.EVO", true},      {"VTS_01_1.VOB", false},
      {"Film.M2TS", false},     {"00001.mkv", false},    {".m2ts", false},
      {"00001", false},         {"١٢.m2ts", false},      {"12a.mpls", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_disc_fragment(kRoot / c.name), c.fragment) << c.name;
}

TEST(WalkNames, Extras) {
  struct Case {
    std::string_view relative;  // below kRoot
    bool extra;
  };
  const Case cases[] = {
      // folders
      {"Film/Trailers/a.mkv", true},
      {"Film/TRAILERS/a.mkv", true},
      {"Film/Movie Trailers/a.mkv", false},
      {"Film/花絮合集/a.mkv", true},
      {"Film/附加内容/a.mkv", true},
      {"Film/删减/a.mkv", false},
      {"Film/behind the scenes/a.mkv", true},
      {"Film/Deleted Scenes/Reel 1/a.mkv", true},  // any folder up to the root counts
      {"Film/Making Of/a.mkv", true},
      // stems
      {"Film/Film.Sample.mkv", true},
      {"Film/Film-trailer.mkv", true},
      {"Film/Film [PV].mkv", true},
      {"Film/Trailerpark.mkv", false},
      {"Film/Filmtrailer.mkv", false},
      {"Film/Film 删减版.mkv", true},
      {"Film/Film 附加.mkv", false},
      {"Film/Film 制作.mkv", false},
      {"Film/behind the scenes.mkv", false},
      {"Film/Film.NCOP1.mkv", false},  // "ncop1" is not the whole word "ncop"
      {"Film/Film NCOP.mkv", true},
      {"Film/SAMPLES.mkv", true},
      {"Film/Film_TrAiLeR.mkv", true},  // "_" is no letter: it ends a word
      {"Film/Film.Trailer2.mkv", false},
      {"Film/trailer", true},           // a stem that is one whole word, without an extension
      {"Film/Été Teaser.mkv", true},    // the same rules for a stem that is not all ASCII
      {"Film/Été Teaser2.mkv", false},
      {"Film/Été.exemplesample.mkv", true},
      {"Film/Film.mkv", false},
      {"Film.mkv", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_extra(kRoot / c.relative, kRoot), c.extra) << c.relative;
}

TEST(WalkNames, ExtraFoldersStopAtTheRoot) {
  // The root itself may be called Extras; only the folders below it count.
  EXPECT_FALSE(is_extra("/media/Extras/Film/a.mkv", "/media/Extras"));
  EXPECT_FALSE(is_extra("/media/Extras/Film/a.mkv", "/media/Extras/"));
  EXPECT_TRUE(is_extra("/media/Extras/Film/a.mkv", "/media"));
  // A folder name that is not UTF-8 is passed over, and so is a stem that is not.
  EXPECT_FALSE(is_extra("/media/lib/\xFF trailers/a.mkv", "/media/lib"));
  EXPECT_FALSE(is_extra("/media/lib/\xFF trailer.mkv", "/media/lib"));
}

TEST(WalkNames, StemAndNameText) {
  EXPECT_EQ(file_name_text("/r/Film.2019.mkv"), "Film.2019.mkv");
  EXPECT_EQ(stem_text("/r/Film.2019.mkv"), "Film.2019");
  EXPECT_EQ(stem_text("/r/.hidden"), ".hidden");
  EXPECT_EQ(file_extension("/r/.hidden"), std::nullopt);
  EXPECT_EQ(file_extension("/r/name."), "");
  EXPECT_EQ(stem_text("/r/\xFF.mkv"), "");
  EXPECT_EQ(file_name_text("/r/\xFF.mkv"), "");
  EXPECT_TRUE(is_iso_image("/r/Film.ISO"));
  EXPECT_FALSE(is_iso_image("/r/Film.mkv"));
}

TEST(WalkNames, ParentFolderNamesNearestFirst) {
  EXPECT_EQ(parent_folder_names("Series\\Season 1\\E01.mkv"),
            (std::vector<std::string>{"Season 1", "Series"}));
  EXPECT_EQ(parent_folder_names("E01.mkv"), std::vector<std::string>{});
  EXPECT_EQ(parent_folder_names(""), std::vector<std::string>{});
  EXPECT_EQ(parent_folder_names("Film"), std::vector<std::string>{});  // a disc unit at the top
  EXPECT_EQ(parent_folder_names("A\\\xFF\\B\\c.mkv"), (std::vector<std::string>{"B", "A"}));
}

}  // namespace
}  // namespace corvana::scan
