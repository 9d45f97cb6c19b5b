#include "scan/probe.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/process.hpp"
#include "scan/probe_builders.hpp"
#include "support/temp_dir.hpp"

namespace corvana::scan {
namespace {

using namespace corvana::testing;
using model::MediaProbe;
namespace fs = std::filesystem;

const fs::path kMedia = fs::path(CORVANA_FIXTURES_DIR) / "media";

fs::path copy_fixture(const TempDir& dir, const char* fixture, const std::string& name) {
  const auto to = dir / name;
  fs::copy_file(kMedia / fixture, to);
  return to;
}

// A stand-in for MediaInfo that leaves a mark each time it runs.
fs::path fake_mediainfo(const TempDir& dir, const std::string& body) {
  auto p = dir.write("fake/mediainfo", "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n" + body + "\n");
  fs::permissions(p, fs::perms::owner_exec, fs::perm_options::add);
  return p;
}

bool ran(const fs::path& fake) { return fs::exists(fake.parent_path() / "ran"); }

const char* kFakeReport = R"(echo '{"media":{"track":[{"@type":"General","Duration":"9"},{"@type":"Video","Width":"720","Height":"576"}]}}')";

TEST(ProbeVideo, ExtensionChoosesTheReaderAndNamesTheContainer) {
  TempDir dir;
  const auto fake = fake_mediainfo(dir, kFakeReport);
  struct Case {
    const char* fixture;
    const char* name;
    const char* container;
    std::int64_t height;
  };
  const Case cases[] = {
      {"hevc_hdr10.mkv", "Movie.MKV", "mkv", 2160},
      {"vp9.webm", "clip.WebM", "webm", 360},
      {"hevc_hev1.mp4", "a.mp4", "mp4", 720},
      {"hevc_hev1.mp4", "b.M4V", "m4v", 720},
      {"hevc_hev1.mp4", "c.mov", "mov", 720},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = probe_video(copy_fixture(dir, c.fixture, c.name), fake);
    ASSERT_TRUE(p) << common::error_to_string(p.error());
    EXPECT_EQ(p->container, c.container);
    EXPECT_EQ(p->height, c.height);
  }
  EXPECT_FALSE(ran(fake));  // every file was read by a built-in reader
}

TEST(ProbeVideo, OtherExtensionsGoToMediainfo) {
  TempDir dir;
  const auto avi = copy_fixture(dir, "mpeg4_mp3.avi", "Clip.AVI");

  auto p = probe_video(avi, std::nullopt);
  ASSERT_TRUE(p);
  MediaProbe empty_avi;
  empty_avi.container = "avi";
  EXPECT_EQ(*p, empty_avi);

  const auto mediainfo = platform::find_program_on_path("mediainfo");
  ASSERT_TRUE(mediainfo);
  p = probe_video(avi, mediainfo);
  ASSERT_TRUE(p) << common::error_to_string(p.error());
  EXPECT_EQ(p->container, "avi");
  EXPECT_EQ(p->width, 320);
  EXPECT_EQ(p->video_codec, "mpeg4");
}

TEST(ProbeVideo, RejectedFileGoesToMediainfo) {
  TempDir dir;
  const auto broken = dir.write("broken.mp4", "not an mp4");
  const auto fake = fake_mediainfo(dir, kFakeReport);

  auto p = probe_video(broken, fake);
  ASSERT_TRUE(p) << common::error_to_string(p.error());
  EXPECT_TRUE(ran(fake));
  EXPECT_EQ(p->duration_ms, 9000);
  EXPECT_EQ(p->quality_label, "576p");
  EXPECT_EQ(p->container, "mp4");

  // Without MediaInfo the reader's error is dropped all the same.
  p = probe_video(broken, std::nullopt);
  ASSERT_TRUE(p);
  MediaProbe empty_mp4;
  empty_mp4.container = "mp4";
  EXPECT_EQ(*p, empty_mp4);

  // The real MediaInfo reads the fragmented file the MP4 reader refuses.
  const auto mediainfo = platform::find_program_on_path("mediainfo");
  ASSERT_TRUE(mediainfo);
  p = probe_video(kMedia / "h264_fragmented.mp4", mediainfo);
  ASSERT_TRUE(p) << common::error_to_string(p.error());
  EXPECT_EQ(p->duration_ms, 2000);
  EXPECT_EQ(p->width, 320);
}

TEST(ProbeVideo, AFileOfMoreThan256TracksGoesToMediainfo) {
  TempDir dir;
  const auto fake = fake_mediainfo(dir, kFakeReport);
  std::vector<MkvTrackLayout> mkv(257);
  std::vector<Mp4TrackLayout> mp4(257);
  for (std::uint32_t id = 1; id <= 257; ++id) mp4[id - 1].id = id;
  const auto mkv_path = dir.write("many.mkv", mkv_file(mkv_info(1000.0) + mkv_tracks(mkv) + mkv_cluster()));
  const auto mp4_path = dir.write("many.mp4", mp4_file(moov(1000, 1000, mp4)));
  for (const auto& path : {mkv_path, mp4_path}) {
    SCOPED_TRACE(path.filename().string());
    fs::remove(fake.parent_path() / "ran");
    auto p = probe_video(path, fake);
    ASSERT_TRUE(p) << common::error_to_string(p.error());
    EXPECT_TRUE(ran(fake));
    EXPECT_EQ(p->quality_label, "576p");  // MediaInfo's report, not the header's 257 tracks
  }
}

TEST(ProbeVideo, MediainfoErrorsCarryThePath) {
  TempDir dir;
  const auto broken = dir.write("broken.mkv", "not a matroska file");
  const auto failing = fake_mediainfo(dir, "exit 1");
  auto p = probe_video(broken, failing);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().chain(), (std::vector<std::string>{"mediainfo 解析失败：" + broken.string(),
                                                         "mediainfo 退出码非零：exit code: 1"}));

