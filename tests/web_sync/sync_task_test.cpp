// The publishing driver: settings, the site folder, the order of its checks, its answer and the
// events of each mode, with a fake rclone.
#include "web_sync/sync_task.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/support/fixture.hpp"
#include "web_sync/publish_support.hpp"
#include "web_sync/rclone_publish.hpp"

namespace corvana::web_sync {
namespace {

namespace fs = std::filesystem;
using testing::Catalogue;
using testing::FakeRclone;
using testing::RecordingSink;
using testing::TempDir;

// A dry run (any --dry-run argument) exits 0 without output; any other run prints its first and
// third arguments to stderr, which come back as event messages such as "copy vps:/www/".
constexpr std::string_view kQuietRclone = R"(
for a in "$@"; do [ "$a" = --dry-run ] && exit 0; done
echo "$1 $3" >&2)";

// A catalogue, its data folder and a site folder with the shell; the settings are a plain record.
struct Publish {
  Catalogue cat;
  TempDir root;
  fs::path data = root / "Corvana/data";
  fs::path site = root / "web-dist";
  // Built from the script above; the test reads its runs and path through this object.
  FakeRclone rclone{kQuietRclone};
  model::AppConfig config;
  RecordingSink events;
  SyncEnvironment env;

  Publish() {
    fs::create_directories(data);
    fs::create_directories(site);
    root.write("web-dist/index.html", "<html>");
    config.web_sync_target = "vps:/www";
    config.web_dist_dir = site.string();
    config.rclone_path = rclone.program().string();
    // Also checks that the settings are loaded from the data folder.
    env.load_config = [this](const fs::path& dir) -> common::Result<model::AppConfig> {
      EXPECT_EQ(dir, data);
      return config;
    };
    // The executable folder is unrelated to the data folder, as in an installed layout.
    env.exe_dir = [this]() -> common::Result<fs::path> { return root / "bin"; };
  }

  common::Result<WebSyncResult> run(bool shell_only) {
    return sync_website_task(data, cat.db(), shell_only, events, env);
  }
};

TEST(SyncTask, FullPublish) {
  Publish p;
  p.cat.add_work({.title = "Heat"});
  // The ideographic space, space and tab around the target are trimmed; the trailing slash is
  // kept.
  p.config.web_sync_target = "\u3000 vps:/www/ \t";
  const auto r = p.run(false);
  ASSERT_TRUE(r) << common::error_to_string(r.error());
  // lastStats is the last line printed by the last run, the image copy; peopleCount is 0 because
  // Heat has no credits.
  EXPECT_EQ(*r, (WebSyncResult{"vps:/www/", p.site.string(), 1, 0, true, "copy vps:/www/images"}));
  EXPECT_EQ(common::to_json_text(*r),
            R"({"target":"vps:/www/","webDist":")" + p.site.string() +
                R"(","mediaCount":1,"peopleCount":0,"shellUploaded":true,"lastStats":"copy vps:/www/images"})");
  // One generating event, then six uploading events: three step headers, each followed by the line
  // printed by its run.
  EXPECT_EQ(p.events.phases(), (std::vector<std::string>{"generating", "uploading", "uploading", "uploading",
                                                         "uploading", "uploading", "uploading"}));
  EXPECT_EQ(p.events.messages(),
            (std::vector<std::string>{"正在生成网页数据…", "上传 App 外壳…", "copy vps:/www/", "同步数据…",
                                      "sync vps:/www/data", "上传图片…", "copy vps:/www/images"}));
  EXPECT_EQ(p.events.payloads.front(), R"({"phase":"generating","message":"正在生成网页数据…"})");
  EXPECT_TRUE(fs::exists(p.site / "data/media/1.json"));
}

TEST(SyncTask, FullPublishWithoutShell) {
  Publish p;
  // Without index.html the shell step is skipped and shellUploaded is false.
  fs::remove(p.site / "index.html");
  const auto r = p.run(false);
  ASSERT_TRUE(r) << common::error_to_string(r.error());
  EXPECT_FALSE(r->shell_uploaded);
  EXPECT_EQ(p.events.messages(), (std::vector<std::string>{"正在生成网页数据…", "同步数据…", "sync vps:/www/data",
                                                           "上传图片…", "copy vps:/www/images"}));
}

