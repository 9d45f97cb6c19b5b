/*
 * Tests the MP4 probe in two ways: probe_mp4 on fixture files and special paths, and
 * probe_mp4_source on byte strings built in memory with the helpers from probe_builders.hpp
 * (mp4_file, moov, box and the entry builders). The in-memory tests go through probe_bytes, which
 * expects success and returns the MediaProbe, or reader_error, which expects failure and returns
 * the error text, so each case supplies only the bytes it wants parsed. The video and audio
 * helpers fill an Mp4TrackLayout with a handler type and one sample entry. moov turns a list of
 * those layouts into a movie box whose header timescale and duration set the expected duration_ms.
 */
#include "scan/mp4_probe.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "scan/probe_builders.hpp"
#include "support/temp_dir.hpp"

namespace corvana::scan {
namespace {

using namespace corvana::testing;
using model::AudioTrack;
using model::MediaProbe;
using model::SubtitleTrack;

// The fixture files sit in the media subdirectory of the directory the build passes in as
// CORVANA_FIXTURES_DIR.
const std::filesystem::path kMedia = std::filesystem::path(CORVANA_FIXTURES_DIR) / "media";

// Wraps the bytes in a MemorySource and probes them. A failure is recorded as a non-fatal failure
// carrying the error text, and a default MediaProbe is returned so the calling test keeps running
// its checks.
MediaProbe probe_bytes(const std::string& bytes) {
  MemorySource source(bytes);
  auto r = probe_mp4_source(source);
  EXPECT_TRUE(r) << common::error_to_string(r.error());
  return r ? *r : MediaProbe{};
}

// The mirror of probe_bytes: it expects failure and returns the error text. If the probe
// unexpectedly succeeds it returns an empty string, which the empty() check in
// RejectsBrokenStructure turns into a failure.
std::string reader_error(const std::string& bytes) {
  MemorySource source(bytes);
  auto r = probe_mp4_source(source);
  EXPECT_FALSE(r);
  return r ? std::string() : common::error_to_string(r.error());
}

// Builds a track with the vide handler and one sample entry. w and h are the track layout's own
// size, 0 by default. The tests compare it with the size inside an AVC entry, which takes
// precedence.
Mp4TrackLayout video(std::uint32_t id, std::string entry, std::uint16_t w = 0, std::uint16_t h = 0) {
  Mp4TrackLayout t;
  t.id = id;
  t.handler = "vide";
  t.entries = {std::move(entry)};
  t.width = w;
  t.height = h;
  return t;
}

// Builds a track with the soun handler and one sample entry. lang is the media-header language,
// und by default; an empty string comes back empty, as LanguageOfTheMediaHeader shows.
Mp4TrackLayout audio(std::uint32_t id, std::string entry, std::string lang = "und") {
  Mp4TrackLayout t;
  t.id = id;
  t.handler = "soun";
  t.entries = {std::move(entry)};
  t.language = std::move(lang);
  return t;
}

// ---- real files ------------------------------------------------------------------------------

TEST(Mp4Fixtures, H264AacTimedTextWithMoovAfterOrBeforeTheData) {
  // The same content is probed with the movie box after the media data and before it, and both
  // layouts must give identical fields.
  for (const char* name : {"h264_aac_text.mp4", "h264_aac_text_faststart.mp4"}) {
    SCOPED_TRACE(name);
    auto p = probe_mp4(kMedia / name);
    ASSERT_TRUE(p) << common::error_to_string(p.error());
    EXPECT_EQ(p->duration_ms, 2000);
    EXPECT_EQ(p->width, 1920);
    EXPECT_EQ(p->height, 1080);
    EXPECT_EQ(p->quality_label, "1080p");
    EXPECT_EQ(p->quality_rank, 1080);
    EXPECT_EQ(p->video_codec, "h264");
    ASSERT_TRUE(p->bitrate);
    EXPECT_GT(*p->bitrate, 0);
    // The tx3g timed-text track is reported with codec ttxt. The MP4 reader leaves container
    // unset, as the next lines expect.
    EXPECT_EQ(p->audio_tracks, (std::vector<AudioTrack>{{"aac", 2, "eng"}}));
    EXPECT_EQ(p->subtitle_tracks, (std::vector<SubtitleTrack>{{"ttxt", "chi"}}));
    EXPECT_EQ(p->container, std::nullopt);
    EXPECT_EQ(p->hdr_format, std::nullopt);
  }
}

// Each row gives what one fixture must yield. An absent width or height means no video track was
// seen, and an empty audio list means no sound track.
TEST(Mp4Fixtures, Table) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> width, height;
    std::optional<std::string> codec;
    std::vector<AudioTrack> audio;
    std::int64_t duration_ms;
    std::optional<std::string> hdr;
  };
  const Case cases[] = {
      // hvc1 is the usual name of HEVC in MP4; both give the codec, the size from the track header.
      {"hevc_hev1.mp4", 1280, 720, "h265", {}, 2000, std::nullopt},
      {"hevc_hvc1.mp4", 1280, 720, "h265", {}, 2000, std::nullopt},
      // PQ in the colour box; the mastering display is only in the stream, which is not read.
      {"hevc_pq.mp4", 640, 360, "h265", {}, 2000, "HDR10"},
      {"vp9.mp4", 640, 360, "vp9", {}, 2000, std::nullopt},
      // An AC-3 entry is not mp4a: no codec, no channel count, but its language.
      {"h264_ac3.mp4", 640, 360, "h264", {{std::nullopt, std::nullopt, "fre"}}, 2008, std::nullopt},
      // Audio only: no picture; channel configuration 7 is eight channels.
      {"aac_7_1.mp4", std::nullopt, std::nullopt, std::nullopt, {{"aac", 8, "und"}}, 1000, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = probe_mp4(kMedia / c.name);
    ASSERT_TRUE(p) << common::error_to_string(p.error());
    EXPECT_EQ(p->width, c.width);
    EXPECT_EQ(p->height, c.height);
    // The quality rank follows the height: 720 for a 720-line picture, and nullopt whenever the
    // height is nullopt.
    EXPECT_EQ(p->quality_rank, c.height ? c.height : std::nullopt);
    EXPECT_EQ(p->video_codec, c.codec);
    EXPECT_EQ(p->audio_tracks, c.audio);
    EXPECT_EQ(p->duration_ms, c.duration_ms);
    EXPECT_EQ(p->hdr_format, c.hdr);
  }
}

// ffmpeg's fragmented files say 0 in the movie header and have no movie-extends header: the
// reader refuses them, so MediaInfo reads the length from the fragments.
TEST(Mp4Fixtures, FragmentedWithoutAnyDurationIsRefused) {
  auto p = probe_mp4(kMedia / "h264_fragmented.mp4");
  ASSERT_FALSE(p);
  // Only the top message is compared: the generic parse-failure text followed by the path.
  EXPECT_EQ(p.error().message(), "mp4 解析失败：" + (kMedia / "h264_fragmented.mp4").string());
}

// ---- hand-built files ------------------------------------------------------------------------

TEST(Mp4Reader, TheCommonCase) {
  Mp4TrackLayout v = video(1, visual_entry("avc1", 1920, 1080), 1280, 720);  // the AVC entry's size wins
  v.stsz = stsz_constant(1'000'000, 2);  // 16,000,000 bits over 2 s
  Mp4TrackLayout a = audio(2, mp4a_entry(2), "eng");
  Mp4TrackLayout s;
  s.id = 3;
  s.handler = "sbtl";
  s.entries = {plain_entry("tx3g")};
  s.language = "chi";
  // The movie header has a timescale of 600 and a duration of 90000 ticks. 90000 / 600 = 150 s,
  // hence 150000 ms.
  auto p = probe_bytes(mp4_file(moov(600, 90000, {v, a, s})));
  EXPECT_EQ(p.duration_ms, 150000);
  EXPECT_EQ(p.width, 1920);
  EXPECT_EQ(p.height, 1080);
  EXPECT_EQ(p.quality_label, "1080p");
  EXPECT_EQ(p.video_codec, "h264");
  EXPECT_EQ(p.bitrate, 8'000'000);
  EXPECT_EQ(p.audio_tracks, (std::vector<AudioTrack>{{"aac", 2, "eng"}}));
  EXPECT_EQ(p.subtitle_tracks, (std::vector<SubtitleTrack>{{"ttxt", "chi"}}));
}

TEST(Mp4Reader, ChannelConfigurations) {
  // Each pair is the channel configuration written into the audio configuration and the channel
  // count expected back. Values 1 to 6 map to themselves, 7 maps to eight, and 0, 8 and 15 give no
  // count.
  const std::pair<std::optional<std::uint8_t>, std::optional<std::uint8_t>> cases[] = {
      {0, std::nullopt}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 8}, {8, std::nullopt},
      {15, std::nullopt}, {std::nullopt, std::nullopt},  // no audio configuration at all
  };
  for (auto [config, channels] : cases) {
    // The row without a configuration shows as 255 in the trace, because SCOPED_TRACE needs a
    // printable value.
    SCOPED_TRACE(config.value_or(255));
    auto p = probe_bytes(mp4_file(moov(1000, 1000, {audio(1, mp4a_entry(config))})));
    ASSERT_EQ(p.audio_tracks.size(), 1u);
    // The codec is aac in every row, whether or not a channel count could be read.
    EXPECT_EQ(p.audio_tracks[0].codec, "aac");
    EXPECT_EQ(p.audio_tracks[0].channels, channels);
  }
}

