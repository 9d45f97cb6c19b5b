// config.json: read at each use with the defaults for what is missing, saved whole and privately.
#include "app/config_file.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "harness.hpp"
#include "support/temp_dir.hpp"

namespace corvana::app {
namespace {

using testing::read_file;
using testing::TempDir;

// Returns the permission bits of `p`, including the setuid, setgid and sticky bits kept by the
// 07777 mask. A failed stat records a test failure but still returns the mask of the zeroed
// struct, which is 0.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Without config.json, get_config answers every default in the key order shown. fs::is_empty then
// shows the read created nothing in the data folder, not even a temporary file.
TEST(ConfigFile, WithoutAFileTheDefaultsAreAnsweredAndNothingIsWritten) {
  Harness h;
  EXPECT_EQ(h.call("get_config").text,
            R"({"potplayerPath":null,"playerArgs":[],"tmdbApiKey":null,"tmdbLanguage":"zh-CN",)"
            R"("tmdbProxy":null,"tmdbIncludeAdult":false,"webDistDir":null,"rclonePath":null,)"
            R"("webSyncTarget":null,"webSyncMaxDelete":100})");
  EXPECT_TRUE(fs::is_empty(h.data.path()));
}

TEST(ConfigFile, SetConfigWritesThePrettyLayoutPrivatelyAndGetConfigReadsItBack) {
  Harness h;
  // Stale leftovers of an interrupted save, readable by others.
  h.data.write("config.json.tmp", "old");
  ::chmod((h.data / "config.json.tmp").c_str(), 0644);
  // The value carries a blank API key, non-ASCII text and 4294967295, the largest u32, so the
  // round trip checks that none of these is trimmed, escaped or narrowed.
  const std::string config =
      R"({"potplayerPath":"/usr/bin/mpv","playerArgs":[],"tmdbApiKey":" ","tmdbLanguage":"中文",)"
      R"("tmdbProxy":null,"tmdbIncludeAdult":true,"webDistDir":"/srv/站点","rclonePath":null,)"
      R"("webSyncTarget":"r:s","webSyncMaxDelete":4294967295})";
  // The setting travels under the key "config", and a successful save answers the JSON text null.
  ASSERT_EQ(h.call("set_config", R"({"config":)" + config + "}").text, "null");

  // The saved layout has two-space indents, one key per line, non-ASCII characters written as they
  // are, and no trailing newline.
  EXPECT_EQ(read_file(h.data / "config.json"),
            "{\n"
            "  \"potplayerPath\": \"/usr/bin/mpv\",\n"
            "  \"playerArgs\": [],\n"
            "  \"tmdbApiKey\": \" \",\n"
            "  \"tmdbLanguage\": \"中文\",\n"
            "  \"tmdbProxy\": null,\n"
            "  \"tmdbIncludeAdult\": true,\n"
            "  \"webDistDir\": \"/srv/站点\",\n"
            "  \"rclonePath\": null,\n"
            "  \"webSyncTarget\": \"r:s\",\n"
            "  \"webSyncMaxDelete\": 4294967295\n"
            "}");
  // The result is 0600 even though the stale config.json.tmp was 0644, so the save does not keep
  // the leftover's permissions.
  EXPECT_EQ(mode_of(h.data / "config.json"), 0600u);
  // No temporary file remains after a successful save.
  EXPECT_FALSE(fs::exists(h.data / "config.json.tmp"));
  // get_config answers the compact text byte for byte as it was sent.
  EXPECT_EQ(h.call("get_config").text, config);
}

// The array form fills fields by position. Here [null,["--fs"],"k"] sets playerArgs and
// tmdbApiKey, and tmdbLanguage, which is past the end, keeps its default.
TEST(ConfigFile, AShorterArrayAndUnknownKeysReadWithDefaults) {
  TempDir t;
  t.write("config.json", R"([null,["--fs"],"k"])");
  auto c = load_config(t.path());
  ASSERT_TRUE(c);
  EXPECT_EQ(c->player_args, std::vector<std::string>{"--fs"});
  EXPECT_EQ(c->tmdb_api_key, "k");
  EXPECT_EQ(c->tmdb_language, "zh-CN");

  // The unknown key "later" is skipped along with its nested value. The result equals a default
  // AppConfig apart from the key.
  t.write("config.json", R"({"tmdbApiKey":"k","later":{"a":[1,2]}})");
  c = load_config(t.path());
  ASSERT_TRUE(c);
  model::AppConfig expected;
  expected.tmdb_api_key = "k";
  EXPECT_EQ(*c, expected);
}

TEST(ConfigFile, ABrokenFileFailsEveryLoadWithItsPathAndTheReadersPlace) {
  struct Case {
    std::string text;
    std::string cause;  // part of the innermost message
  };
  // The cases are: a leading byte-order mark; a repeated key reported with its line; 128 nested
  // arrays, past the recursion limit; an 11-element array, one longer than the ten fields; an
  // empty file; and -1 for a u32 field.
  const Case cases[] = {
      {"\xEF\xBB\xBF{}", "byte-order mark"},
      {"{\"tmdbApiKey\":\"a\",\n\"tmdbApiKey\":\"b\"}", "duplicate field `tmdbApiKey` at line 2"},
      {"{\"x\":" + std::string(128, '[') + std::string(128, ']') + "}", "recursion limit"},
      {R"([null,[],null,"zh-CN",null,false,null,null,null,100,null])", "invalid length 11"},
      {"", "unexpected end of input"},
      {R"({"webSyncMaxDelete":-1})", "expected u32"},
  };
  for (const auto& c : cases) {
    TempDir t;
    t.write("config.json", c.text);
    const auto r = load_config(t.path());
    ASSERT_FALSE(r) << c.text;
    // Every parse failure gets the same outer message, which names the file's full path. Only the
    // root cause differs from case to case.
    EXPECT_EQ(r.error().message(), "解析配置文件失败（JSON 格式损坏？）：" + (t / "config.json").string());
    EXPECT_NE(r.error().root_cause().find(c.cause), std::string::npos) << r.error().root_cause();
  }

  TempDir t;
  // A 0xff byte inside a string is not valid UTF-8. It gets the read-failure message rather than
  // the parse-failure one above.
  t.write("config.json", "{\"tmdbApiKey\":\"\xff\"}");
  const auto r = load_config(t.path());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "读取配置文件失败：" + (t / "config.json").string());
}

TEST(ConfigFile, AFailedSaveLeavesTheOldFile) {
  TempDir t;
  t.write("blocker", "x");
  // A plain file called blocker stands where a folder is needed, so creating the data folder
  // fails. The error names the data path that was wanted.
  const auto no_dir = save_config(t / "blocker" / "data", model::AppConfig{});
  ASSERT_FALSE(no_dir);
  EXPECT_EQ(no_dir.error().message(), "创建数据目录失败：" + (t / "blocker" / "data").string());

  // config.json is a folder: the rename cannot replace it.
  fs::create_directories(t / "data" / "config.json");
  // The temporary file is written, but the rename fails because a folder holds the name. The
  // folder stays in place and config.json.tmp is left behind.
  const auto no_rename = save_config(t / "data", model::AppConfig{});
  ASSERT_FALSE(no_rename);
  EXPECT_EQ(no_rename.error().message(), "替换配置文件失败：" + (t / "data" / "config.json").string());
  EXPECT_TRUE(fs::is_directory(t / "data" / "config.json"));
  EXPECT_TRUE(fs::exists(t / "data" / "config.json.tmp"));
}

TEST(ConfigFile, SetConfigRefusesAnArgumentThatDoesNotFitAndOverwritesABrokenFile) {
  Harness h;
  h.write_config("{ broken");
  // An argument that does not fit is refused with the reader's own message, including its column,
  // before anything is written.
  EXPECT_EQ(h.error("set_config", R"({"config":{"playerArgs":null}})"),
            "命令 set_config 的参数 config 无效：invalid type: null, expected a sequence at line 1 "
            "column 18");
  // The broken file is still there byte for byte after the refusal.
  EXPECT_EQ(read_file(h.data / "config.json"), "{ broken");
  // A key repeated inside the argument is refused too, unlike the last-one-wins rule for command
  // arguments in general.
  EXPECT_NE(h.error("set_config", R"({"config":{"tmdbApiKey":"a","tmdbApiKey":"b"}})")
                .find("duplicate field `tmdbApiKey`"),
            std::string::npos);

  // A valid argument replaces the broken file without reading it first. get_config then reads back
  // the saved key.
  EXPECT_EQ(h.call("set_config", R"({"config":{"tmdbApiKey":"k"}})").text, "null");
  EXPECT_EQ(value_of(h.call("get_config"))["tmdbApiKey"], "k");
}

}  // namespace
}  // namespace corvana::app