  const auto missing = dir / "no/mediainfo";
  p = probe_video(dir.write("x.avi", "x"), missing);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().chain()[1], "调用 mediainfo 失败：" + missing.string());
}

// A file its reader accepts is never handed to MediaInfo, however little the reader found.
TEST(ProbeVideo, AcceptedFileWithFewFactsStaysWithItsReader) {
  TempDir dir;
  const auto fake = fake_mediainfo(dir, kFakeReport);
  MkvTrackLayout audio;
  audio.type = 2;
  audio.codec = "A_FLAC";
  const auto no_video_mkv = dir.write("concert.mkv", mkv_file(mkv_info(60000.0) + mkv_tracks({audio})));
  const auto audio_only_mp4 = copy_fixture(dir, "aac_7_1.mp4", "song.mp4");
  for (const auto& path : {no_video_mkv, audio_only_mp4}) {
    SCOPED_TRACE(path.filename().string());
    auto p = probe_video(path, fake);
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->duration_ms);
    EXPECT_EQ(p->width, std::nullopt);
    EXPECT_EQ(p->height, std::nullopt);
    EXPECT_EQ(p->quality_label, std::nullopt);
    EXPECT_EQ(p->video_codec, std::nullopt);
    EXPECT_EQ(p->audio_tracks.size(), 1u);
  }
  EXPECT_FALSE(ran(fake));
}

TEST(ProbeVideo, NoUsableExtensionLeavesTheContainerAbsent) {
  TempDir dir;
  const auto fake = fake_mediainfo(dir, kFakeReport);
  for (const std::string& name : {std::string("noext"), std::string(".mkv"), std::string("trailing."),
                                std::string("bad.\xff\xfe")}) {
    SCOPED_TRACE(name);
    const auto path = copy_fixture(dir, "hevc_hdr10.mkv", name);
    auto p = probe_video(path, fake);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->container, std::nullopt);
    EXPECT_EQ(p->height, 576);  // MediaInfo's answer: no built-in reader was chosen
  }
  EXPECT_EQ(probe_extension("/a.b/c"), std::nullopt);
  EXPECT_EQ(probe_extension("/x/a.tar.GZ"), "gz");
  EXPECT_EQ(probe_extension("/x/影片.Ts"), "ts");
}