TEST(Mp4Reader, QuickTimeSoundDescriptions) {
  // QuickTime sound descriptions of versions 0, 1 and 2 have fixed fields of different lengths
  // before their child boxes, and in_wave nests the configuration one level deeper. All six
  // combinations must still reach the six-channel configuration.
  for (int version : {0, 1, 2}) {
    for (bool in_wave : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "version " << version << (in_wave ? " in wave" : ""));
      auto p = probe_bytes(mp4_file(moov(1000, 1000, {audio(1, mp4a_entry(6, version, in_wave))})));
      ASSERT_EQ(p.audio_tracks.size(), 1u);
      EXPECT_EQ(p.audio_tracks[0].channels, 6);
    }
  }
}

TEST(Mp4Reader, AudioWithoutEsdsOrNotMpeg4Audio) {
  // Passing false as the fourth argument leaves out the esds. The entry name alone still gives
  // aac, but there is no channel count.
  auto p = probe_bytes(mp4_file(moov(1000, 1000, {audio(1, mp4a_entry(2, 0, false, false))})));
  EXPECT_EQ(p.audio_tracks, (std::vector<AudioTrack>{{"aac", std::nullopt, "und"}}));
  // An esds of MP3 in MP4 (object type 0x6B): no audio configuration to read.
  std::string entry = box("mp4a", zeros(6) + be16(1) + zeros(8) + be16(2) + be16(16) + zeros(4) + be32(48000u << 16) +
                                      esds(2, 0x6B));
  // No channel count is expected, even though the entry's own fields are filled in, so the count
  // comes only from an MPEG-4 audio configuration.
  p = probe_bytes(mp4_file(moov(1000, 1000, {audio(1, entry)})));
  EXPECT_EQ(p.audio_tracks, (std::vector<AudioTrack>{{"aac", std::nullopt, "und"}}));
}