TEST(SyncTask, ShellOnlyExportsNothing) {
  Publish p;
  p.cat.add_work({.title = "Heat"});
  const auto r = p.run(true);
  ASSERT_TRUE(r) << common::error_to_string(r.error());
  // The shell-only answer reports zero counts and the target as configured.
  EXPECT_EQ(*r, (WebSyncResult{"vps:/www", p.site.string(), 0, 0, true, "copy vps:/www"}));
  EXPECT_EQ(p.events.messages(), (std::vector<std::string>{"上传 App 外壳…", "copy vps:/www"}));
  EXPECT_FALSE(fs::exists(p.site / "data/wall.json"));
  // Nothing but the shell copy ran.
  EXPECT_EQ(p.rclone.runs().size(), 1u);
}

TEST(SyncTask, TargetIsRequiredAndCheckedFirst) {
  // Unset, empty, and only whitespace (including U+3000 and U+00A0) give the same error.
  for (const std::optional<std::string>& target : {std::optional<std::string>{}, std::optional<std::string>{""},
                                                   std::optional<std::string>{"\u3000\u00a0 \t\n"}}) {
    Publish p;
    p.config.web_sync_target = target;
    // The missing site folder would fail too, but the target is checked first.
    p.config.web_dist_dir = (p.root / "missing").string();  // reported only after the target
    const auto r = p.run(false);
    ASSERT_FALSE(r);
    EXPECT_EQ(common::error_to_string(r.error()),
              "未配置发布目标（rclone 远端，如 corvana-vps:/var/www/corvana）。请在「设置 → 网页发布」填写。");
    EXPECT_TRUE(p.events.payloads.empty());
  }
}

TEST(SyncTask, MissingSiteFolderBeforeAnythingElse) {
  Publish p;
  p.cat.add_work({.title = "Heat"});
  const fs::path missing = p.root / "no-site";
  // Spaces around the path are trimmed before the check.
  p.config.web_dist_dir = " " + missing.string() + " ";
  const auto r = p.run(false);
  ASSERT_FALSE(r);
  EXPECT_EQ(common::error_to_string(r.error()),
            "web-dist 目录不存在：" + missing.string() +
                "。请先在项目里执行 `网页外壳的构建命令` 生成网页外壳到该目录（首次发布必须含一次外壳）。");
  EXPECT_TRUE(p.events.payloads.empty());
  EXPECT_TRUE(p.rclone.runs().empty());
  EXPECT_FALSE(fs::exists(missing));
}

TEST(SyncTask, SettingsErrorsPassUnchanged) {
  Publish p;
  p.env.load_config = [](const fs::path&) -> common::Result<model::AppConfig> {
    // The settings error is returned as is, and no event is sent.
    return common::fail("解析配置文件失败（JSON 格式损坏？）：/x/config.json", common::Error("bad"));
  };
  const auto r = p.run(false);
  ASSERT_FALSE(r);
  EXPECT_EQ(common::error_to_string(r.error()), "解析配置文件失败（JSON 格式损坏？）：/x/config.json: bad");
  EXPECT_TRUE(p.events.payloads.empty());
}

TEST(SyncTask, DefaultSiteFolder) {
  // Installed: the executable's folder is elsewhere; the site goes beside the data folder.
  Publish installed;
  // A whitespace-only setting counts as unset, so the default applies: beside the data folder,
  // under the data folder's parent.
  installed.config.web_dist_dir = "  ";
  installed.root.write("Corvana/web-dist/index.html", "<html>");
  auto r = installed.run(true);
  ASSERT_TRUE(r) << common::error_to_string(r.error());
  EXPECT_EQ(r->web_dist, (installed.root / "Corvana/web-dist").string());

  // Portable: the data folder lies beside the executable, and so does the site.
  Publish portable;
  portable.config.web_dist_dir.reset();
  // The executable folder, written with "../", is the data folder's parent, so the site goes under
  // it and the answer keeps that path as given.
  portable.env.exe_dir = [&]() -> common::Result<fs::path> { return portable.root / "Corvana/data/../"; };
  portable.data = portable.root / "Corvana/data/";
  portable.root.write("Corvana/web-dist/index.html", "<html>");
  r = portable.run(true);
  ASSERT_TRUE(r) << common::error_to_string(r.error());
  EXPECT_EQ(r->web_dist, (portable.root / "Corvana/data/../web-dist").string());

  // The executable's folder cannot be found.
  Publish lost;
  lost.config.web_dist_dir.reset();
  lost.env.exe_dir = []() -> common::Result<fs::path> { return common::fail("可执行文件路径缺少父目录"); };
  // With no site folder set, failing to find the executable's folder fails the publish before any
  // event.
  r = lost.run(false);
  ASSERT_FALSE(r);
  EXPECT_EQ(common::error_to_string(r.error()), "可执行文件路径缺少父目录");
  EXPECT_TRUE(lost.events.payloads.empty());
}

