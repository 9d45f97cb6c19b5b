#include "model/app_config.hpp"

#include <gtest/gtest.h>

namespace corvana::model {
namespace {

AppConfig parsed(std::string_view text) {
  auto r = parse_app_config(text);
  EXPECT_TRUE(r.has_value()) << text << " -> " << (r ? "" : r.error().message());
  return r.value_or(AppConfig{});
}

TEST(AppConfig, MissingKeysTakeTheirDefaultsAndUnknownKeysAreSkipped) {
  const AppConfig d = app_config_default();
  EXPECT_TRUE(d.player_args.empty());
  EXPECT_EQ(d.tmdb_language, "zh-CN");
  EXPECT_EQ(d.web_sync_max_delete, 100u);
  EXPECT_FALSE(d.tmdb_include_adult);
  EXPECT_EQ(d.tmdb_api_key, std::nullopt);

  EXPECT_EQ(parsed(" {} \r\n"), d);
  AppConfig with_key = d;
  with_key.tmdb_api_key = "abc";
  EXPECT_EQ(parsed(R"({"tmdbApiKey":"abc","futureKey":{"deep":[1,[2,{"x":null}]]},"TMDBAPIKEY":1})"),
            with_key);
  EXPECT_TRUE(parsed(R"({"playerArgs":[]})").player_args.empty());
  EXPECT_EQ(parsed(R"({"tmdbApiKey":"  "})").tmdb_api_key, "  ");  // kept as given
}

TEST(AppConfig, ReadsTheArrayFormInFileOrder) {
  const AppConfig full = parsed(
      R"(["C:/p.exe",["/new"],"k","en-US","socks5://h",true,"/site","/bin/rclone","r:site",7])");
  EXPECT_EQ(full.potplayer_path, "C:/p.exe");
  EXPECT_EQ(full.player_args, std::vector<std::string>{"/new"});
  EXPECT_EQ(full.tmdb_proxy, "socks5://h");
  EXPECT_TRUE(full.tmdb_include_adult);
  EXPECT_EQ(full.web_sync_target, "r:site");
  EXPECT_EQ(full.web_sync_max_delete, 7u);

  const AppConfig shorter = parsed(R"([null,["a","b"],"k"])");
  EXPECT_EQ(shorter.player_args, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(shorter.tmdb_api_key, "k");
  EXPECT_EQ(shorter.tmdb_language, "zh-CN");
}

TEST(AppConfig, RefusesValuesOfTheWrongTypeAndBrokenText) {
  struct Case {
    std::string text;
    std::string_view fault;
  };
  const Case cases[] = {
      {R"({"tmdbLanguage":null})", "invalid type: null, expected a string"},
      {R"({"webSyncMaxDelete":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"webSyncMaxDelete":4294967296})", "expected u32"},
      {R"({"webSyncMaxDelete":1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"tmdbIncludeAdult":"true"})", "expected a boolean"},
      {R"({"playerArgs":null})", "expected a sequence"},
      {R"({"playerArgs":["a",1]})", "invalid type: integer `1`, expected a string"},
      {R"({"tmdbProxy":1})", "expected a string"},
      {"{\n  \"tmdbApiKey\": \"a\",\n  \"tmdbApiKey\": null\n}", "duplicate field `tmdbApiKey` at line 3"},
      {R"([null,["/current"],null,"zh-CN",null,false,null,null,null,100,null])", "invalid length 11"},
      {R"("text")", "expected struct AppConfig"},
      {"", "unexpected end of input"},
      {"\xEF\xBB\xBF{}", "byte-order mark"},
      {"{} x", "expected end of input"},
      {"{\"x\":" + std::string(128, '[') + std::string(128, ']') + "}", "recursion limit"},
  };
  for (const auto& c : cases) {
    const auto r = parse_app_config(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_NE(r.error().message().find(c.fault), std::string::npos) << r.error().message();
  }
  // 128 levels in all, the object itself included, are still read.
  EXPECT_TRUE(parse_app_config("{\"x\":" + std::string(127, '[') + std::string(127, ']') + "}"));
}

TEST(AppConfig, FileTextHasThePrettyLayoutAndReadsBack) {
  EXPECT_EQ(app_config_file_text(app_config_default()),
            "{\n"
            "  \"potplayerPath\": null,\n"
            "  \"playerArgs\": [],\n"
            "  \"tmdbApiKey\": null,\n"
            "  \"tmdbLanguage\": \"zh-CN\",\n"
            "  \"tmdbProxy\": null,\n"
            "  \"tmdbIncludeAdult\": false,\n"
            "  \"webDistDir\": null,\n"
            "  \"rclonePath\": null,\n"
            "  \"webSyncTarget\": null,\n"
            "  \"webSyncMaxDelete\": 100\n"
            "}");

  AppConfig c;
  c.player_args = {};
  c.potplayer_path = "D:\\播放器\\\"p\".exe";
  c.tmdb_include_adult = true;
  c.web_sync_max_delete = 4294967295u;
  const std::string text = app_config_file_text(c);
  EXPECT_NE(text.find("  \"playerArgs\": [],\n"), std::string::npos);
  EXPECT_NE(text.find(R"("potplayerPath": "D:\\播放器\\\"p\".exe",)"), std::string::npos);
  EXPECT_EQ(parsed(text), c);

  c.player_args = {"/a", "/b"};
  EXPECT_NE(app_config_file_text(c).find("  \"playerArgs\": [\n    \"/a\",\n    \"/b\"\n  ],\n"),
            std::string::npos);
}

TEST(AppConfig, CompactFormHasTheTenKeysInOrder) {
  common::JsonWriter w;
  write_app_config(w, app_config_default());
  EXPECT_EQ(w.str(),
            R"({"potplayerPath":null,"playerArgs":[],"tmdbApiKey":null,)"
            R"("tmdbLanguage":"zh-CN","tmdbProxy":null,"tmdbIncludeAdult":false,"webDistDir":null,)"
            R"("rclonePath":null,"webSyncTarget":null,"webSyncMaxDelete":100})");
}

}  // namespace
}  // namespace corvana::model