// Tracks are visited in ascending id, whatever their order in the file: the last video track
// visited gives the picture, and its codec unless its entry is unknown.
TEST(Mp4Reader, VideoTracksInIdOrder) {
  // Listed as id 2 then id 1. Id 1 (HEVC with a 3840x2160 track header) is visited first and id 2
  // (AVC, 1280x720) last, so the AVC entry sets the size and the codec.
  auto p = probe_bytes(mp4_file(moov(1000, 1000, {video(2, visual_entry("avc1", 1280, 720)),
                                                  video(1, visual_entry("hev1", 0, 0), 3840, 2160)})));
  EXPECT_EQ(p.width, 1280);
  EXPECT_EQ(p.height, 720);
  EXPECT_EQ(p.video_codec, "h264");

  // Id 7 is visited last. Its unknown mp4v entry still sets the picture from its track header,
  // 640x480, but the codec stays the h264 of id 3.
  p = probe_bytes(mp4_file(moov(1000, 1000, {video(7, plain_entry("mp4v"), 640, 480),
                                             video(3, visual_entry("avc1", 1920, 1080))})));
  EXPECT_EQ(p.width, 640);
  EXPECT_EQ(p.height, 480);
  EXPECT_EQ(p.quality_label, "480p");
  EXPECT_EQ(p.video_codec, "h264");  // the unknown entry left the earlier codec in place
}