TEST(SyncTask, RclonePathAndDeleteLimit) {
  Publish p;
  // The path is trimmed, including the trailing U+3000, before it is run.
  p.config.rclone_path = "  " + p.rclone.program().string() + "\u3000";
  p.config.web_sync_max_delete = 0;
  ASSERT_TRUE(p.run(false));
  const auto runs = p.rclone.runs();
  ASSERT_EQ(runs.size(), 4u);
  // The third run carries the delete limit as "--max-delete" "0": a limit of zero is passed on,
  // not dropped.
  EXPECT_EQ(runs[2][3], "--max-delete");
  EXPECT_EQ(runs[2][4], "0");
}

TEST(SyncTask, SiteFolderThatIsAFile) {
  Publish p;
  p.root.write("site-file", "x");
  p.config.web_dist_dir = (p.root / "site-file").string();
  auto shell_only = p.run(true);
  ASSERT_FALSE(shell_only);
  // Shell-only looks for index.html in the site folder and fails there.
  EXPECT_TRUE(common::error_to_string(shell_only.error()).starts_with("web-dist 没有 App 外壳（index.html）："));
  auto full = p.run(false);
  ASSERT_FALSE(full);
  // A full publish fails earlier, when the export tries to create its folders inside the file.
  EXPECT_TRUE(common::error_to_string(full.error()).starts_with("创建 data/media 目录失败: "))
      << common::error_to_string(full.error());
}

TEST(SyncTask, RcloneThatCannotStartAfterTheExport) {
  Publish p;
  fs::remove(p.site / "index.html");
  p.cat.add_work({.title = "Heat"});
  // A program that does not exist; it is only found missing when the first run is tried.
  p.config.rclone_path = (p.root / "no-rclone").string();
  const auto r = p.run(false);
  ASSERT_FALSE(r);
  EXPECT_EQ(common::error_to_string(r.error()),
            "启动 rclone 失败（路径：" + (p.root / "no-rclone").string() +
                "）。请确认已安装 rclone 或在「设置 → 网页发布」指定其路径。: No such file or directory");
  // The export runs before rclone is started, so its files stay behind.
  EXPECT_TRUE(fs::exists(p.site / "data/media/1.json")) << "the export already ran";
  // Without a shell the first run is the data sync, so its header is the last message.
  EXPECT_EQ(p.events.messages(), (std::vector<std::string>{"正在生成网页数据…", "同步数据…"}));
}

TEST(SyncTask, AnOrdinaryFolderKeepsItsData) {
  // A site folder set by mistake to a folder of the user's own, and no rclone at all.
  Publish p;
  p.cat.add_work({.title = "Heat"});
  const fs::path documents = p.root / "Documents";
  // A foreign file beside a name the export would write; the guard must refuse the whole folder.
  p.root.write("Documents/data/thesis.txt", "years of work");
  p.root.write("Documents/data/wall.json", "mine");
  p.config.web_dist_dir = documents.string();
  p.config.rclone_path = (p.root / "no-rclone").string();
  const auto before = testing::tree_of(documents);

  const auto r = p.run(false);
  ASSERT_FALSE(r);
  EXPECT_EQ(common::error_to_string(r.error()), "网页数据目录里有不是 Corvana 写的文件，未做任何改动：" +
                                                    (documents / "data").string() + "\n" +
                                                    (documents / "data/thesis.txt").string());
  // Refused before any change and before rclone was needed, with only the generating message sent.
  EXPECT_EQ(testing::tree_of(documents), before);
  EXPECT_EQ(p.events.messages(), std::vector<std::string>{"正在生成网页数据…"});
}

}  // namespace
}  // namespace corvana::web_sync
