// The play and file-manager commands over a real catalogue: players are recording scripts, the
// desktop is the test sandbox, and the file manager is a recording AppHandle.
#include "app/playback.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "db/support/fixture.hpp"
#include "support/desktop_sandbox.hpp"
#include "support/path_variable.hpp"
#include "support/recording_program.hpp"
#include "support/temp_dir.hpp"

namespace corvana::app {
namespace {

using testing::Catalogue;
using testing::PathVariable;
using testing::RecordingProgram;
using testing::TempDir;

// The text expected when there is no configured player, no mpv or vlc on PATH, and no desktop
// application for the video.
constexpr std::string_view kNoPlayer =
    "未在常见位置找到播放器（mpv、vlc），请在设置中手动指定播放器路径";

// Turns a Status into text, "(success)" on success and otherwise the error string, so one
// EXPECT_EQ checks both the outcome and the message.
std::string error_of(const common::Status& s) {
  return s ? std::string("(success)") : common::error_to_string(s.error());
}

// Records what the commands ask of the file manager; answers `failure` when set.
class RecordingFileManager final : public AppHandle {
 public:
  // Events are dropped; only the two file-manager calls are recorded.
  void emit(std::string_view, std::string) override {}
  common::Status reveal_path(const std::filesystem::path& path) override {
    calls.push_back("reveal " + path.string());
    if (failure) return common::fail(*failure);
    return {};
  }
  common::Status open_folder(const std::filesystem::path& dir) override {
    calls.push_back("open " + dir.string());
    if (failure) return common::fail(*failure);
    return {};
  }
  std::optional<std::filesystem::path> resource_dir() const override { return std::nullopt; }