// A probe reads headers; it does not count as using the file, so the access time stays as it was
// even where the file system would otherwise update it (an access time older than a day).
TEST(ProbeVideo, TheBuiltInReadersLeaveTheAccessTimeAlone) {
  TempDir dir;
  const auto video = copy_fixture(dir, "hevc_hev1.mp4", "film.mp4");
  const timespec times[2] = {{.tv_sec = 1'000'000'000, .tv_nsec = 0},   // access, 2001
                             {.tv_sec = 900'000'000, .tv_nsec = 0}};    // modification, 1998
  ASSERT_EQ(::utimensat(AT_FDCWD, video.c_str(), times, 0), 0);
  ASSERT_TRUE(probe_video(video, std::nullopt).has_value());
  struct stat st {};
  ASSERT_EQ(::stat(video.c_str(), &st), 0);
  EXPECT_EQ(st.st_atim.tv_sec, 1'000'000'000);
}

// Neither a reader nor MediaInfo may be left waiting on a FIFO or walking a folder.
TEST(ProbeVideo, NonRegularFilesAreNeverHandedToMediainfo) {
  TempDir dir;
  const auto fake = fake_mediainfo(dir, kFakeReport);
  const auto fifo_avi = dir / "pipe.avi";
  const auto fifo_mkv = dir / "pipe.mkv";
  ASSERT_EQ(::mkfifo(fifo_avi.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(fifo_mkv.c_str(), 0600), 0);
  const auto folder = dir / "folder.mp4";
  fs::create_directory(folder);

  for (const auto& path : {fifo_avi, fifo_mkv, folder}) {
    SCOPED_TRACE(path.string());
    auto p = probe_video(path, fake);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().chain(), (std::vector<std::string>{"mediainfo 解析失败：" + path.string(), "不是普通文件"}));
  }
  EXPECT_FALSE(ran(fake));

  auto p = probe_video(fifo_mkv, std::nullopt);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->container, "mkv");
}

// The scan's walk has just stated the file: the readers take its size as given and do not ask
// again. The size bounds every read, and whatever took the file's place since cannot stall the
// probe, nor reach MediaInfo.
TEST(ProbeVideo, ASizeTheCallerStatedIsTakenAsGiven) {
  TempDir dir;
  const auto fake = fake_mediainfo(dir, kFakeReport);
  for (const char* fixture : {"hevc_hdr10.mkv", "h264_aac_text.mp4"}) {
    SCOPED_TRACE(fixture);
    const auto path = copy_fixture(dir, fixture, fixture);
    auto stated = probe_video(path, fake, fs::file_size(path));
    auto asked = probe_video(path, fake);
    ASSERT_TRUE(stated && asked);
    EXPECT_EQ(*stated, *asked);
  }
  EXPECT_FALSE(ran(fake));

  // The file grew or shrank since: a movie header at the start is still read whole, one at the
  // end now lies past the stated size, and the reader gives way to MediaInfo.
  const auto front = copy_fixture(dir, "h264_aac_text_faststart.mp4", "front.mp4");
  auto p = probe_video(front, fake, 2'000);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->height, 1080);
  EXPECT_FALSE(ran(fake));
  const auto back = copy_fixture(dir, "h264_aac_text.mp4", "back.mp4");
  p = probe_video(back, fake, fs::file_size(back) - 1);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->height, 576);
  EXPECT_TRUE(ran(fake));
  fs::remove(fake.parent_path() / "ran");

  const auto fifo = dir / "pipe.mkv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto folder = dir / "folder.mp4";
  fs::create_directory(folder);
  for (const auto& path : {fifo, folder}) {
    SCOPED_TRACE(path.string());
    p = probe_video(path, fake, 18'084);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().chain(), (std::vector<std::string>{"mediainfo 解析失败：" + path.string(), "不是普通文件"}));
    p = probe_video(path, std::nullopt, 18'084);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->height, std::nullopt);
  }
  EXPECT_FALSE(ran(fake));
}

}  // namespace
}  // namespace corvana::scan