// Every name under which muxers store a video codec the catalogue knows.
TEST(Mp4Reader, VideoSampleEntryNames) {
  struct Case {
    const char* entry;
    const char* codec;
    std::int64_t width;  // an AVC entry's own width, else the track header's
  };
  // dvh1 and dvhe count as h265. Only avc1 and avc3 take their width from the entry (1920); every
  // other name takes 1280 from the track header.
  const Case cases[] = {
      {"avc1", "h264", 1920}, {"avc3", "h264", 1920}, {"hev1", "h265", 1280}, {"hvc1", "h265", 1280},
      {"dvh1", "h265", 1280}, {"dvhe", "h265", 1280}, {"vp09", "vp9", 1280},  {"av01", "av1", 1280},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    auto p = probe_bytes(mp4_file(moov(1000, 1000, {video(1, visual_entry(c.entry, 1920, 1080), 1280, 720)})));
    EXPECT_EQ(p.video_codec, c.codec);
    EXPECT_EQ(p.width, c.width);
  }
}

// What a video sample entry signals, named as MediaInfo's texts are classified.
TEST(Mp4Reader, HdrSignalsOfTheVideoEntry) {
  struct Case {
    const char* what;
    std::string entry;
    std::optional<std::string> hdr;
  };
  // The rows show the precedence. Dolby Vision comes first, from a dvcC or dvvC box or a dvh1 or
  // dvhe name. Next is a mastering display box, which means HDR10 even over HLG. Last is the
  // transfer of the first nclx colr box: 16 gives HDR10 and 18 gives HLG. ICC colr boxes are
  // skipped, and the same rules hold for AVC, VP9 and AV1 entries.
  const Case cases[] = {
      {"nothing", visual_entry("hvc1", 3840, 2160), std::nullopt},
      {"PQ", visual_entry("hvc1", 3840, 2160, colr_nclx(16)), "HDR10"},
      {"HLG", visual_entry("hvc1", 3840, 2160, colr_nclx(18)), "HLG"},
      {"BT.709", visual_entry("hvc1", 3840, 2160, colr_nclx(1)), std::nullopt},
      {"QuickTime nclc is not read", visual_entry("hvc1", 3840, 2160, colr_nclc(16)), std::nullopt},
      {"an ICC profile before nclx", visual_entry("hvc1", 3840, 2160, box("colr", "prof" + zeros(12)) + colr_nclx(18)),
       "HLG"},
      {"the first nclx decides", visual_entry("hvc1", 3840, 2160, colr_nclx(16) + colr_nclx(18)), "HDR10"},
      {"mastering display", visual_entry("hvc1", 3840, 2160, mdcv()), "HDR10"},
      {"mastering display over HLG", visual_entry("hvc1", 3840, 2160, colr_nclx(18) + mdcv()), "HDR10"},
      {"dvcC over PQ", visual_entry("hvc1", 3840, 2160, colr_nclx(16) + mdcv() + dolby_vision_config("dvcC")),
       "Dolby Vision"},
      {"dvvC over HLG", visual_entry("hvc1", 3840, 2160, colr_nclx(18) + dolby_vision_config("dvvC")), "Dolby Vision"},
      {"dvh1 entry", visual_entry("dvh1", 3840, 2160), "Dolby Vision"},
      {"dvhe entry", visual_entry("dvhe", 3840, 2160), "Dolby Vision"},
      {"AVC", visual_entry("avc1", 1920, 1080, colr_nclx(16)), "HDR10"},
      {"VP9", visual_entry("vp09", 1920, 1080, mdcv()), "HDR10"},
      {"AV1", visual_entry("av01", 1920, 1080, colr_nclx(18)), "HLG"},
      {"QuickTime padding after the boxes", visual_entry("hvc1", 3840, 2160, colr_nclx(16) + zeros(4)), "HDR10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each entry sits alone in one video track of a one-second movie, so only the entry can change
    // the result.
    auto p = probe_bytes(mp4_file(moov(1000, 1000, {video(1, c.entry)})));
    EXPECT_EQ(p.hdr_format, c.hdr);
  }
}

// The codec and the HDR class come from one track: the last video track visited whose entry is of
// a known kind.
TEST(Mp4Reader, CodecAndHdrComeFromTheSameTrack) {
  struct Case {
    const char* what;
    std::vector<Mp4TrackLayout> tracks;
    std::optional<std::string> codec;
    std::optional<std::string> hdr;
  };
  // Order comes from track id, not list position. In the first row id 2 (hvc1 with PQ) is visited
  // last, so the dvh1 of id 1 is overridden. In the second row the last track, an AVC entry with
  // no signals, clears the earlier HLG.
  const Case cases[] = {
      {"the later track signals", {video(2, visual_entry("hvc1", 0, 0, colr_nclx(16))), video(1, visual_entry("dvh1", 0, 0))},
       "h265", "HDR10"},
      {"the later track signals nothing",
       {video(1, visual_entry("hvc1", 0, 0, colr_nclx(18))), video(2, visual_entry("avc1", 0, 0))}, "h264", std::nullopt},
      {"an unknown entry leaves both",
       {video(1, visual_entry("hvc1", 0, 0, colr_nclx(18))), video(2, plain_entry("mp4v"))}, "h265", "HLG"},
      {"an audio track's entry is never asked", {audio(1, mp4a_entry(2)), video(2, visual_entry("avc1", 0, 0))}, "h264",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto p = probe_bytes(mp4_file(moov(1000, 1000, c.tracks)));
    EXPECT_EQ(p.video_codec, c.codec);
    EXPECT_EQ(p.hdr_format, c.hdr);
  }
}

// A damaged box among a video entry's own, or an entry too short to hold any, means only that the
// entry signals no HDR format: the built-in reader still gives the codec, the picture and the
// duration.
TEST(Mp4Reader, ADamagedVideoEntryCostsOnlyItsHdrSignals) {
  // pq is a whole nclx colr box signalling PQ. The rows cut it short, or put boxes after it whose
  // declared size of 100 runs past the entry.
  const std::string pq = colr_nclx(16);
  struct Case {
    const char* what;
    std::vector<std::string> entries;  // of the one video track
    std::optional<std::string> hdr;
  };
  // A broken child box anywhere in the entry drops the HDR class, even one after a good PQ box.
  // With two entries, a damaged second one leaves the first entry's HDR10 in place. A too-short
  // hvc1 entry is tolerated here, while a too-short avc1 entry is rejected in
  // RejectsBrokenStructure.
  const Case cases[] = {
      {"a colr box cut short", {visual_entry("hvc1", 3840, 2160, pq.substr(0, pq.size() - 4))}, std::nullopt},
      {"nclx shorter than its transfer", {visual_entry("hvc1", 3840, 2160, box("colr", "nclx" + be16(9)))},
       std::nullopt},
      {"a box beyond its entry", {visual_entry("hvc1", 3840, 2160, be32(100) + "mdcv")}, std::nullopt},
      {"a damaged box after PQ", {visual_entry("hvc1", 3840, 2160, pq + be32(100) + "mdcv")}, std::nullopt},
      {"an entry shorter than its fixed fields", {plain_entry("hvc1")}, std::nullopt},
      {"a damaged second entry", {visual_entry("hvc1", 3840, 2160, pq), visual_entry("hev1", 3840, 2160, be32(100) + "mdcv")},
       "HDR10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The empty entry given here is replaced by the row's list on the next line.
    Mp4TrackLayout v = video(1, "", 3840, 2160);
    v.entries = c.entries;
    // The six-channel audio track shows the damage does not spread to other tracks. 95000 ticks at
    // timescale 1000 is 95000 ms.
    const auto p = probe_bytes(mp4_file(moov(1000, 95'000, {v, audio(2, mp4a_entry(6), "eng")})));
    EXPECT_EQ(p.video_codec, "h265");
    EXPECT_EQ(p.width, 3840);
    EXPECT_EQ(p.height, 2160);
    EXPECT_EQ(p.duration_ms, 95'000);
    EXPECT_EQ(p.hdr_format, c.hdr);
    EXPECT_EQ(p.audio_tracks, (std::vector<AudioTrack>{{"aac", 6, "eng"}}));
  }
}

TEST(Mp4Reader, AudioAndSubtitleListsInIdOrder) {
  // The audio list follows ascending track id, so id 2 (eng, six channels) comes before id 5 (jpn,
  // two channels).
  auto p = probe_bytes(mp4_file(moov(1000, 1000, {audio(5, mp4a_entry(2), "jpn"), audio(2, mp4a_entry(6), "eng")})));
  EXPECT_EQ(p.audio_tracks, (std::vector<AudioTrack>{{"aac", 6, "eng"}, {"aac", 2, "jpn"}}));
}

TEST(Mp4Reader, UnknownVideoEntryKeepsThePicture) {
  // With no known codec, the track header still supplies width, height and a quality label made
  // from the height.
  auto p = probe_bytes(mp4_file(moov(1000, 1000, {video(1, plain_entry("mp4v"), 720, 576)})));
  EXPECT_EQ(p.video_codec, std::nullopt);
  EXPECT_EQ(p.width, 720);
  EXPECT_EQ(p.height, 576);
  EXPECT_EQ(p.quality_label, "576p");
}

TEST(Mp4Reader, OnlySbtlHandlersAreSubtitles) {
  Mp4TrackLayout text;
  text.id = 1;
  text.handler = "text";
  text.entries = {plain_entry("tx3g")};
  Mp4TrackLayout subt = text;
  subt.id = 2;
  subt.handler = "subt";
  Mp4TrackLayout sbtl = text;
  sbtl.id = 3;
  sbtl.handler = "sbtl";
  sbtl.entries = {plain_entry("wvtt")};
  sbtl.language = "";
  // Tracks with the text and subt handlers are not reported at all. The sbtl track is reported,
  // but its wvtt entry gets no codec name and its empty language stays empty.
  auto p = probe_bytes(mp4_file(moov(1000, 1000, {text, subt, sbtl})));
  EXPECT_EQ(p.subtitle_tracks, (std::vector<SubtitleTrack>{{std::nullopt, ""}}));
}

TEST(Mp4Reader, PictureSeenEvenWhenZero) {
  // A 0x0 track header still sets width and height to 0 rather than leaving them unset, but no
  // quality label is made from a zero height.
  auto p = probe_bytes(mp4_file(moov(1000, 1000, {video(1, plain_entry("mp4v"))})));
  EXPECT_EQ(p.width, 0);
  EXPECT_EQ(p.height, 0);
  EXPECT_EQ(p.quality_label, std::nullopt);
}

TEST(Mp4Reader, BitRate) {
  struct Case {
    std::string stsz;
    std::uint32_t timescale;
    std::uint64_t duration;
    std::optional<std::int64_t> bitrate;
  };
  // The rate is the track's sample bytes times 8, divided by the track duration in whole seconds
  // (duration / timescale). 1000 + 2000 + 3000 bytes give 48000 bits, and 2999 / 1000 truncates to
  // 2, so the rate is 24000.
  const Case cases[] = {
      {stsz_table({1000, 2000, 3000}), 1000, 2000, 24000},          // 48,000 bits over 2 s
      {stsz_table({1000, 2000, 3000}), 1000, 2999, 24000},          // whole seconds only
      {stsz_table({1000, 2000, 3000}), 1000, 999, std::nullopt},    // under a second: 0, not stored
      {stsz_constant(0, 0), 1000, 5000, std::nullopt},              // no samples
      {"", 1000, 5000, std::nullopt},                               // no sample sizes at all
  };
  for (const auto& c : cases) {
    Mp4TrackLayout v = video(1, visual_entry("avc1", 1920, 1080));
    v.stsz = c.stsz;
    v.timescale = c.timescale;
    v.duration = c.duration;
    // The movie header's one second plays no part here; only the track's own timescale and
    // duration divide the bits.
    auto p = probe_bytes(mp4_file(moov(1000, 1000, {v})));
    EXPECT_EQ(p.bitrate, c.bitrate);
  }
}

TEST(Mp4Reader, DurationAlwaysPresent) {
  // A movie duration of 0 with no movie-extends box is accepted and reported as 0 ms.
  auto p = probe_bytes(mp4_file(moov(1000, 0, {})));
  EXPECT_EQ(p.duration_ms, 0);
  p = probe_bytes(mp4_file(moov(3, 10, {})));
  // 10 ticks at timescale 3 is 10 * 1000 / 3 = 3333.33 ms.
  EXPECT_EQ(p.duration_ms, 3333);  // truncated
  // A 64-bit movie header.
  p = probe_bytes(mp4_file(box("moov", mvhd(90000, 90000ull * 7200, 1))));
  // mvhd version 1 carries a 64-bit duration: 90000 * 7200 ticks at 90000 per second is 7200 s, or
  // 7,200,000 ms.
  EXPECT_EQ(p.duration_ms, 7'200'000);
}

TEST(Mp4Reader, FragmentedFileTakesTheMovieExtendsDuration) {
  // mehd gives the duration in movie ticks: 5400 at 1000 per second is 5400 ms. Version 1 carries
  // a 64-bit value, and 54000 at 10000 per second is also 5400 ms.
  const std::string mvex = box("mvex", full_box("mehd", 0, be32(5400)) + full_box("trex", 0, zeros(20)));
  auto p = probe_bytes(mp4_file(moov(1000, 0, {video(1, visual_entry("avc1", 1280, 720))}, mvex)));
  EXPECT_EQ(p.duration_ms, 5400);
  const std::string mvex64 = box("mvex", full_box("mehd", 1, be64(54000)));
  p = probe_bytes(mp4_file(moov(10000, 0, {}, mvex64)));
  EXPECT_EQ(p.duration_ms, 5400);
  // The movie header's own duration is kept when it has one.
  p = probe_bytes(mp4_file(moov(1000, 1000, {}, mvex)));
  EXPECT_EQ(p.duration_ms, 1000);
}

TEST(Mp4Reader, Layouts) {
  // Every layout wraps this same movie box, so each must yield its 4000 ms and its width of 640.
  const std::string m = moov(1000, 4000, {video(1, visual_entry("avc1", 640, 360))});
  const std::string mdat = box("mdat", std::string(100, 'x'));
  struct Case {
    const char* what;
    std::string bytes;
  };
  // A size field of 0 means the box runs to the end of the file, and large_box writes a 64-bit
  // size. m.substr(8) drops the 8-byte moov header so the contents can be rewrapped. Trailing
  // bytes, and an mdat cut short after the movie box, are tolerated.
  const Case cases[] = {
      {"moov first", ftyp() + m + mdat},
      {"moov last", ftyp() + mdat + m},
      {"64-bit mdat before moov", ftyp() + large_box("mdat", std::string(100, 'x')) + m},
      {"64-bit moov", ftyp() + mdat + large_box("moov", m.substr(8))},
      {"mdat to the end of the file", ftyp() + m + be32(0) + "mdat" + std::string(100, 'x')},
      {"moov to the end of the file", ftyp() + mdat + be32(0) + "moov" + m.substr(8)},
      {"no ftyp, free space", box("free", "") + m},
      {"trailing bytes", ftyp() + m + mdat + zeros(3)},
      {"a truncated mdat after moov", ftyp() + m + be32(1'000'000) + "mdat" + "xx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto p = probe_bytes(c.bytes);
    EXPECT_EQ(p.duration_ms, 4000);
    EXPECT_EQ(p.width, 640);
  }
}

TEST(Mp4Reader, LanguageOfTheMediaHeader) {
  Mp4TrackLayout a = audio(1, mp4a_entry(2), "");  // packed as 0
  auto p = probe_bytes(mp4_file(moov(1000, 1000, {a})));
  EXPECT_EQ(p.audio_tracks[0].lang, "");
}

// A crafted header could declare millions of tracks; past 256 the file is left to MediaInfo.
TEST(Mp4Reader, AtMost256Tracks) {
  std::vector<Mp4TrackLayout> tracks;
  for (std::uint32_t id = 1; id <= 256; ++id) tracks.push_back(audio(id, mp4a_entry(2), "eng"));
  // Exactly 256 tracks are accepted and all are reported.
  EXPECT_EQ(probe_bytes(mp4_file(moov(1000, 1000, tracks))).audio_tracks.size(), 256u);
  tracks.push_back(audio(257, mp4a_entry(2), "eng"));
  // One more track makes the whole reader fail with the track-limit message, not just skip the
  // extra track.
  EXPECT_EQ(reader_error(mp4_file(moov(1000, 1000, tracks))), "轨道超过 256 条");
}

// Each row must fail inside the reader; the error text is only checked to be non-empty.
TEST(Mp4Reader, RejectsBrokenStructure) {
  Mp4TrackLayout v = video(1, visual_entry("avc1", 640, 360));
  const std::string good_moov = moov(1000, 1000, {v});
  Mp4TrackLayout zero_media = v;
  zero_media.timescale = 0;
  Mp4TrackLayout forged_stsz = v;
  // The second argument declares many more samples than the two sizes stored in the box can hold.
  forged_stsz.stsz = stsz_table({1, 2}, 0x40000000);
  Mp4TrackLayout huge_samples = v;
  // 0xFFFFFFFF samples of 0xFFFFFFFF bytes over a track duration of 1000 ticks give a bit rate too
  // large for 32 bits.
  huge_samples.stsz = stsz_constant(0xFFFFFFFF, 0xFFFFFFFF);
  huge_samples.duration = 1000;
  // The copy keeps id 1, so listing v and two gives a duplicate id.
  Mp4TrackLayout two = v;  // same id twice
  // stsd is built with no entries but a declared count of 1000.
  const std::string forged_stsd_trak =
      box("trak", tkhd(1, 0, 0) + box("mdia", mdhd(1000, 1000, 0) + hdlr("vide") +
                                                  box("minf", box("stbl", stsd({}, 1000)))));
  const std::string forged_stsd = box("moov", mvhd(1000, 1000) + forged_stsd_trak);

  struct Case {
    const char* what;
    std::string bytes;
  };
  // Overflow rows: 2^64 - 1 ticks at timescale 1 cannot be scaled to milliseconds, and 10^16 ticks
  // give 10^19 ms, past the 63-bit limit. The size rows patch a good moov to one byte more than
  // remains, to 4 (under the 8-byte header), or to a 64-bit size of 8 (under its 16-byte header).
  // An oversized mdat before the movie box hides it, unlike the same mdat after it in Layouts.
  const Case cases[] = {
      {"empty", ""},
      {"no moov", ftyp() + box("mdat", "xx")},
      {"movie time scale 0", mp4_file(moov(0, 1000, {v}))},
      {"media time scale 0", mp4_file(moov(1000, 1000, {zero_media}))},
      {"duration overflows", mp4_file(box("moov", mvhd(1, 0xFFFFFFFFFFFFFFFFull, 1)))},
      {"milliseconds beyond 63 bits", mp4_file(box("moov", mvhd(1, 10'000'000'000'000'000ull, 1)))},
      {"fragmented without mehd", mp4_file(moov(1000, 0, {v}, box("mvex", full_box("trex", 0, zeros(20)))))},
      {"fragmented with mehd 0", mp4_file(moov(1000, 0, {v}, box("mvex", full_box("mehd", 0, be32(0)))))},
      {"stsz count beyond its box", mp4_file(moov(1000, 1000, {forged_stsz}))},
      {"bit rate beyond 32 bits", mp4_file(moov(1000, 1000, {huge_samples}))},
      {"stsd count beyond its box", mp4_file(forged_stsd)},
      {"duplicate track id", mp4_file(moov(1000, 1000, {v, two}))},
      {"box larger than its parent", ftyp() + be32(good_moov.size() + 1) + good_moov.substr(4)},
      {"box smaller than its header", ftyp() + be32(4) + "moov" + good_moov.substr(8)},
      {"64-bit size smaller than its header", ftyp() + be32(1) + "moov" + be64(8) + good_moov.substr(8)},
      {"mdat beyond the end before moov", ftyp() + be32(1'000'000) + "mdat" + good_moov},
      {"track without a media header", mp4_file(box("moov", mvhd(1000, 1000) + box("trak", tkhd(1, 0, 0))))},
      {"unknown movie header version", mp4_file(box("moov", full_box("mvhd", 3, zeros(100))))},
      // Its size is read from those fields.
      {"AVC entry shorter than its fixed fields", mp4_file(moov(1000, 1000, {video(1, plain_entry("avc1"))}))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(reader_error(c.bytes).empty());
  }
}

// ---- the file itself -------------------------------------------------------------------------

TEST(Mp4File, OpenErrors) {
  TempDir dir;
  const auto missing = dir / "missing.mp4";
  auto r = probe_mp4(missing);
  ASSERT_FALSE(r);
  // A missing path gives a two-level chain: the open failure naming the path, then the system's
  // error text.
  EXPECT_EQ(r.error().chain(),
            (std::vector<std::string>{"打开文件失败：" + missing.string(), "No such file or directory"}));

  const auto folder = dir / "folder.mp4";
  std::filesystem::create_directory(folder);
  r = probe_mp4(folder);
  ASSERT_FALSE(r);
  // A directory opens, but it is refused with the not-a-regular-file reason.
  EXPECT_EQ(r.error().chain(), (std::vector<std::string>{"打开文件失败：" + folder.string(), "不是普通文件"}));

  // write creates the file under the temporary directory and returns its path. The file opens
  // fine, so the failure comes from parsing.
  const auto garbage = dir.write("garbage.mp4", "not an mp4 file at all");
  r = probe_mp4(garbage);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "mp4 解析失败：" + garbage.string());
}

// Opening a FIFO for reading waits for a writer unless it is opened without blocking; it must
// neither hang nor be read.
TEST(Mp4File, FifoIsRefusedWithoutWaiting) {
  TempDir dir;
  const auto fifo = dir / "x.mp4";
  // The assertion stops the test if the named pipe cannot be created.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto r = probe_mp4(fifo);
  ASSERT_FALSE(r);
  // The root cause is the same not-a-regular-file text as for a directory, reached without waiting
  // for a writer.
  EXPECT_EQ(r.error().root_cause(), "不是普通文件");
}

}  // namespace
}  // namespace corvana::scan
