/*
 * Tests the shared probe helpers: the resolution classes, the codec name tables, HDR
 * classification, and the JSON form and defaults of model::MediaProbe. resolution_class turns an
 * optional width and height into a rank with a "<rank>p" label, and apply_resolution_class writes
 * that onto a probe from the probe's own width and height. hdr_format_of names the raw signals of
 * the built-in readers, and one test checks those names against classify_hdr_format's reading of
 * MediaInfo texts, so both paths agree.
 */
#include "common/ascii.hpp"
#include "scan/media_probe.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "model/media_probe.hpp"

namespace corvana::scan {
namespace {

TEST(ResolutionClass, Table) {
  struct Case {
    std::optional<std::int64_t> w, h;
    std::optional<std::int64_t> rank;  // nothing: no class
  };
  // Each row has a width bound and a height bound and meeting either is enough, so the boundary
  // cases come in pairs: 7296 x 0 and 0 x 4104 reach 4320 while 7295 x 4103 falls to 2160, and
  // 1824 x 0 reaches 1080 while 1823 x 1025 falls to 720. With no size at all, or both sides at
  // most 0, there is no class.
  const Case cases[] = {
      {0, 0, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
      {-1920, -1080, std::nullopt},
      {-1920, 1080, 1080},  // a negative side counts as 0
      {7680, 4320, 4320},
      {7296, 0, 4320},
      {7295, 4103, 2160},
      {0, 4104, 4320},
      {3840, 2160, 2160},
      {3648, 1, 2160},
      {3647, 2051, 1440},
      {2560, 1440, 1440},
      {1920, 1080, 1080},
      {1920, 800, 1080},  // the width alone decides
      {1440, 1080, 1080},  // the height alone decides
      {1824, 0, 1080},
      {1823, 1025, 720},
      {1280, 720, 720},
      {1216, 0, 720},
      {1215, 683, 576},
      {720, 576, 576},
      {973, 547, 576},
      {972, 547, 480},
      {720, 480, 480},
      {812, 0, 480},
      {811, 455, 360},
      {640, 360, 360},
      {608, 0, 360},
      {607, 341, 341},  // below every row: the height itself
      {320, 240, 240},
      {500, std::nullopt, 500},  // no height: the width itself
      {500, 0, 500},
  };
  for (const auto& c : cases) {
    const auto cls = resolution_class(c.w, c.h);
    // value_or(-999) marks a missing side in the trace without clashing with the negative rows.
    SCOPED_TRACE(::testing::Message() << c.w.value_or(-999) << " x " << c.h.value_or(-999));
    if (!c.rank) {
      EXPECT_EQ(cls, std::nullopt);
      continue;
    }
    ASSERT_TRUE(cls);
    EXPECT_EQ(cls->rank, *c.rank);
    // The label is always the rank followed by "p", even for the fallback ranks such as 341 and
    // 500.
    EXPECT_EQ(cls->label, std::to_string(*c.rank) + "p");
  }
}

TEST(ResolutionClass, AppliedToTheProbesOwnSize) {
  model::MediaProbe p;
  // Stale values are cleared when the probe has no size, so apply_resolution_class overwrites
  // rather than only fills.
  p.quality_label = "stale";
  p.quality_rank = 1;
  apply_resolution_class(p);
  EXPECT_EQ(p.quality_label, std::nullopt);
  EXPECT_EQ(p.quality_rank, std::nullopt);
  p.width = 1920;
  p.height = 800;
  apply_resolution_class(p);
  EXPECT_EQ(p.quality_label, "1080p");
  EXPECT_EQ(p.quality_rank, 1080);
}

TEST(CodecNames, Video) {
  // Rows are tried in order and the first whose text occurs in the name wins; every video name
  // here matches some row.
  const std::pair<const char*, const char*> cases[] = {
      {"V_MPEG4/ISO/AVC", "h264"},  // holds "mpeg4" too; the AVC row comes first
      {"V_MPEGH/ISO/HEVC", "h265"},
      {"HEVC", "h265"},
      {"H.265", "h265"},
      {"AVC", "h264"},
      {"h264", "h264"},
      {"AV1", "av1"},
      {"V_AV1", "av1"},
      {"VP9", "vp9"},
      {"V_VP8", "vp8"},
      {"VC-1", "vc1"},
      {"MPEG Video", "mpeg2"},
      {"V_MPEG2", "mpeg2"},
      {"MPEG-4 Visual", "mpeg4"},
      {"XviD", "mpeg4"},
      {"ProRes", "prores"},
      {"", ""},
  };
  for (auto [in, out] : cases) EXPECT_EQ(normalize_video_codec(in), out) << in;
}

TEST(CodecNames, Audio) {
  // Names that match no row come back lower-cased, which is why "A_MPEG/L3" is not mapped to mp3
  // although "MPEG Audio" is.
  const std::pair<const char*, const char*> cases[] = {
      {"E-AC-3", "eac3"},  // before the "ac-3" row sees it
      {"A_EAC3", "eac3"},
      {"E-AC-3 JOC", "eac3"},
      {"DDP", "eac3"},
      {"TrueHD", "truehd"},
      {"A_TRUEHD", "truehd"},
      {"AC-3", "ac3"},
      {"A_AC3", "ac3"},
      {"DTS-HD MA", "dts"},
      {"A_DTS", "dts"},
      {"AAC LC", "aac"},
      {"A_AAC/MPEG4/LC", "aac"},
      {"FLAC", "flac"},
      {"A_OPUS", "opus"},
      {"MPEG Audio", "mp3"},
      {"A_MPEG/L3", "a_mpeg/l3"},  // no row: its lower-cased self
      {"PCM", "pcm"},
      {"A_VORBIS", "vorbis"},
      {"MLP FORMAT", "mlp format"},
      {"", ""},
  };
  for (auto [in, out] : cases) EXPECT_EQ(normalize_audio_codec(in), out) << in;
}

TEST(CodecNames, LowerCasesAsciiOnly) {
  // Only A to Z are lowered; the bytes of Ä, Ö and İ pass through untouched.
  EXPECT_EQ(normalize_audio_codec("ÄÖ Codec"), "ÄÖ codec");
  EXPECT_EQ(common::ascii_lower("IMAX İ"), "imax İ");
}

TEST(HdrFormat, Table) {
  // The Dolby Vision text also mentions HDR10 yet stays Dolby Vision, and the HDR10+ text starts
  // like the unchanged SMPTE ST 2094 App 4 row, so the rest of a text can decide. Matching of
  // HDR10 ignores case.
  const std::pair<const char*, const char*> cases[] = {
      {"Dolby Vision, Version 1.0, dvhe.08.06, BL+RPU, HDR10 compatible", "Dolby Vision"},
      {"SMPTE ST 2094 App 4, Version 1, HDR10+ Profile B compatible", "HDR10+"},
      {"SMPTE ST 2086", "HDR10"},
      {"HDR10", "HDR10"},
      {"hdr10", "HDR10"},
      {"HLG", "HLG"},
      {"SMPTE ST 2094 App 4", "SMPTE ST 2094 App 4"},  // unchanged
      {" Something Else ", " Something Else "},       // unchanged, not trimmed
  };
  for (auto [in, out] : cases) EXPECT_EQ(classify_hdr_format(in), out) << in;
}

// The built-in readers' names are the names MediaInfo's texts are classified into, so a file
// shows one class whichever reader read it.
TEST(HdrFormat, SignalsAreNamedLikeMediainfoTexts) {
  struct Case {
    HdrSignals signals;
    const char* mediainfo_text;  // what MediaInfo says of such a file
  };
  const Case cases[] = {
      {{true, false, true, kTransferPq}, "Dolby Vision, Version 1.0, dvhe.08.06, BL+RPU, HDR10 compatible"},
      {{false, true, true, kTransferPq}, "SMPTE ST 2094 App 4, Version 1, HDR10+ Profile B compatible"},
      {{false, false, true, std::nullopt}, "SMPTE ST 2086"},
      {{false, false, false, kTransferPq}, "SMPTE ST 2086"},
      {{false, false, false, kTransferHlg}, "HLG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mediainfo_text);
    EXPECT_EQ(hdr_format_of(c.signals), classify_hdr_format(c.mediainfo_text));
  }
  EXPECT_EQ(hdr_format_of({}), std::nullopt);
  EXPECT_EQ(hdr_format_of({false, false, false, 1}), std::nullopt);  // BT.709
}

TEST(ProbeRecord, TrackListsAsStoredJson) {
  // Null optionals become JSON null, an empty language stays "" rather than null, and keys are
  // written in the fixed order codec, channels, lang.
  std::vector<model::AudioTrack> audio{{"aac", 2, "eng"}, {std::nullopt, std::nullopt, ""}, {"dts", 8, std::nullopt}};
  EXPECT_EQ(model::audio_tracks_json(audio),
            R"([{"codec":"aac","channels":2,"lang":"eng"},{"codec":null,"channels":null,"lang":""},)"
            R"({"codec":"dts","channels":8,"lang":null}])");
  std::vector<model::SubtitleTrack> subs{{"S_TEXT/ASS", "chi"}, {std::nullopt, std::nullopt}};
  EXPECT_EQ(model::subtitle_tracks_json(subs), R"([{"codec":"S_TEXT/ASS","lang":"chi"},{"codec":null,"lang":null}])");
  EXPECT_EQ(model::audio_tracks_json({}), "[]");
  // Text that is not UTF-8 is stored with U+FFFD, never refused.
  EXPECT_EQ(model::subtitle_tracks_json({{std::string("a\xff"), std::nullopt}}),
            "[{\"codec\":\"a\xEF\xBF\xBD\",\"lang\":null}]");
}

TEST(ProbeRecord, DefaultIsTheEmptyProbe) {
  const model::MediaProbe p;
  // Every optional field of a default probe is empty, so comparing against MediaProbe{} elsewhere
  // means nothing was read.
  EXPECT_FALSE(p.container || p.duration_ms || p.width || p.height || p.quality_label || p.quality_rank ||
               p.video_codec || p.hdr_format || p.bitrate);
  EXPECT_TRUE(p.audio_tracks.empty());
  EXPECT_TRUE(p.subtitle_tracks.empty());
}

}  // namespace
}  // namespace corvana::scan
