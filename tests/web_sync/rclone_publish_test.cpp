// The rclone steps with a fake rclone: argument lists, the line handling byte by byte, the tail of
// a failure, the delete guard's hint and the events of each kind of publish.
#include "web_sync/rclone_publish.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/path_variable.hpp"
#include "web_sync/publish_support.hpp"

namespace corvana::web_sync {
namespace {

namespace fs = std::filesystem;
using testing::FakeRclone;
using testing::RecordingSink;
using testing::TempDir;

using Args = std::vector<std::string>;

// Every expected argument list ends with these five, in this order, after the step's own
// arguments.
const Args kStats = {"--stats", "1s", "--stats-one-line", "--stats-log-level", "NOTICE"};

// Takes `args` by value and appends kStats; e.g. {"copy", "a", "b"} comes back with eight items.
Args with_stats(Args args) {
  args.insert(args.end(), kStats.begin(), kStats.end());
  return args;
}

// The cases show that trailing slashes on the target collapse into one separator, that a bare
// remote ("vps:") gets no slash, that an empty target becomes "/data", and that a backslash is not
// taken as a separator.
TEST(RclonePublish, RemoteFolders) {
  struct Case {
    std::string_view target;
    std::string_view data;
  };
  const Case cases[] = {
      {"vps:/var/www/site", "vps:/var/www/site/data"},
      {"vps:/var/www/site/", "vps:/var/www/site/data"},
      {"vps:/var/www/site///", "vps:/var/www/site/data"},
      {"r:p/", "r:p/data"},
      {"vps:/", "vps:/data"},
      {"vps:", "vps:data"},  // the remote's default folder, where the shell goes too
      {"/", "/data"},
      {"///", "/data"},
      {"", "/data"},
      {"r:p\\", "r:p\\/data"},
  };
  for (const auto& c : cases) {
    // Streaming the target labels the failing case, since several cases share one expected value.
    EXPECT_EQ(remote_folder(c.target, "data"), c.data) << c.target;
  }
}

// The shell step copies everything but data and images, the data step syncs with the delete limit,
// and the images step copies. A trailing slash on the local folder is not doubled, and the largest
// 32-bit unsigned limit prints in full decimal.
TEST(RclonePublish, ArgumentListsOfTheThreeSteps) {
  EXPECT_EQ(shell_step_args("/s/web-dist", "vps:/www/"),
            with_stats({"copy", "/s/web-dist", "vps:/www/", "--exclude", "/data/**", "--exclude", "/images/**"}));
  EXPECT_EQ(data_step_args("/s/web-dist", "vps:/www/", 100),
            with_stats({"sync", "/s/web-dist/data", "vps:/www/data", "--max-delete", "100"}));
  EXPECT_EQ(data_step_args("/s/web-dist/", "vps:", 0),
            with_stats({"sync", "/s/web-dist/data", "vps:data", "--max-delete", "0"}));
  EXPECT_EQ(data_step_args("rel", "v:x", 4294967295u),
            with_stats({"sync", "rel/data", "v:x/data", "--max-delete", "4294967295"}));
  EXPECT_EQ(images_step_args("/s/web-dist", "vps:/www"),
            with_stats({"copy", "/s/web-dist/images", "vps:/www/images"}));
}

// One run of a fake whose body is `body`: its events and its answer.
struct FakeRun {
  RecordingSink events;
  // Starts as a success holding "", so each test sees whatever run_rclone puts here.
  common::Result<std::string> answer = std::string();
};

// The fake and its folder (script and argument log) are removed when this returns, so only the
// events and the answer outlive it. The arguments are always {"sync"}.
void run_fake(FakeRun& run, std::string_view body) {
  FakeRclone fake(body);
  run.answer = run_rclone(fake.program().string(), {"sync"}, run.events);
}

// Each case's bytes go to standard error through the shell's printf, which turns \r, \n and %%
// into their bytes.
TEST(RclonePublish, LinesAsTheyAreWritten) {
  struct Case {
    std::string_view label;
    std::string_view stderr_bytes;  // printf format
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"CRLF endings lose their CR", R"(a\r\nb\r\n)", {"a", "b"}},
      {"only one CR is removed", R"(a\r\r\n)", {"a\r"}},
      {"a CR inside a line stays", R"(1%%\r2%%\n)", {"1%\r2%"}},
      {"empty lines count", R"(\n\nx\n\n)", {"", "", "x", ""}},
      {"a last line without a line feed counts", R"(a\nlast)", {"a", "last"}},
      {"nothing at all", "", {}},
      {"beyond ASCII", R"(已传输：\t1 MiB\n)", {"已传输：\t1 MiB"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FakeRun run;
    // The "out" line on standard output never appears in the expected messages, so only standard
    // error lines become events.
    run_fake(run, fmt::format("printf 'out\\n'; printf '{}' >&2", c.stderr_bytes));
    ASSERT_TRUE(run.answer) << common::error_to_string(run.answer.error());
    EXPECT_EQ(run.events.messages(), c.lines);
    // The answer is the last standard error line, or "" when there were none.
    EXPECT_EQ(*run.answer, c.lines.empty() ? "" : c.lines.back());
    for (const auto& phase : run.events.phases()) EXPECT_EQ(phase, "uploading");
    for (const auto& name : run.events.names) EXPECT_EQ(name, "web-sync://progress");
  }
}

// After the line holding byte \377, neither "later" nor the bad line reaches the events or the
// failure's tail, so the error lists only "ok".
TEST(RclonePublish, ALineThatIsNotUtf8EndsTheForwarding) {
  FakeRun run;
  run_fake(run, R"(printf 'ok\nbad \377\nlater\n' >&2; exit 2)");
  EXPECT_EQ(run.events.messages(), std::vector<std::string>{"ok"});
  ASSERT_FALSE(run.answer);
  EXPECT_EQ(common::error_to_string(run.answer.error()), "rclone 发布失败（退出码 2）：\nok");

  // Both pipes are still read to their end: a child that goes on writing is not killed by a
  // closed pipe and its exit code decides.
  FakeRun more;
  run_fake(more, R"(printf 'x\377\n' >&2; i=0; while [ $i -lt 2000 ]; do echo "line $i" >&2; i=$((i+1)); done; exit 0)");
  ASSERT_TRUE(more.answer) << common::error_to_string(more.answer.error());
  // The exit code 0 makes this a success, and the answer stays "" because no line after the bad
  // one is taken as the last.
  EXPECT_EQ(*more.answer, "");
  EXPECT_TRUE(more.events.messages().empty());
}

TEST(RclonePublish, AFailureShowsTheLast40Lines) {
  FakeRun run;
  run_fake(run, R"(i=1; while [ $i -le 45 ]; do echo "line $i" >&2; i=$((i+1)); done; exit 5)");
  ASSERT_FALSE(run.answer);
  std::string want = "rclone 发布失败（退出码 5）：\n";
  for (int i = 6; i <= 45; ++i) want += fmt::format("{}line {}", i == 6 ? "" : "\n", i);
  EXPECT_EQ(common::error_to_string(run.answer.error()), want);
  // The message is the whole error; run_rclone adds no wrapping context.
  EXPECT_EQ(run.answer.error().chain().size(), 1u) << "no further context";
  EXPECT_EQ(run.events.messages().size(), 45u);
}

// The positive cases show matching that ignores case and accepts several spellings of the delete
// limit; "max_delete" with an underscore does not count.
TEST(RclonePublish, TheDeleteGuardsHint) {
  struct Case {
    std::string_view output;
    bool hint;
  };
  const Case cases[] = {
      {"ERROR : --MAX-DELETE threshold", true},
      {"Max Delete reached", true},
      {"maxdelete", true},
      {"Too Many deletes", true},
      {"THRESHOLD REACHED", true},
      {"some other failure", false},
      {"max_delete", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    FakeRun run;
    run_fake(run, fmt::format("echo 'first' >&2; echo '{}' >&2; exit 7", c.output));
    ASSERT_FALSE(run.answer);
    const std::string want = "rclone 发布失败（退出码 7）：\nfirst\n" + std::string(c.output);
    // The hint follows the last output line directly, with no separator of its own.
    EXPECT_EQ(common::error_to_string(run.answer.error()), c.hint ? want + std::string(kDeleteGuardHint) : want);
  }
  // Pins the hint's length in bytes (UTF-8), so any change to its text must update this test.
  EXPECT_EQ(kDeleteGuardHint.size(), 225u);
}

// With no output, the message ends right after the header and its line feed.
TEST(RclonePublish, AFailureWithoutOutput) {
  FakeRun run;
  run_fake(run, "exit 1");
  ASSERT_FALSE(run.answer);
  EXPECT_EQ(common::error_to_string(run.answer.error()), "rclone 发布失败（退出码 1）：\n");
}

TEST(RclonePublish, AChildEndedByASignal) {
  FakeRun run;
  run_fake(run, "echo dying >&2; kill -9 $$");
  ASSERT_FALSE(run.answer);
  // `kill -9 $$` ends the shell by signal 9, and the error reports 137, that is 128 + 9.
  EXPECT_EQ(common::error_to_string(run.answer.error()), "rclone 发布失败（退出码 137）：\ndying");
}

// Each of 8 rounds writes 131072 bytes to standard output and 131072 to standard error. Standard
// error is folded into 129 lines (128 of 1023 bytes and one of 128). Both streams far exceed what
// a pipe holds, so the run only ends if both are drained as they fill.
TEST(RclonePublish, AMegabyteOnBothPipes) {
  FakeRun run;
  run_fake(run, "i=0; while [ $i -lt 8 ]; do head -c 131072 /dev/zero | tr '\\0' 'o'; { head -c 131072 /dev/zero | "
                "tr '\\0' 'e' | fold -w 1023; echo; } >&2; i=$((i+1)); done; echo done >&2");
  ASSERT_TRUE(run.answer) << common::error_to_string(run.answer.error());
  EXPECT_EQ(*run.answer, "done");
  std::size_t bytes = 0;
  for (const auto& m : run.events.messages()) bytes += m.size();
  // Line feeds are dropped, so the message bytes are 8 × 131072 from the folded lines plus the 4
  // of "done"; standard output adds none.
  EXPECT_EQ(bytes, 8u * 131072u + 4u);
}

TEST(RclonePublish, AProgramThatCannotBeStarted) {
  TempDir dir;
  dir.write("not-executable", "#!/bin/sh\n");
  // The text between the program's path and ": " followed by the system's error text.
  const std::string context =
      "）。请确认已安装 rclone 或在「设置 → 网页发布」指定其路径。";
  struct Case {
    std::string program;
    std::string cause;
  };
  // A missing path, a file without execute permission, and a bare name not found on PATH; each is
  // reported with the system's text for its errno.
  const Case cases[] = {
      {(dir / "missing").string(), "No such file or directory"},
      {(dir / "not-executable").string(), "Permission denied"},
      {"corvana-no-such-rclone", "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    RecordingSink events;
    const auto r = run_rclone(c.program, {"copy"}, events);
    ASSERT_FALSE(r);
    EXPECT_EQ(common::error_to_string(r.error()), "启动 rclone 失败（路径：" + c.program + context + ": " + c.cause);
  }
}

TEST(RclonePublish, ABareNameIsSearchedOnPathButNeverInTheCurrentFolder) {
  FakeRclone fake("echo found >&2");
  const fs::path folder = fake.program().parent_path();
  // Kept for both blocks, so the current folder holds an rclone; the first block failing shows
  // that the folder is not searched.
  testing::WorkingFolder here(folder);
  {
    // An empty entry and "." both name the current folder; neither counts.
    testing::PathVariable path("::.:/nonexistent");
    RecordingSink events;
    const auto r = run_rclone("rclone", {"copy"}, events);
    ASSERT_FALSE(r);
    // root_cause is the innermost cause alone, without the context that error_to_string adds.
    EXPECT_EQ(r.error().root_cause(), "No such file or directory");
  }
  {
    // The missing first entry is passed over, and the search goes on to the fake's folder.
    testing::PathVariable path("/nonexistent:" + folder.string());
    RecordingSink events;
    const auto r = run_rclone("rclone", {"copy"}, events);
    ASSERT_TRUE(r) << common::error_to_string(r.error());
    EXPECT_EQ(*r, "found");
  }
}

// A site folder, with or without the shell.
struct SiteFolder {
  // `root` must be declared before `dir`, because `dir`'s initializer uses it.
  TempDir root;
  fs::path dir = root / "web-dist";
  // data and images are always created; only index.html marks the shell.
  explicit SiteFolder(bool shell) {
    fs::create_directories(dir / "data");
    fs::create_directories(dir / "images");
    if (shell) root.write("web-dist/index.html", "<html>");
  }
};

// Writes "<command> <destination>" and a statistics line per run; the dry run says so.
constexpr std::string_view kChattyRclone = R"(
for a in "$@"; do [ "$a" = --dry-run ] && { echo "rehearsal" >&2; exit 0; }; done
echo "$1 $3" >&2
echo "stats of $1 $3" >&2
)";

// The fake prints "$1 $3", the command and the destination, then a statistics line, and answers a
// dry run with "rehearsal".
TEST(RclonePublish, FullPublishWithTheShell) {
  SiteFolder site(true);
  FakeRclone fake(kChattyRclone);
  RecordingSink events;
  const auto r = publish_site(fake.program().string(), site.dir, "vps:/www/", 3, false, events);
  ASSERT_TRUE(r) << common::error_to_string(r.error());
  // The first field is the last statistics line of the last step; the second says whether the
  // shell was uploaded.
  EXPECT_EQ(*r, (PublishOutcome{"stats of copy vps:/www/images", true}));
  const std::string d = site.dir.string();
  // The data step's rehearsal comes before the first upload.
  EXPECT_EQ(fake.runs(), (std::vector<Args>{
                             [&] {
                               // The rehearsal is the data step's exact argument list with
                               // "--dry-run" after the statistics flags.
                               Args a = with_stats({"sync", d + "/data", "vps:/www/data", "--max-delete", "3"});
                               a.emplace_back("--dry-run");
                               return a;
                             }(),
                             with_stats({"copy", d, "vps:/www/", "--exclude", "/data/**", "--exclude", "/images/**"}),
                             with_stats({"sync", d + "/data", "vps:/www/data", "--max-delete", "3"}),
                             with_stats({"copy", d + "/images", "vps:/www/images"}),
                         }));
  // The rehearsal's lines stay out of the page.
  EXPECT_EQ(events.messages(),
            (std::vector<std::string>{"上传 App 外壳…", "copy vps:/www/", "stats of copy vps:/www/", "同步数据…",
                                      "sync vps:/www/data", "stats of sync vps:/www/data", "上传图片…",
                                      "copy vps:/www/images", "stats of copy vps:/www/images"}));
}

TEST(RclonePublish, FullPublishWithoutTheShell) {
  SiteFolder site(false);
  FakeRclone fake(kChattyRclone);
  RecordingSink events;
  // Without index.html, there is no shell announcement or run: three runs, the rehearsal, data and
  // images.
  const auto r = publish_site(fake.program().string(), site.dir, "vps:", 100, false, events);
  ASSERT_TRUE(r) << common::error_to_string(r.error());
  EXPECT_EQ(*r, (PublishOutcome{"stats of copy vps:images", false}));
  EXPECT_EQ(fake.runs().size(), 3u);
  EXPECT_EQ(events.messages(), (std::vector<std::string>{"同步数据…", "sync vps:data", "stats of sync vps:data", "上传图片…",
                                                         "copy vps:images", "stats of copy vps:images"}));
}

TEST(RclonePublish, ShellOnly) {
  SiteFolder site(true);
  FakeRclone fake(kChattyRclone);
  RecordingSink events;
  // Shell only means a single copy run, with no rehearsal, because the data step is not run.
  const auto r = publish_site(fake.program().string(), site.dir, "vps:/www", 100, true, events);
  ASSERT_TRUE(r) << common::error_to_string(r.error());
  EXPECT_EQ(*r, (PublishOutcome{"stats of copy vps:/www", true}));
  EXPECT_EQ(fake.runs().size(), 1u);
  EXPECT_EQ(events.messages(), (std::vector<std::string>{"上传 App 外壳…", "copy vps:/www", "stats of copy vps:/www"}));

  // An index.html that is a folder counts as the shell.
  SiteFolder odd(false);
  fs::create_directories(odd.dir / "index.html");
  EXPECT_TRUE(publish_site(fake.program().string(), odd.dir, "vps:", 1, true, events));
}

TEST(RclonePublish, ShellOnlyWithoutTheShell) {
  SiteFolder site(false);
  FakeRclone fake(kChattyRclone);
  RecordingSink events;
  // The missing shell is found before any rclone run, so neither the log nor the sink records
  // anything.
  const auto r = publish_site(fake.program().string(), site.dir, "vps:", 100, true, events);
  ASSERT_FALSE(r);
  EXPECT_EQ(common::error_to_string(r.error()),
            "web-dist 没有 App 外壳（index.html）：" + site.dir.string() +
                "。请先在项目里执行 `网页外壳的构建命令` 生成外壳到该目录，再更新网页界面。");
  EXPECT_TRUE(fake.runs().empty());
  EXPECT_TRUE(events.payloads.empty());
}

TEST(RclonePublish, TheLastStatisticsLine) {
  // Each step prints the lines given for it; an empty final line keeps the previous step's.
  struct Case {
    std::string_view label;
    bool shell;
    std::string_view shell_out, data_out, images_out;
    std::string_view last;
  };
  const Case cases[] = {
      {"images' line", true, "s", "d", "i", "i"},
      {"images silent", true, "s", "d", "", "d"},
      {"images end on an empty line", true, "s", "d", "i\\n\\n", "d"},
      {"only the shell spoke", true, "s", "", "", "s"},
      {"nobody spoke", false, "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SiteFolder site(c.shell);
    // The destination is "vps:", so "$1$3" tells the three real steps apart. The dry run exits
    // silently, and each step prints its case's bytes through printf.
    FakeRclone fake(fmt::format(R"(
for a in "$@"; do [ "$a" = --dry-run ] && exit 0; done
case "$1$3" in
  copyvps:) printf '{}' >&2 ;;
  syncvps:data) printf '{}' >&2 ;;
  copyvps:images) printf '{}' >&2 ;;
esac)",
                                c.shell_out, c.data_out, c.images_out));
    RecordingSink events;
    const auto r = publish_site(fake.program().string(), site.dir, "vps:", 1, false, events);
    ASSERT_TRUE(r) << common::error_to_string(r.error());
    EXPECT_EQ(r->last_stats, c.last);
  }
}

TEST(RclonePublish, OverTheDeleteLimitTheRemoteIsNotTouched) {
  // With or without the shell, the rehearsal is the only run: nothing is uploaded. The first
  // step's announcement has gone out; the rehearsal's own lines have not.
  for (const bool shell : {true, false}) {
    SCOPED_TRACE(shell ? "with the shell" : "without the shell");
    SiteFolder site(shell);
    FakeRclone fake(R"(
for a in "$@"; do [ "$a" = --dry-run ] && { echo "ERROR : Got fatal error on delete: --max-delete threshold reached" >&2; exit 7; }; done
echo "$1 ran" >&2)");
    RecordingSink events;
    // A limit of 0, with the fake's rehearsal failing with exit code 7 and a threshold line that
    // triggers the hint.
    const auto r = publish_site(fake.program().string(), site.dir, "vps:", 0, false, events);
    ASSERT_FALSE(r);
    EXPECT_EQ(common::error_to_string(r.error()),
              "rclone 发布失败（退出码 7）：\nERROR : Got fatal error on delete: --max-delete threshold reached" +
                  std::string(kDeleteGuardHint));
    const auto runs = fake.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].front(), "sync");
    EXPECT_EQ(runs[0].back(), "--dry-run");
    EXPECT_EQ(events.messages(), std::vector<std::string>{shell ? "上传 App 外壳…" : "同步数据…"});
  }
}

TEST(RclonePublish, AFailedStepStopsThePublish) {
  SiteFolder site(false);
  // No shell, so the runs are the rehearsal, which succeeds, and the data sync, which fails with
  // exit code 3.
  FakeRclone fake(R"(
for a in "$@"; do [ "$a" = --dry-run ] && exit 0; done
[ "$1" = sync ] && { echo "boom" >&2; exit 3; }
echo fine >&2)");
  RecordingSink events;
  const auto r = publish_site(fake.program().string(), site.dir, "vps:", 1, false, events);
  ASSERT_FALSE(r);
  // The tail holds only the failing step's output.
  EXPECT_EQ(common::error_to_string(r.error()), "rclone 发布失败（退出码 3）：\nboom");
  EXPECT_EQ(fake.runs().size(), 2u) << "no images step after a failed data step";
}

}  // namespace
}  // namespace corvana::web_sync
