// The backup and publishing commands through the dispatcher, with a fake rclone.
#include <gtest/gtest.h>

#include "harness.hpp"
#include "web_sync/publish_support.hpp"

namespace corvana::app {
namespace {

// Fake rclone script. With --dry-run it exits at once. Otherwise it writes its first and third
// arguments to stderr (for example "copy vps:/www"), which the publish passes on as progress and
// lastStats.
constexpr std::string_view kQuietRclone = R"(
for a in "$@"; do [ "$a" = --dry-run ] && exit 0; done
echo "$1 $3" >&2)";

class OutletCommands : public ::testing::Test {
 protected:
  // Each test starts with a config that publishes to target vps:/www from a site folder holding
  // index.html, using the fake rclone. The config is written with app_config_file_text, in the
  // form the app reads back.
  OutletCommands() {
    site_.write("index.html", "<html>");
    model::AppConfig config;
    config.web_sync_target = "vps:/www";
    config.web_dist_dir = site_.path().string();
    config.rclone_path = rclone_.program().string();
    h_.write_config(model::app_config_file_text(config));
  }

  Harness h_;
  testing::TempDir dest_;
  testing::TempDir site_;
  testing::FakeRclone rclone_{kQuietRclone};
};

// The answer is the archive path. The archive is in destDir, its name starts with the backup
// prefix, and its first bytes are the zip local-file header "PK\x03\x04".
TEST_F(OutletCommands, ExportBackupAnswersTheArchivesPath) {
  h_.cat.add_work({.title = "Heat"});
  h_.data.write("posters/1.jpg", "p");
  const json answer = h_.value("export_backup", json{{"destDir", dest_.path().string()}, {"includeImages", true}}.dump());
  const fs::path archive = answer.get<std::string>();
  EXPECT_EQ(archive.parent_path(), dest_.path());
  EXPECT_TRUE(archive.filename().string().starts_with("corvana-backup-"));
  EXPECT_EQ(testing::read_file(archive).substr(0, 4), "PK\x03\x04");
}

// A missing destination, a missing includeImages and a relative folder each fail before any write,
// as the still-empty destination shows.
TEST_F(OutletCommands, ExportBackupFailures) {
  const std::string missing = (dest_ / "missing").string();
  EXPECT_EQ(h_.error("export_backup", json{{"destDir", missing}, {"includeImages", false}}.dump()),
            "备份目标目录不存在或不是目录：" + missing);
  EXPECT_EQ(h_.error("export_backup", json{{"destDir", dest_.path().string()}}.dump()),
            "命令 export_backup 的参数 includeImages 无效：缺少该参数");
  EXPECT_TRUE(fs::is_empty(dest_.path()));
  // A relative folder would be the program's current one.
  EXPECT_EQ(h_.error("export_backup", json{{"destDir", "."}, {"includeImages", false}}.dump()),
            "路径必须为绝对路径，收到相对路径：.");
}

TEST_F(OutletCommands, SyncWebsiteFullAndShellOnly) {
  h_.cat.add_work({.title = "Heat"});
  // A full publish generates the data, uploads the shell, syncs the data and copies the images.
  // Each step message is followed by the fake rclone's stderr line, and lastStats is the last of
  // those lines.
  const json full = h_.value("sync_website", R"({"shellOnly":false})");
  EXPECT_EQ(full, json::parse(R"({"target":"vps:/www","webDist":")" + site_.path().string() +
                              R"(","mediaCount":1,"peopleCount":0,"shellUploaded":true,)"
                              R"("lastStats":"copy vps:/www/images"})"));
  std::vector<std::string> messages;
  for (const auto& p : h_.app->payloads("web-sync://progress")) messages.push_back(p.at("message"));
  EXPECT_EQ(messages, (std::vector<std::string>{"正在生成网页数据…", "上传 App 外壳…", "copy vps:/www", "同步数据…",
                                                "sync vps:/www/data", "上传图片…", "copy vps:/www/images"}));
  // The generated data lands inside the site folder, one JSON file per work.
  EXPECT_TRUE(fs::exists(site_ / "data/media/1.json"));

  // shellOnly counts no works and adds exactly two events, the step message and the single copy
  // line.
  const json shell = h_.value("sync_website", R"({"shellOnly":true})");
  EXPECT_EQ(shell["mediaCount"], 0);
  EXPECT_EQ(shell["lastStats"], "copy vps:/www");
  EXPECT_EQ(h_.app->payloads("web-sync://progress").size(), messages.size() + 2);
}

// A blank target and a broken config each fail with a single message, and neither emits any event.
TEST_F(OutletCommands, SyncWebsiteErrorsAreOneLine) {
  h_.write_config(R"({"webSyncTarget":"  "})");
  EXPECT_EQ(h_.error("sync_website", R"({"shellOnly":false})"),
            "未配置发布目标（rclone 远端，如 corvana-vps:/var/www/corvana）。请在「设置 → 网页发布」填写。");
  h_.write_config("{ not json");
  EXPECT_TRUE(h_.error("sync_website", R"({"shellOnly":true})").starts_with("解析配置文件失败（JSON 格式损坏？）："));
  EXPECT_TRUE(h_.app->events().empty());
}

// Every emit throws, yet the publish completes, reports the shell as uploaded, and rclone runs
// four times.
TEST_F(OutletCommands, AnEventChannelThatFailsDoesNotStopThePublish) {
  h_.app->throw_on_emit = true;
  const json result = h_.value("sync_website", R"({"shellOnly":false})");
  EXPECT_TRUE(result["shellUploaded"].get<bool>());
  EXPECT_EQ(rclone_.runs().size(), 4u);
}

}  // namespace
}  // namespace corvana::app
