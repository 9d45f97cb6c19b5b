// Publishing with the real rclone into an alias remote that points at a temporary folder.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "db/support/fixture.hpp"
#include "platform/process.hpp"
#include "support/path_variable.hpp"
#include "web_sync/publish_support.hpp"
#include "web_sync/rclone_publish.hpp"
#include "web_sync/sync_task.hpp"

namespace corvana::web_sync {
namespace {

namespace fs = std::filesystem;
using testing::Catalogue;
using testing::read_file;
using testing::RecordingSink;
using testing::TempDir;

// Every file below `dir`, as relative paths.
std::set<std::string> files_below(const fs::path& dir) {
  std::set<std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) out.insert(fs::relative(e.path(), dir).string());
  }
  return out;
}

// A remote "dest" in rclone's configuration for this test, standing for the folder `remote`.
struct AliasRemote {
  TempDir remote_dir;
  fs::path remote = remote_dir / "remote";
  TempDir config_dir;
  fs::path config = config_dir.write("rclone.conf", "[dest]\ntype = alias\nremote = " + remote.string() + "\n");
  testing::EnvironmentVariable variable{"RCLONE_CONFIG", config.string()};

  AliasRemote() { fs::create_directories(remote); }
};

std::string rclone_program() {
  const auto found = platform::find_program_on_path("rclone");
  EXPECT_TRUE(found.has_value()) << "rclone is not installed";
  return found ? found->string() : "rclone";
}

struct RealPublish {
  AliasRemote alias;
  Catalogue cat;
  TempDir root;
  fs::path data = root / "Corvana/data";
  fs::path site = root / "web-dist";
  model::AppConfig config;
  RecordingSink events;
  SyncEnvironment env;

  explicit RealPublish(std::string target) {
    root.write("Corvana/data/posters/1.jpg", "poster");
    root.write("Corvana/data/people/2.jpg", "face");
    root.write("web-dist/index.html", "<html>");
    root.write("web-dist/assets/app.js", "js");
    config.web_sync_target = std::move(target);
    config.web_dist_dir = site.string();
    config.rclone_path = rclone_program();
    env.load_config = [this](const fs::path&) -> common::Result<model::AppConfig> { return config; };
    env.exe_dir = [this]() -> common::Result<fs::path> { return root.path(); };
  }

  common::Result<WebSyncResult> run(bool shell_only = false) {
    return sync_website_task(data, cat.db(), shell_only, events, env);
  }
};

TEST(RealRclone, PublishesShellDataAndImages) {
  RealPublish p("dest:site");
  p.cat.add_work({.title = "Heat", .poster_path = "posters/1.jpg"});
  p.cat.add_work({.title = "Ronin"});

  auto r = p.run();
  ASSERT_TRUE(r) << common::error_to_string(r.error());
  EXPECT_EQ(r->media_count, 2u);
  EXPECT_TRUE(r->shell_uploaded);
  EXPECT_FALSE(r->last_stats.empty()) << "rclone's statistics line";
  const fs::path out = p.alias.remote / "site";
  EXPECT_EQ(files_below(out), (std::set<std::string>{"index.html", "assets/app.js", "data/wall.json", "data/filters.json",
                                                     "data/people.json", "data/media/1.json", "data/media/2.json",
                                                     "images/posters/1.jpg", "images/people/2.jpg"}));
  EXPECT_EQ(read_file(out / "data/wall.json"), read_file(p.site / "data/wall.json"));
  EXPECT_EQ(read_file(out / "images/posters/1.jpg"), "poster");

  // The next publish mirrors the data: a removed work's file goes from the remote too.
  p.cat.exec("DELETE FROM media_items WHERE title = 'Ronin'");
  r = p.run();
  ASSERT_TRUE(r) << common::error_to_string(r.error());
  EXPECT_FALSE(fs::exists(out / "data/media/2.json"));
  EXPECT_TRUE(fs::exists(out / "images/posters/1.jpg"));

  // Shell only: one step, the shell's files.
  p.root.write("web-dist/assets/more.js", "more");
  p.events.payloads.clear();
  r = p.run(true);
  ASSERT_TRUE(r) << common::error_to_string(r.error());
  EXPECT_EQ(read_file(out / "assets/more.js"), "more");
  EXPECT_EQ(p.events.messages().front(), "上传 App 外壳…");
}

TEST(RealRclone, TargetsOfTheRemotesOwnFolder) {
  for (const std::string target : {"dest:", "dest:/"}) {
    SCOPED_TRACE(target);
    RealPublish p(target);
    p.cat.add_work({.title = "Heat"});
    const auto r = p.run();
    ASSERT_TRUE(r) << common::error_to_string(r.error());
    EXPECT_EQ(r->target, target);
    // Data and images land beside the shell.
    EXPECT_EQ(files_below(p.alias.remote),
              (std::set<std::string>{"index.html", "assets/app.js", "data/wall.json", "data/filters.json",
                                     "data/people.json", "data/media/1.json", "images/posters/1.jpg",
                                     "images/people/2.jpg"}));
  }
}

TEST(RealRclone, TheDeleteGuardLeavesTheRemoteUnchanged) {
  RealPublish p("dest:site");
  p.config.web_sync_max_delete = 1;
  p.cat.add_work({.title = "Heat"});
  // A remote from an earlier publish: its own shell, two works since removed, an image.
  p.alias.remote_dir.write("remote/site/index.html", "<html>old shell");
  p.alias.remote_dir.write("remote/site/assets/app.js", "old js");
  for (const char* id : {"100", "101"}) p.alias.remote_dir.write(std::string("remote/site/data/media/") + id + ".json", "old");
  p.alias.remote_dir.write("remote/site/images/posters/9.jpg", "old poster");
  // The site folder holds a new shell (index.html "<html>", assets/app.js "js").
  const auto before = testing::tree_of(p.alias.remote);

  const auto r = p.run();
  ASSERT_FALSE(r);
  const std::string message = common::error_to_string(r.error());
  EXPECT_TRUE(message.starts_with("rclone 发布失败（退出码 ")) << message;
  EXPECT_TRUE(message.ends_with(kDeleteGuardHint)) << message;
  // Not the shell, not the data, not an image: every remote file as it was, byte for byte.
  EXPECT_EQ(testing::tree_of(p.alias.remote), before);

  // With a high enough limit the whole publish goes through.
  p.config.web_sync_max_delete = 2;
  ASSERT_TRUE(p.run());
  EXPECT_EQ(read_file(p.alias.remote / "site/index.html"), "<html>");
  EXPECT_FALSE(fs::exists(p.alias.remote / "site/data/media/100.json"));
  EXPECT_TRUE(fs::exists(p.alias.remote / "site/data/media/1.json"));
}

TEST(RealRclone, UnknownRemoteFailsWithRclonesOwnWords) {
  RealPublish p("nosuchremote:site");
  const auto r = p.run();
  ASSERT_FALSE(r);
  const std::string message = common::error_to_string(r.error());
  EXPECT_TRUE(message.starts_with("rclone 发布失败（退出码 ")) << message;
  EXPECT_NE(message.find("nosuchremote"), std::string::npos) << message;
}

}  // namespace
}  // namespace corvana::web_sync
