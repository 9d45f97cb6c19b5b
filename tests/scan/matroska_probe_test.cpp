/*
 * Tests the Matroska reader three ways: on real fixture files, on files assembled byte by byte
 * from the probe_builders helpers, and through the path-level entry point with its errors.
 * probe_bytes and rejected wrap an in-memory string in a MemorySource and call
 * probe_matroska_source, so hand-built cases never touch the disk, while probe_matroska is used
 * only with paths. The small track helpers fill an MkvTrackLayout that mkv_tracks serialises, and
 * mkv_file takes the segment content plus an optional DocType as its second argument. The expected
 * values pin down how codec IDs, channel counts, languages, Colour and mapping elements, durations
 * and SeekHead jumps end up in a MediaProbe.
 */
#include "scan/matroska_probe.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "scan/probe_builders.hpp"
#include "support/temp_dir.hpp"

namespace corvana::scan {
namespace {

using namespace corvana::testing;
using model::AudioTrack;
using model::MediaProbe;
using model::SubtitleTrack;

// The fixture folder comes from the CORVANA_FIXTURES_DIR macro, so the build must define it for
// these tests to compile.
const std::filesystem::path kMedia = std::filesystem::path(CORVANA_FIXTURES_DIR) / "media";

// These three IDs serve both as targets written into SeekHead entries through mkv_seek and as
// element IDs passed to el, letting a test place Tracks, Info or a second SeekHead anywhere in the
// segment.
constexpr std::uint32_t kSeekHead = 0x114D9B74;
constexpr std::uint32_t kInfo = 0x1549A966;
constexpr std::uint32_t kTracks = 0x1654AE6B;

// A failed probe records a non-fatal failure yet still returns the empty MediaProbe, so the
// caller's later checks run and fail on their own instead of dereferencing an error.
MediaProbe probe_bytes(const std::string& bytes) {
  MemorySource source(bytes);
  auto r = probe_matroska_source(source);
  EXPECT_TRUE(r) << common::error_to_string(r.error());
  return r ? *r : MediaProbe{};
}

// True only when probe_matroska_source returns an error; which error it was is not checked here.
bool rejected(const std::string& bytes) {
  MemorySource source(bytes);
  return !probe_matroska_source(source);
}

// Type 1 is the number the builder writes for a video track; only width and height are set, so no
// Audio or Colour content is written.
MkvTrackLayout video(std::string codec, std::uint64_t w, std::uint64_t h) {
  MkvTrackLayout t;
  t.type = 1;
  t.codec = std::move(codec);
  t.width = w;
  t.height = h;
  return t;
}

// audio_settings is set so that an Audio element exists to carry the channel count; TrackSettings
// shows what happens without it, or with it but without channels.
MkvTrackLayout audio(std::string codec, std::optional<std::uint64_t> channels, std::optional<std::string> lang) {
  MkvTrackLayout t;
  t.type = 2;
  t.codec = std::move(codec);
  t.channels = channels;
  t.audio_settings = true;
  t.language = std::move(lang);
  return t;
}

MkvTrackLayout subtitle(std::string codec, std::optional<std::string> lang) {
  MkvTrackLayout t;
  t.type = 17;
  t.codec = std::move(codec);
  t.language = std::move(lang);
  return t;
}

// A 3840x2160 HEVC track whose Colour content and extra entry bytes are given verbatim, so
// HdrSignals can inject any Colour or BlockAdditionMapping bytes, damaged ones included.
MkvTrackLayout hdr_track(std::string colour, std::string mappings) {
  MkvTrackLayout t = video("V_MPEGH/ISO/HEVC", 3840, 2160);
  t.colour = std::move(colour);
  t.entry_extra = std::move(mappings);
  return t;
}

// ---- real files ------------------------------------------------------------------------------

TEST(MatroskaFixtures, HevcHdr10WithSurroundAndAss) {
  auto p = probe_matroska(kMedia / "hevc_hdr10.mkv");
  ASSERT_TRUE(p) << common::error_to_string(p.error());
  EXPECT_EQ(p->duration_ms, 2016);
  EXPECT_EQ(p->width, 3840);
  EXPECT_EQ(p->height, 2160);
  EXPECT_EQ(p->quality_label, "2160p");
  EXPECT_EQ(p->video_codec, "h265");  // V_MPEGH/ISO/HEVC
  // The fields in braces are codec, channels and language, in that order; the codec is normalised
  // while the subtitle codec below keeps its raw CodecID.
  EXPECT_EQ(p->audio_tracks, (std::vector<AudioTrack>{{"eac3", 6, "jpn"}}));
  EXPECT_EQ(p->subtitle_tracks, (std::vector<SubtitleTrack>{{"S_TEXT/ASS", "chi"}}));
  // PQ in the track's Colour; the mastering display is only in the stream, which is not read.
  EXPECT_EQ(p->hdr_format, "HDR10");
  // Only MediaInfo tells bit rates.
  EXPECT_EQ(p->bitrate, std::nullopt);
  // The Matroska reader leaves container unset.
  EXPECT_EQ(p->container, std::nullopt);
}

TEST(MatroskaFixtures, HevcHlg) {
  auto p = probe_matroska(kMedia / "hevc_hlg.mkv");
  ASSERT_TRUE(p) << common::error_to_string(p.error());
  EXPECT_EQ(p->video_codec, "h265");
  EXPECT_EQ(p->quality_label, "360p");
  EXPECT_EQ(p->hdr_format, "HLG");
}

TEST(MatroskaFixtures, LiveRecordingHasNoDuration) {
  auto p = probe_matroska(kMedia / "live.mkv");
  ASSERT_TRUE(p) << common::error_to_string(p.error());
  // A missing Duration gives no duration at all, not zero, while the picture and codec are still
  // read.
  EXPECT_EQ(p->duration_ms, std::nullopt);
  EXPECT_EQ(p->width, 640);
  EXPECT_EQ(p->height, 360);
  EXPECT_EQ(p->video_codec, "h264");
}

TEST(MatroskaFixtures, WebM) {
  auto p = probe_matroska(kMedia / "vp9.webm");
  ASSERT_TRUE(p) << common::error_to_string(p.error());
  EXPECT_EQ(p->duration_ms, 2008);
  EXPECT_EQ(p->video_codec, "vp9");
  EXPECT_EQ(p->quality_label, "360p");
  ASSERT_EQ(p->audio_tracks.size(), 1u);
  EXPECT_EQ(p->audio_tracks[0].codec, "opus");
  EXPECT_EQ(p->audio_tracks[0].channels, 2);
}

// ---- hand-built files ------------------------------------------------------------------------

TEST(MatroskaReader, TracksInFileOrder) {
  MkvTrackLayout first = video("V_MPEGH/ISO/HEVC", 1920, 800);
  MkvTrackLayout second = video("V_MPEG4/ISO/AVC", 640, 480);
  // Subtitle, audio and video tracks are interleaved on purpose: the expected lists show each kind
  // keeps its own file order, and the second video track is ignored.
  auto p = probe_bytes(mkv_file(mkv_info(5000.0) +
                                mkv_tracks({subtitle("S_TEXT/UTF8", "chi"), audio("A_AC3", 6, "eng"), first,
                                            audio("A_DTS", 264, std::nullopt), second, subtitle("S_HDMV/PGS", std::nullopt)}) +
                                mkv_cluster()));
  EXPECT_EQ(p.duration_ms, 5000);
  // The first video track alone describes the picture.
  EXPECT_EQ(p.width, 1920);
  EXPECT_EQ(p.height, 800);
  // 1920x800 still rates as 1080p because the width alone reaches that row.
  EXPECT_EQ(p.quality_label, "1080p");
  EXPECT_EQ(p.video_codec, "h265");
  // Channels keep their low 8 bits; a missing language stays missing.
  EXPECT_EQ(p.audio_tracks, (std::vector<AudioTrack>{{"ac3", 6, "eng"}, {"dts", 8, std::nullopt}}));
  EXPECT_EQ(p.subtitle_tracks,
            (std::vector<SubtitleTrack>{{"S_TEXT/UTF8", "chi"}, {"S_HDMV/PGS", std::nullopt}}));
}

TEST(MatroskaReader, TrackSettings) {
  // Left at its defaults apart from the codec, this layout is still read as the video track, but
  // without width or height no quality label can be made.
  MkvTrackLayout no_settings;
  no_settings.codec = "V_AV1";
  MkvTrackLayout default_channels;
  default_channels.type = 2;
  default_channels.codec = "A_FLAC";
  default_channels.audio_settings = true;
  MkvTrackLayout no_audio_settings;
  no_audio_settings.type = 2;
  no_audio_settings.codec = "A_OPUS";
  MkvTrackLayout tagged = subtitle("S_TEXT/WEBVTT", "chi");
  // When both are present the BCP 47 tag wins over the plain language, so "zh-Hans" replaces
  // "chi".
  tagged.bcp47 = "zh-Hans";
  auto p = probe_bytes(mkv_file(mkv_info(1.0) + mkv_tracks({no_settings, default_channels, no_audio_settings, tagged})));
  EXPECT_EQ(p.video_codec, "av1");
  EXPECT_EQ(p.width, std::nullopt);
  EXPECT_EQ(p.height, std::nullopt);
  EXPECT_EQ(p.quality_label, std::nullopt);
  // FLAC has an Audio element without a channel count and reads as 1 channel; Opus has no Audio
  // element at all and reads as no count.
  EXPECT_EQ(p.audio_tracks,
            (std::vector<AudioTrack>{{"flac", 1, std::nullopt}, {"opus", std::nullopt, std::nullopt}}));
  EXPECT_EQ(p.subtitle_tracks, (std::vector<SubtitleTrack>{{"S_TEXT/WEBVTT", "zh-Hans"}}));
}

// What a video track's entry signals, named as MediaInfo's texts are classified. Damage inside a
// Colour or a BlockAdditionMapping costs only what that element would have signalled: the file
// keeps its codec, picture, duration and audio.
TEST(MatroskaReader, HdrSignals) {
  constexpr std::uint64_t kDvcc = 0x64766343;  // "dvcC"
  constexpr std::uint64_t kDvvc = 0x64767643;  // "dvvC"
  constexpr std::uint64_t kItuT35 = 4;
  // long_transfer is the transfer element carrying a 9-byte integer, one byte more than an integer
  // may have, and damaged_mapping nests the same overlong integer inside a mapping.
  const std::string long_transfer = el(0x55BA, std::string(9, '\x01'));
  const std::string damaged_mapping = el(0x41E4, el(0x41E7, std::string(9, '\x01')));
  struct Case {
    const char* what;
    std::string colour;    // Colour content
    std::string mappings;  // BlockAdditionMappings
    std::optional<std::string> hdr;
  };
  // Read together the rows give a precedence: a dvcC or dvvC mapping beats an HDR10+ mapping,
  // which beats mastering metadata, which beats a PQ or HLG transfer. Damage inside Colour
  // discards all of Colour's signals even after a good PQ, while a damaged mapping leaves signals
  // from Colour and from earlier mappings standing. The "beyond its Colour" row declares a
  // 100-byte child that overruns its parent.
  const Case cases[] = {
      {"nothing", "", "", std::nullopt},
      {"PQ", mkv_transfer(16), "", "HDR10"},
      {"HLG", mkv_transfer(18), "", "HLG"},
      {"BT.709", mkv_transfer(1), "", std::nullopt},
      {"mastering metadata", mkv_mastering(), "", "HDR10"},
      {"mastering metadata over HLG", mkv_transfer(18) + mkv_mastering(), "", "HDR10"},
      {"dvcC over PQ", mkv_transfer(16) + mkv_mastering(), mkv_block_addition_mapping(kDvcc), "Dolby Vision"},
      {"dvvC", "", mkv_block_addition_mapping(kDvvc), "Dolby Vision"},
      {"HDR10+ over PQ", mkv_transfer(16), mkv_block_addition_mapping(kItuT35), "HDR10+"},
      {"Dolby Vision over HDR10+", mkv_transfer(16),
       mkv_block_addition_mapping(kItuT35) + mkv_block_addition_mapping(kDvcc), "Dolby Vision"},
      {"another mapping", "", mkv_block_addition_mapping(0x6D766343), std::nullopt},  // "mvcC"
      {"a mapping without a type", "", el(0x41E4, el_uint(0x41F0, 1)), std::nullopt},
      {"a transfer longer than 8 bytes", long_transfer, "", std::nullopt},
      {"PQ then a damaged element", mkv_transfer(16) + long_transfer, "", std::nullopt},
      {"an element beyond its Colour", mkv_transfer(16) + ebml_id(0x55D0) + ebml_size(100), "", std::nullopt},
      {"a damaged mapping beside PQ", mkv_transfer(16), damaged_mapping, "HDR10"},
      {"a damaged mapping after Dolby Vision", "", mkv_block_addition_mapping(kDvcc) + damaged_mapping,
       "Dolby Vision"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case uses the same 95-second file with an AAC track, so the constant checks that
    // follow prove the damage never spreads beyond hdr_format.
    const auto p = probe_bytes(mkv_file(mkv_info(95'000.0) + mkv_tracks({hdr_track(c.colour, c.mappings),
                                                                          audio("A_AAC", 6, "eng")})));
    EXPECT_EQ(p.hdr_format, c.hdr);
    EXPECT_EQ(p.video_codec, "h265");
    EXPECT_EQ(p.width, 3840);
    EXPECT_EQ(p.height, 2160);
    EXPECT_EQ(p.duration_ms, 95'000);
    EXPECT_EQ(p.audio_tracks, (std::vector<AudioTrack>{{"aac", 6, "eng"}}));
  }
}

// The first video track describes the picture, its dynamic range included.
TEST(MatroskaReader, HdrOfTheFirstVideoTrackOnly) {
  MkvTrackLayout sdr = video("V_MPEG4/ISO/AVC", 1920, 1080);
  MkvTrackLayout hlg = hdr_track(mkv_transfer(18), "");
  // With SDR first the later HLG track is ignored; swapping the order alone changes the answer.
  EXPECT_EQ(probe_bytes(mkv_file(mkv_info(1.0) + mkv_tracks({sdr, hlg}))).hdr_format, std::nullopt);
  EXPECT_EQ(probe_bytes(mkv_file(mkv_info(1.0) + mkv_tracks({hlg, sdr}))).hdr_format, "HLG");
}

TEST(MatroskaReader, Durations) {
  struct Case {
    std::optional<double> duration;
    std::uint64_t scale;
    std::optional<std::int64_t> ms;
  };
  // duration_ms is Duration times TimestampScale divided by 1,000,000, truncated: 90000.0 × 100000
  // gives 9,000,000,000, which is 9000 ms, and 2.5 × 1,000,000,000 gives 2500. NaN, negative,
  // infinite and overly large values such as 1e300 give no duration rather than a rejected file.
  const Case cases[] = {
      {5423360.0, 1'000'000, 5423360},
      {1234.5678, 1'000'000, 1234},  // whole milliseconds
      {2.5, 1'000'000'000, 2500},
      {90000.0, 100'000, 9000},
      {0.0, 1'000'000, 0},
      {std::nullopt, 1'000'000, std::nullopt},
      {std::nan(""), 1'000'000, std::nullopt},
      {-5.0, 1'000'000, std::nullopt},
      {1e300, 1'000'000, std::nullopt},
      {std::numeric_limits<double>::infinity(), 1'000'000, std::nullopt},
  };
  for (const auto& c : cases) {
    // A missing duration shows as -1 in the trace, the same as the real -5.0 row would not, so the
    // two stay distinguishable only by the failing expectation.
    SCOPED_TRACE(c.duration.value_or(-1));
    // An empty Tracks list is accepted; only the duration is under test.
    auto p = probe_bytes(mkv_file(mkv_info(c.duration, c.scale) + mkv_tracks({})));
    EXPECT_EQ(p.duration_ms, c.ms);
  }
  // A four-byte float is a valid Duration too.
  const std::string info = el(kInfo, el_uint(0x2AD7B1, 1'000'000) + el(0x4489, be32(0x45FA0000)));  // 8000.0f
  EXPECT_EQ(probe_bytes(mkv_file(info)).duration_ms, 8000);
}

TEST(MatroskaReader, WebMAndDefaultDocType) {
  EXPECT_EQ(probe_bytes(mkv_file(mkv_info(1000.0), "webm")).duration_ms, 1000);
  // A header without DocType means "matroska".
  const std::string header = el(0x1A45DFA3, el_uint(0x4286, 1));
  EXPECT_EQ(probe_bytes(header + el(0x18538067, mkv_info(1000.0))).duration_ms, 1000);
}

TEST(MatroskaReader, UnknownSizeSegmentAndCluster) {
  // Both the outer element and the cluster inside it have unknown size; the reader still finds
  // Info and Tracks before them, whereas an unknown size inside Tracks or on Info is rejected
  // further down.
  const std::string bytes = ebml_header() +
                            el_unknown(0x18538067, mkv_info(std::nullopt) + mkv_tracks({video("V_VP9", 1280, 720)}) +
                                                       el_unknown(0x1F43B675, el_uint(0xE7, 0)));
  auto p = probe_bytes(bytes);
  EXPECT_EQ(p.duration_ms, std::nullopt);
  EXPECT_EQ(p.width, 1280);
}

// Some muxers write Tracks (or Info) after the media data and point to it from the SeekHead.
TEST(MatroskaReader, TracksBehindTheSeekHead) {
  // Every SeekHead entry has the same size, so positions can be computed before writing.
  const std::string info = mkv_info(3000.0);
  const std::string cluster = mkv_cluster();
  // The SeekHead is first sized with a dummy offset of 0 so the real offset of Tracks, the sum of
  // everything before it in the segment, can be known before the head is written.
  const std::size_t head_size = el(kSeekHead, mkv_seek(kTracks, 0)).size();
  const std::string head = el(kSeekHead, mkv_seek(kTracks, head_size + info.size() + cluster.size()));
  const std::string tracks = mkv_tracks({video("V_MPEG4/ISO/AVC", 1920, 1080)});
  auto p = probe_bytes(mkv_file(head + info + cluster + tracks));
  EXPECT_EQ(p.duration_ms, 3000);
  EXPECT_EQ(p.width, 1920);
  EXPECT_EQ(p.video_codec, "h264");

  // Without the SeekHead nothing after the cluster is read: no tracks, but not an error.
  p = probe_bytes(mkv_file(info + cluster + tracks));
  EXPECT_EQ(p.width, std::nullopt);
}

TEST(MatroskaReader, InfoBehindASecondSeekHead) {
  const std::string tracks = mkv_tracks({video("V_MPEG4/ISO/AVC", 1280, 720)});
  const std::string cluster = mkv_cluster();
  const std::string info = mkv_info(7000.0);
  const std::size_t head_size = el(kSeekHead, mkv_seek(kSeekHead, 0)).size();
  // The layout is first head, Tracks, cluster, Info, second head: the first head points only at
  // the second, which points back at Info, so the duration proves the reader follows a SeekHead
  // found through another SeekHead.
  const std::size_t second_at = head_size + tracks.size() + cluster.size() + info.size();
  const std::string first = el(kSeekHead, mkv_seek(kSeekHead, second_at));
  const std::string second = el(kSeekHead, mkv_seek(kInfo, head_size + tracks.size() + cluster.size()));
  auto p = probe_bytes(mkv_file(first + tracks + cluster + info + second));
  EXPECT_EQ(p.duration_ms, 7000);
  EXPECT_EQ(p.width, 1280);
}

// A crafted header could declare millions of tracks; past 256 the file is left to MediaInfo.
TEST(MatroskaReader, AtMost256Tracks) {
  // Exactly 256 tracks are accepted; the one pushed next turns the same file into an error whose
  // root cause text is checked exactly.
  std::vector<MkvTrackLayout> tracks(256, audio("A_AAC", 2, "eng"));
  EXPECT_EQ(probe_bytes(mkv_file(mkv_info(1000.0) + mkv_tracks(tracks) + mkv_cluster())).audio_tracks.size(), 256u);
  tracks.push_back(audio("A_AAC", 2, "eng"));
  const std::string too_many = mkv_file(mkv_info(1000.0) + mkv_tracks(tracks) + mkv_cluster());
  MemorySource source(too_many);
  auto r = probe_matroska_source(source);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().root_cause(), "轨道超过 256 条");
}

TEST(MatroskaReader, RejectsBrokenStructure) {
  const std::string tracks = mkv_tracks({video("V_VP9", 640, 360)});
  // A track entry with two integer children but no CodecID.
  const std::string entry_without_codec = el(0xAE, el_uint(0xD7, 1) + el_uint(0x83, 1));
  const std::string info = mkv_info(1000.0);
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Each row breaks one rule: the header must be EBML with a matroska or webm DocType and a
  // readable version, Info and a readable TimestampScale must exist, sizes must fit their parents,
  // integers may take at most 8 bytes and floats 4 or 8, and strings have a length limit that a
  // 5000-byte CodecID exceeds. A SeekHead offset of 0 points at that SeekHead itself rather than
  // at Tracks.
  const Case cases[] = {
      {"empty", ""},
      {"not EBML", "RIFF....AVI LIST"},
      {"wrong DocType", mkv_file(info + tracks, "avi")},
      {"read version 2", el(0x1A45DFA3, el_uint(0x42F7, 2) + el_str(0x4282, "matroska")) + el(0x18538067, info)},
      {"no segment", ebml_header()},
      {"no Info", mkv_file(tracks)},
      {"TimestampScale 0", mkv_file(mkv_info(1000.0, 0) + tracks)},
      {"track without CodecID", mkv_file(info + el(0x1654AE6B, entry_without_codec))},
      {"element beyond its parent", mkv_file(info + ebml_id(0x1654AE6B) + ebml_size(tracks.size() + 100) + tracks.substr(12))},
      {"unknown size inside Tracks", mkv_file(info + el(0x1654AE6B, el_unknown(0xAE, "")))},
      {"unknown-size Info", ebml_header() + el_unknown(0x18538067, el_unknown(kInfo, ""))},
      {"SeekHead pointing outside the segment",
       mkv_file(el(kSeekHead, mkv_seek(kTracks, 1'000'000)) + info + mkv_cluster())},
      {"SeekHead pointing at the wrong element",
       mkv_file(el(kSeekHead, mkv_seek(kTracks, 0)) + info + mkv_cluster())},
      {"eight-byte id", ebml_header() + el(0x18538067, info + "\x01\x81")},
      {"integer longer than 8 bytes", mkv_file(el(kInfo, el(0x2AD7B1, std::string(9, '\x01'))))},
      {"float of 5 bytes", mkv_file(el(kInfo, el(0x4489, std::string(5, '\x01'))))},
      {"string beyond the limit", mkv_file(info + mkv_tracks({video(std::string(5000, 'V'), 1, 1)}))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(rejected(c.bytes));
  }
}

// ---- the file itself -------------------------------------------------------------------------

TEST(MatroskaFile, ErrorsCarryThePath) {
  TempDir dir;
  const auto missing = dir / "missing.mkv";
  auto r = probe_matroska(missing);
  ASSERT_FALSE(r);
  // message() is a fixed prefix followed by the path, while root_cause() holds the innermost
  // reason, here the operating system's text.
  EXPECT_EQ(r.error().message(), "matroska 解析失败：" + missing.string());
  EXPECT_EQ(r.error().root_cause(), "No such file or directory");

  // A file written to disk with an avi DocType, so the DocType error reaches the path-level
  // function and gets the path prefix.
  const auto wrong = dir.write("wrong.mkv", mkv_file(mkv_info(1.0), "avi"));
  r = probe_matroska(wrong);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "matroska 解析失败：" + wrong.string());
  EXPECT_EQ(r.error().root_cause(), "不是 Matroska 文件：DocType avi");
}

TEST(MatroskaFile, FifoIsRefusedWithoutWaiting) {
  TempDir dir;
  const auto fifo = dir / "x.mkv";
  // Opening a FIFO for reading blocks until a writer appears and none ever does here, so the test
  // hangs unless the reader refuses the non-regular file before opening it that way.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto r = probe_matroska(fifo);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().root_cause(), "不是普通文件");
}

}  // namespace
}  // namespace corvana::scan
