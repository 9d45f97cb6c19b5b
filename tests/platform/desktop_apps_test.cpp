// The desktop's default applications in the test sandbox.
#include "platform/desktop_apps.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "support/desktop_sandbox.hpp"
#include "support/temp_dir.hpp"

namespace corvana::platform {
namespace {

// video_content_type works from the name alone. The extension's case does not matter ("HEAT.MKV"),
// and relative paths work. Disc images, subtitles and names without an extension give nullopt.
TEST(DesktopApps, VideoContentTypeByNameAlone) {
  testing::desktop_sandbox();
  const struct {
    const char* name;
    std::optional<std::string> type;
  } cases[] = {
      {"/m/Heat (1995).mkv", "video/x-matroska"},
      {"/m/HEAT.MKV", "video/x-matroska"},
      {"/m/heat.mp4", "video/mp4"},
      {"relative/heat.avi", "video/x-msvideo"},
      {"/m/heat.iso", std::nullopt},
      {"/m/BDMV-unit", std::nullopt},
      {"/m/heat.srt", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(video_content_type(c.name), c.type) << c.name;
}

// In the sandbox only video/x-matroska has a default application. The video path mixes non-ASCII
// text, quotes, an apostrophe and $HOME to check that it arrives as one unexpanded argument.
TEST(DesktopApps, TheDefaultApplicationStartsOnTheFileAlone) {
  const auto& sandbox = testing::desktop_sandbox();
  EXPECT_FALSE(DesktopApp::default_for_type("video/mp4"));
  const auto app = DesktopApp::default_for_type("video/x-matroska");
  ASSERT_TRUE(app);
  EXPECT_EQ(app->id(), "corvana-test-video.desktop");

  sandbox.video_app().clear();
  testing::TempDir dir;
  const auto marker = dir.write("leak-marker");
  // The descriptor is opened without O_CLOEXEC and stays open across launch, so the started
  // program would inherit it unless launch stops that.
  const int leaky = ::open(marker.c_str(), O_RDONLY);
  ASSERT_GE(leaky, 0);
  const std::string video = "/media/disk/电影 (2001)/it's \"here\" $HOME.mkv";
  const auto launched = app->launch(video);
  ::close(leaky);
  ASSERT_TRUE(launched) << common::error_to_string(launched.error());

  const auto start = sandbox.video_app().wait_for_start();
  ASSERT_TRUE(start);
  // argv must be exactly the application's path and the video, with no extra options.
  EXPECT_EQ(start->argv, (std::vector<std::string>{sandbox.video_app().path().string(), video}));
  for (const char* stream : {"0 /dev/null", "1 /dev/null", "2 /dev/null"}) {
    EXPECT_NE(std::find(start->fds.begin(), start->fds.end(), stream), start->fds.end()) << stream;
  }
  for (const auto& fd : start->fds) EXPECT_EQ(fd.find("leak-marker"), std::string::npos) << fd;
  // GLib starts it from an intermediate child it has reaped already.
  EXPECT_EQ(testing::zombie_children(), std::vector<int>{});

  // A relative path is refused before anything starts, with an error naming that path.
  EXPECT_EQ(common::error_to_string(app->launch("a.mkv").error()),
            "路径必须为绝对路径，收到相对路径：a.mkv");
}

}  // namespace
}  // namespace corvana::platform