  std::vector<std::string> calls;      // "reveal <path>" / "open <path>", in order
  std::optional<std::string> failure;  // the error every call answers, if any
};

// A catalogue whose one root lies at "/media/disk" with a film, a series episode and their files.
struct Library {
  Catalogue cat;
  // Members initialise in declaration order, so cat exists before root and the rows below use it.
  std::int64_t root = cat.add_root("u", "/media/disk");
  std::int64_t film = cat.add_work({});
  // Stored paths use backslashes; the commands must turn them into slashes under the root.
  std::int64_t film_file = cat.add_file({.root = root, .work = film,
                                         .path = "Movies\\Heat (1995)\\Heat.mkv", .name = "Heat.mkv"});
  std::int64_t show = cat.add_work({.media_type = "tv"});
  std::int64_t episode = cat.add_episode(show, 1, 2);
  // This file is bound to both the series and its episode, so playing either one reaches it.
  std::int64_t episode_file = cat.add_file(
      {.root = root, .work = show, .path = "Shows\\S01E02.mkv", .episode = episode, .name = "S01E02.mkv"});
};

// Each play entry point must start the player with argv made of the player path, the joined video
// path, and then every configured argument unchanged. The test also checks that an inherited
// descriptor is not leaked and that each child is reaped.
TEST(Play, ThePlayerGetsTheVideoThenItsArgumentsExactlyAndIsNeverLeftAZombie) {
  TempDir dir;
  const RecordingProgram player(dir / "bin/my player", dir / "records");
  Library lib;
  model::AppConfig config;
  config.potplayer_path = player.path().string();
  // A shell would expand "$(x)" and drop the empty argument through word splitting; both must
  // arrive exactly as configured.
  config.player_args = {"--fs", "two words", "", "--title=$(x)"};
  const auto marker = dir.write("leak-marker");
  // Opened without O_CLOEXEC, so a child inherits it unless the launch closes extra descriptors.
  const int leaky = ::open(marker.c_str(), O_RDONLY);
  ASSERT_GE(leaky, 0);

  const struct {
    const char* what;
    // All three play functions share this signature, so one table drives them.
    common::Status (*play)(const model::AppConfig&, db::Db&, std::int64_t);
    std::int64_t id;
    const char* video;
  } cases[] = {
      {"file", play_video_file, lib.film_file, "/media/disk/Movies/Heat (1995)/Heat.mkv"},
      {"work", play_media_item, lib.film, "/media/disk/Movies/Heat (1995)/Heat.mkv"},
      {"series", play_media_item, lib.show, "/media/disk/Shows/S01E02.mkv"},
      {"episode", play_episode, lib.episode, "/media/disk/Shows/S01E02.mkv"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(error_of(c.play(config, lib.cat.db(), c.id)), "(success)") << c.what;
    const auto start = player.wait_for_start();
    ASSERT_TRUE(start) << c.what;
    EXPECT_EQ(start->argv, (std::vector<std::string>{player.path().string(), c.video, "--fs",
                                                     "two words", "", "--title=$(x)"}))
        << c.what;
    for (const auto& fd : start->fds) EXPECT_EQ(fd.find("leak-marker"), std::string::npos) << fd;
    // Once the child is reaped its /proc entry disappears; if the entry stays, the player is still
    // a zombie.
    const auto proc = std::filesystem::path("/proc") / std::to_string(start->pid);
    EXPECT_TRUE(testing::eventually([&] { return !std::filesystem::exists(proc); }))
        << c.what << ": the player stayed a zombie";
  }
  ::close(leaky);
  // After all four launches, no zombie children remain.
  EXPECT_EQ(testing::zombie_children(), std::vector<int>{});

  // No arguments configured: the video alone.
  config.player_args.clear();
  ASSERT_EQ(error_of(play_video_file(config, lib.cat.db(), lib.film_file)), "(success)");
  const auto start = player.wait_for_start();
  ASSERT_TRUE(start);
  EXPECT_EQ(start->argv, (std::vector<std::string>{player.path().string(),
                                                   "/media/disk/Movies/Heat (1995)/Heat.mkv"}));
}

// A bad id, or a work with no active file, answers a specific text. The player is checked first,
// so a bad player path is reported even for id 999.
TEST(Play, NothingToPlayAndAMissingPlayerAnswerTheirTexts) {
  TempDir dir;
  const RecordingProgram player(dir / "bin/player", dir / "records");
  Library lib;
  // The film also has a file marked missing; that file alone never makes a work playable.
  lib.cat.add_file({.root = lib.root, .work = lib.film, .path = "gone.mkv", .status = "missing"});
  model::AppConfig config;
  config.potplayer_path = player.path().string();
  EXPECT_EQ(error_of(play_video_file(config, lib.cat.db(), 999)), "找不到该文件记录（可能已被移除）");
  EXPECT_EQ(error_of(play_media_item(config, lib.cat.db(), 999)),
            "该作品暂无可播放版本（文件可能已丢失）");
  EXPECT_EQ(error_of(play_episode(config, lib.cat.db(), 999)),
            "该集暂无可播放版本（文件可能未入库或已丢失）");
  // With every file of the film marked replaced, the film has no active file, which gives the same
  // text as an unknown work.
  lib.cat.exec("UPDATE video_files SET status = 'replaced' WHERE media_item_id = ?1", lib.film);
  EXPECT_EQ(error_of(play_media_item(config, lib.cat.db(), lib.film)),
            "该作品暂无可播放版本（文件可能已丢失）");

  // The player is looked for first: its absence is the answer even for a record that is gone.
  for (const std::string& configured : {(dir / "no-such-player").string(), (dir / "bin").string(),
                                       std::string()}) {
    // A nonexistent file, a folder and the empty string all count as configured paths. The empty
    // string fails too, instead of falling back to the PATH search.
    config.potplayer_path = configured;
    EXPECT_EQ(error_of(play_video_file(config, lib.cat.db(), 999)),
              "配置的播放器路径不存在：" + configured + "；请在设置中重新指定播放器程序");
  }
}

// A drive-letter root joins to a path without a leading slash. It is refused before launch, and
// the message shows the root's backslashes kept and the stored part's backslashes turned into
// slashes.
TEST(Play, AStoredRootWithoutALeadingSlashIsRefusedBeforeAnythingStarts) {
  TempDir dir;
  const RecordingProgram player(dir / "bin/player", dir / "records");
  Catalogue cat;
  const auto root = cat.add_root("u", "D:\\Movies");
  const auto file = cat.add_file({.root = root, .work = cat.add_work({}), .path = "a\\b.mkv"});
  model::AppConfig config;
  config.potplayer_path = player.path().string();
  EXPECT_EQ(error_of(play_video_file(config, cat.db(), file)),
            "视频路径必须为绝对路径，收到相对路径：D:\\Movies/a/b.mkv");
}

// A configured player wins. Otherwise an mpv in any PATH folder beats a vlc, even one in an
// earlier folder. Empty and relative entries are skipped, and when nothing is found the desktop
// default is used.
TEST(FindPlayer, ConfiguredThenMpvThenVlcInAbsoluteFoldersOfPathOnly) {
  TempDir dir;
  const RecordingProgram mpv(dir / "one/mpv", dir / "r1");
  const RecordingProgram vlc(dir / "two/vlc", dir / "r2");
  const RecordingProgram vlc_first(dir / "three/vlc", dir / "r3");
  // Written without the execute bit, so the search passes over it.
  dir.write("plain/mpv", "#!/bin/sh\n");  // not executable: skipped
  const std::string one = (dir / "one").string();
  const std::string two = (dir / "two").string();
  const std::string three = (dir / "three").string();
  const std::string plain = (dir / "plain").string();
  const struct {
    const char* what;
    std::optional<std::string> configured;
    std::optional<std::string> path;
    Player expected;
  } cases[] = {
      {"configured wins", vlc.path().string(), one, Player(vlc.path())},
      {"mpv before vlc, whatever the folder order", std::nullopt, three + ":" + one,
       Player(mpv.path())},
      {"vlc when no mpv", std::nullopt, plain + ":" + two, Player(vlc.path())},
      {"empty and relative entries skipped", std::nullopt, ":.:one:" + two, Player(vlc.path())},
      {"unset PATH", std::nullopt, std::nullopt, Player(DesktopDefaultPlayer{})},
      {"empty PATH", std::nullopt, "", Player(DesktopDefaultPlayer{})},
      {"nothing there", std::nullopt, plain, Player(DesktopDefaultPlayer{})},
  };
  // The current folder holds an mpv: it must never be found.
  const auto cwd = std::filesystem::current_path();
  // Changes the process-wide current folder so that relative PATH entries point at real programs
  // if they were wrongly used.
  std::filesystem::current_path(dir.path());
  for (const auto& c : cases) {
    const auto r = find_player(c.configured, c.path);
    ASSERT_TRUE(r) << c.what << ": " << common::error_to_string(r.error());
    EXPECT_EQ(*r, c.expected) << c.what;
  }
  // From inside "one", "." names the folder holding mpv, and the answer must still be the desktop
  // default.
  std::filesystem::current_path(dir / "one");
  EXPECT_EQ(*find_player(std::nullopt, ":."), Player(DesktopDefaultPlayer{}));
  // Restores the process-wide current folder for the tests that follow.
  std::filesystem::current_path(cwd);
}

// launch_player checks that the player is an executable regular file and that the video path is
// absolute. A plain file, a folder, a missing path and /dev/null fail the first check. A file with
// execute bits but no valid format fails only at exec, with the system error appended.
TEST(LaunchPlayer, OnlyAnExecutableRegularFileIsStartedAndOnlyOnAnAbsolutePath) {
  TempDir dir;
  const RecordingProgram player(dir / "bin/player", dir / "records");
  const auto not_executable = dir.write("bin/plain", "#!/bin/sh\n");
  const auto garbage = dir.write("bin/garbage", "not a program\n");
  ::chmod(garbage.c_str(), 0755);
  const struct {
    std::filesystem::path player;
    std::string video;
    std::string error;
  } cases[] = {
      {not_executable, "/m/a.mkv", "拒绝调用不可执行的文件：" + not_executable.string()},
      {dir / "bin", "/m/a.mkv", "拒绝调用不可执行的文件：" + (dir / "bin").string()},
      {dir / "none", "/m/a.mkv", "拒绝调用不可执行的文件：" + (dir / "none").string()},
      {"/dev/null", "/m/a.mkv", "拒绝调用不可执行的文件：/dev/null"},
      {player.path(), "m/a.mkv", "视频路径必须为绝对路径，收到相对路径：m/a.mkv"},
      {player.path(), "", "视频路径必须为绝对路径，收到相对路径："},
      {garbage, "/m/a.mkv", "唤起播放器失败：" + garbage.string() + ": Exec format error"},
  };
  for (const auto& c : cases) {
    // "--x" stands for the configured arguments; none of these cases gets far enough to use them.
    EXPECT_EQ(error_of(launch_player(c.player, {"--x"}, c.video)), c.error) << c.player;
  }
}

// The root and the stored path are joined with one slash. Backslashes in the stored part become
// slashes, a trailing slash on the root is not doubled, colons and spaces stay, and the root's own
// backslashes are kept.
TEST(AbsoluteVideoPath, JoinsTheRootWithSlashesInPlaceOfBackslashes) {
  const struct {
    db::PlayLocation location;
    const char* path;
  } cases[] = {
      {{"/media/disk", "a\\b.mkv"}, "/media/disk/a/b.mkv"},
      {{"/media/disk/", "a\\b.mkv"}, "/media/disk/a/b.mkv"},
      {{"/", "a.mkv"}, "/a.mkv"},
      {{"/m", "Film (2001)\\BDMV-unit"}, "/m/Film (2001)/BDMV-unit"},
      {{"/m", "a:b\\c d.mkv"}, "/m/a:b/c d.mkv"},
      {{"D:\\Movies", "a\\b.mkv"}, "D:\\Movies/a/b.mkv"},
  };
  for (const auto& c : cases) EXPECT_EQ(absolute_video_path(c.location), c.path);
}

// With PATH holding only an empty folder and no player configured, the sandbox desktop's video
// application receives the .mkv alone, without the configured "--fs". The .mp4, which has no
// application for its type, and the .iso, which has no video type, both fail with kNoPlayer.
TEST(Play, WithNoPlayerOnPathTheDesktopsVideoApplicationGetsTheVideoAlone) {
  const auto& sandbox = testing::desktop_sandbox();
  TempDir dir;
  std::filesystem::create_directories(dir / "empty");
  const PathVariable path(dir / "empty");
  Catalogue cat;
  const auto root = cat.add_root("u", "/media/disk");
  const auto work = cat.add_work({});
  const auto mkv = cat.add_file({.root = root, .work = work, .path = "Heat (1995)\\Heat.mkv"});
  const auto mp4 = cat.add_file({.root = root, .work = work, .path = "Heat.mp4"});
  const auto iso = cat.add_file({.root = root, .work = work, .path = "Heat.iso"});
  model::AppConfig config;
  config.player_args = {"--fs"};

  // Clears earlier recorded starts, so the wait below sees only this launch.
  sandbox.video_app().clear();
  ASSERT_EQ(error_of(play_video_file(config, cat.db(), mkv)), "(success)");
  const auto start = sandbox.video_app().wait_for_start();
  ASSERT_TRUE(start);
  EXPECT_EQ(start->argv, (std::vector<std::string>{sandbox.video_app().path().string(),
                                                   "/media/disk/Heat (1995)/Heat.mkv"}));

  // No application for the type, or no video type at all.
  EXPECT_EQ(error_of(play_video_file(config, cat.db(), mp4)), kNoPlayer);
  EXPECT_EQ(error_of(play_video_file(config, cat.db(), iso)), kNoPlayer);
}

// reveal_path refuses relative and empty paths before calling the file manager, and it wraps a
// file-manager failure in the same prefix. Only the two absolute paths reach the recorder.
TEST(Reveal, ThePathGoesToTheFileManagerOnlyWhenAbsolute) {
  RecordingFileManager fm;
  EXPECT_EQ(error_of(reveal_path(fm, "/media/disk/a b.mkv")), "(success)");
  EXPECT_EQ(error_of(reveal_path(fm, "a.mkv")),
            "打开所在目录失败：路径必须为绝对路径，收到相对路径：a.mkv");
  EXPECT_EQ(error_of(reveal_path(fm, "")), "打开所在目录失败：路径必须为绝对路径，收到相对路径：");
  fm.failure = "没有可打开文件夹的默认程序";
  EXPECT_EQ(error_of(reveal_path(fm, "/x")), "打开所在目录失败：没有可打开文件夹的默认程序");
  EXPECT_EQ(fm.calls, (std::vector<std::string>{"reveal /media/disk/a b.mkv", "reveal /x"}));
}

// open_in_folder opens a stored folder itself and reveals a stored file in its folder, even a row
// marked missing. reveal_video_file reveals the disc folder instead of opening it.
TEST(Reveal, AStoredFileIsShownInItsFolderAndADiscFolderIsOpened) {
  TempDir disk;
  const auto unit = disk / "Film (2001)/BDMV-unit";
  std::filesystem::create_directories(unit);
  disk.write("Film (2001)/film.mkv");
  Catalogue cat;
  const auto root = cat.add_root("u", disk.path().string());
  const auto work = cat.add_work({});
  const auto disc = cat.add_file({.root = root, .work = work, .path = "Film (2001)\\BDMV-unit"});
  const auto file = cat.add_file({.root = root, .work = work, .path = "Film (2001)\\film.mkv"});
  const auto gone = cat.add_file({.root = root, .work = work, .path = "gone\\x.mkv", .status = "missing"});
  // A second root in drive-letter form makes this row's joined path relative.
  const auto stale = cat.add_file({.root = cat.add_root("v", "E:\\old"), .work = work, .path = "x.mkv"});
  const std::string base = disk.path().string();

  RecordingFileManager fm;
  EXPECT_EQ(error_of(open_in_folder(fm, cat.db(), disc)), "(success)");
  EXPECT_EQ(error_of(open_in_folder(fm, cat.db(), file)), "(success)");
  EXPECT_EQ(error_of(open_in_folder(fm, cat.db(), gone)), "(success)");
  EXPECT_EQ(error_of(reveal_video_file(fm, cat.db(), disc)), "(success)");
  EXPECT_EQ(fm.calls, (std::vector<std::string>{
                          "open " + base + "/Film (2001)/BDMV-unit",
                          "reveal " + base + "/Film (2001)/film.mkv",
                          "reveal " + base + "/gone/x.mkv",
                          "reveal " + base + "/Film (2001)/BDMV-unit",
                      }));

  fm.calls.clear();
  // Both commands fail the same way for an unknown id and for a relative joined path, and neither
  // reaches the file manager.
  for (auto* command : {reveal_video_file, open_in_folder}) {
    EXPECT_EQ(error_of(command(fm, cat.db(), 999)), "找不到该文件记录（可能已被移除）");
    EXPECT_EQ(error_of(command(fm, cat.db(), stale)),
              "打开文件所在目录失败：路径必须为绝对路径，收到相对路径：E:\\old/x.mkv");
  }
  EXPECT_EQ(fm.calls, std::vector<std::string>{});

  // The file-manager failure gets a prefix chosen by action: one for opening a folder, another for
  // revealing a file, whichever command asked.
  fm.failure = "boom";
  EXPECT_EQ(error_of(open_in_folder(fm, cat.db(), disc)), "打开目录失败：boom");
  EXPECT_EQ(error_of(open_in_folder(fm, cat.db(), file)), "打开文件所在目录失败：boom");
  EXPECT_EQ(error_of(reveal_video_file(fm, cat.db(), file)), "打开文件所在目录失败：boom");
}

}  // namespace
}  // namespace corvana::app
