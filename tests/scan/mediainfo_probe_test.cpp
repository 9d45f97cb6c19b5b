/*
 * Tests the MediaInfo side of probing in four parts: parsing its JSON report into a MediaProbe,
 * running the program through shell scripts written in its place, comparing the real program with
 * the built-in MP4 and Matroska readers over every fixture, and finding the program on disk. parse
 * wraps parse_mediainfo_json so a failure is recorded but the empty probe comes back.
 * fake_mediainfo writes an executable script at one fixed path inside a TempDir, so each call in a
 * test replaces the previous script. The real-program tests need mediainfo on PATH and record a
 * failure when it is absent.
 */
#include "scan/mediainfo.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/process.hpp"
#include "scan/matroska_probe.hpp"
#include "scan/mp4_probe.hpp"
#include "support/temp_dir.hpp"

namespace corvana::scan {
namespace {

using corvana::testing::TempDir;
using model::AudioTrack;
using model::MediaProbe;
using model::SubtitleTrack;
namespace fs = std::filesystem;

const fs::path kMedia = fs::path(CORVANA_FIXTURES_DIR) / "media";

MediaProbe parse(const std::string& text) {
  auto r = parse_mediainfo_json(text);
  EXPECT_TRUE(r) << common::error_to_string(r.error());
  return r ? *r : MediaProbe{};
}

// The version check's own 10 s would be a bet on the machine's speed here.
constexpr MediainfoLimits kVersionLimitsForTests{std::chrono::seconds(30), kVersionLimits.output_mib};

// A stand-in for MediaInfo: a script that answers what the test needs.
fs::path fake_mediainfo(const TempDir& dir, const std::string& body) {
  // The script always lands at fake/bin/mediainfo, so scripts that record their arguments write
  // them beside themselves and tests read them from program.parent_path().
  auto p = dir.write("fake/bin/mediainfo", "#!/bin/sh\n" + body + "\n");
  fs::permissions(p, fs::perms::owner_exec, fs::perm_options::add);
  return p;
}

// When mediainfo is missing a non-fatal failure is recorded and a fixed path is returned, so the
// caller's own checks still run and fail.
fs::path real_mediainfo() {
  auto p = platform::find_program_on_path("mediainfo");
  if (!p) ADD_FAILURE() << "mediainfo is not installed (scripts/setup installs it)";
  return p.value_or("/usr/bin/mediainfo");
}

// ---- the report ------------------------------------------------------------------------------

TEST(MediainfoJson, SingleTrackObject) {
  MediaProbe expected;
  expected.duration_ms = 12500;
  // A single track object is accepted in place of an array, and the General Duration "12.5"
  // seconds becomes 12500 ms.
  EXPECT_EQ(parse(R"({"media":{"track":{"@type":"General","Duration":"12.5"}}})"), expected);
}

TEST(MediainfoJson, NoTracksIsTheEmptyProbe) {
  // Anything without a usable media.track, including a top-level array, a bare string, and tracks
  // whose @type is missing, empty, numeric or unknown, yields the empty probe rather than an
  // error.
  for (const char* text : {R"({})", R"({"media":null})", R"({"media":{}})", R"({"media":{"track":[]}})",
                           R"([{"media":{"track":[{"@type":"General","Duration":"1"}]}}])", R"("text")",
                           R"({"media":{"track":[{"@type":"Menu"},{"@type":""},{"@type":7},{"Width":"1"},3]}})"}) {
    EXPECT_EQ(parse(text), MediaProbe{}) << text;
  }
}

TEST(MediainfoJson, NotJsonIsAnError) {
  // Only text that is not one complete JSON value is an error, including a valid value followed by
  // trailing text.
  for (const char* text : {"", "not json", "{\"media\":", "{} trailing"}) {
    auto r = parse_mediainfo_json(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().message(), "解析 mediainfo JSON 失败");
    EXPECT_EQ(r.error().chain().size(), 2u);  // the parser's own words beneath
  }
}

TEST(MediainfoJson, Durations) {
  struct Case {
    const char* tracks;
    std::optional<std::int64_t> ms;
  };
  // A General duration beats a Video one in either order, and the last General track decides even
  // when it has none; the third row therefore falls back to the video's 60 s. Among video tracks
  // the first readable string wins, so "x" is skipped for "2", and a JSON number is never read.
  const Case cases[] = {
      {R"([{"@type":"Video","Duration":"60.000"}])", 60000},
      {R"([{"@type":"General","Duration":"61.0"},{"@type":"Video","Duration":"60.0"}])", 61000},
      {R"([{"@type":"Video","Duration":"60.0"},{"@type":"General","Duration":"61.0"}])", 61000},
      // A later general track replaces the general duration, even with nothing.
      {R"([{"@type":"General","Duration":"61.0"},{"@type":"General"},{"@type":"Video","Duration":"60"}])", 60000},
      {R"([{"@type":"Video","Duration":"1"},{"@type":"Video","Duration":"2"}])", 1000},
      {R"([{"@type":"Video","Duration":"x"},{"@type":"Video","Duration":"2"}])", 2000},
      {R"([{"@type":"General","Duration":12.5}])", std::nullopt},  // a number is not read
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse(std::string(R"({"media":{"track":)") + c.tracks + "}}").duration_ms, c.ms) << c.tracks;
  }
}

TEST(MediainfoJson, BitRates) {
  // The General OverallBitRate is preferred, and the video BitRate is used only when it is absent.
  EXPECT_EQ(parse(R"({"media":{"track":[{"@type":"General","OverallBitRate":"12000000"},
                                         {"@type":"Video","BitRate":"10000000"}]}})")
                .bitrate,
            12000000);
  EXPECT_EQ(parse(R"({"media":{"track":[{"@type":"General"},{"@type":"Video","BitRate":"10000000"}]}})").bitrate,
            10000000);
}

TEST(MediainfoJson, FirstVideoTrackWinsFieldByField) {
  // Fields are taken from the first video track that has them, one at a time, and @type is matched
  // ignoring case. The width 1920 from the first track and height 480 from the second give 1080p
  // because the width decides.
  auto p = parse(R"({"media":{"track":[
      {"@type":"Video","Width":"1920","Format":"AVC"},
      {"@type":"VIDEO","Width":"720","Height":"480","Format":"HEVC","HDR_Format_Compatibility":"HDR10"}]}})");
  EXPECT_EQ(p.width, 1920);
  EXPECT_EQ(p.height, 480);  // the first track had none
  EXPECT_EQ(p.video_codec, "h264");
  EXPECT_EQ(p.hdr_format, "HDR10");
  EXPECT_EQ(p.quality_label, "1080p");

  // A numeric Width is not read, yet the height alone still rates 1080p.
  p = parse(R"({"media":{"track":[{"@type":"Video","Width":1920,"Height":"1080"}]}})");
  EXPECT_EQ(p.width, std::nullopt);
  EXPECT_EQ(p.quality_label, "1080p");
}

TEST(MediainfoJson, HdrFormats) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"("HDR_Format":"Dolby Vision","HDR_Format_Compatibility":"HDR10")", "Dolby Vision"},
      {R"("HDR_Format_Compatibility":"HDR10")", "HDR10"},
      {R"("HDR_Format":"SMPTE ST 2086","HDR_Format_Compatibility":"HDR10")", "HDR10"},
      {R"("HDR_Format":"SMPTE ST 2094 App 4")", "SMPTE ST 2094 App 4"},
      {R"("HDR_Format":5,"HDR_Format_Compatibility":"HLG")", "HLG"},
      {R"("Format":"AVC")", std::nullopt},
  };
  for (auto [fields, hdr] : cases) {
    EXPECT_EQ(parse(std::string(R"({"media":{"track":[{"@type":"Video",)") + fields + "}]}}").hdr_format, hdr)
        << fields;
  }
}

TEST(MediainfoJson, AudioAndTextTracks) {
  // Channels come from leading digits and keep their low 8 bits, so "264" and "8 channels" both
  // give 8; a non-string Format gives no codec, an empty Language stays "", and Text formats are
  // kept verbatim, not normalised.
  auto p = parse(R"({"media":{"track":[
      {"@type":"Audio","Format":"E-AC-3","Channels":"6","Language":"en"},
      {"@type":"Audio","Format":"DTS","Channels":"264","Language":""},
      {"@type":"Audio","Format":7,"Channels":"8 channels"},
      {"@type":"Audio"},
      {"@type":"Text","Format":"PGS","Language":"zh"},
      {"@type":"Text","Format":"UTF-8"},
      {"@type":"Text"}]}})");
  EXPECT_EQ(p.audio_tracks, (std::vector<AudioTrack>{{"eac3", 6, "en"},
                                                     {"dts", 8, ""},
                                                     {std::nullopt, 8, std::nullopt},
                                                     {std::nullopt, std::nullopt, std::nullopt}}));
  EXPECT_EQ(p.subtitle_tracks, (std::vector<SubtitleTrack>{{"PGS", "zh"}, {"UTF-8", std::nullopt}, {}}));
}

TEST(MediainfoJson, LeadingDigits) {
  // The first run of digits anywhere in a string is read, so signs and words before it are skipped
  // and "1 920" stops at 1; a run beyond the 64-bit maximum or any non-string value gives nothing.
  const std::pair<nlohmann::json, std::optional<std::int64_t>> cases[] = {
      {"1920", 1920},
      {"6 channels", 6},
      {"2 / 1", 2},
      {"about 7", 7},
      {"-5", 5},
      {"1 920 pixels", 1},
      {"007", 7},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"9223372036854775808", std::nullopt},  // too long for 64 bits
      {"none", std::nullopt},
      {"", std::nullopt},
      {1920, std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& [value, expected] : cases) {
    const nlohmann::json track = {{"Width", value}};
    EXPECT_EQ(json_leading_digits(track, "Width"), expected) << value.dump();
  }
  EXPECT_EQ(json_leading_digits(nlohmann::json::object(), "Width"), std::nullopt);
}

TEST(MediainfoJson, SecondsAsMilliseconds) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  // Surrounding whitespace and one sign are allowed, fractions and exponents are read, and
  // milliseconds are truncated toward zero, so "-0.0009" gives 0. Results beyond 64 bits saturate:
  // 9,300,000,000,000,000 s is 9.3e18 ms, above the maximum of about 9.22e18. NaN and infinity
  // texts, hex, units and decimal commas give nothing.
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"12.5", 12500},
      {" 12.5 ", 12500},
      {"\t12.5\n", 12500},
      {"+12.5", 12500},
      {"1.005", 1004},  // 1.005 as a double is just below it; truncated
      {"5423.360", 5423360},
      {"-1.5", -1500},
      {"-0.0009", 0},
      {"5.", 5000},
      {".5", 500},
      {"1e3", 1000000},
      {"2.5E-1", 250},
      {"1e400", kMax},  // infinity saturates
      {"-1e400", kMin},
      {"1e-400", 0},
      {"9300000000000000", kMax},
      {"nan", std::nullopt},
      {"NaN", std::nullopt},
      {"inf", std::nullopt},
      {"infinity", std::nullopt},
      {"", std::nullopt},
      {" ", std::nullopt},
      {".", std::nullopt},
      {"1e", std::nullopt},
      {"0x10", std::nullopt},
      {"12.5 s", std::nullopt},
      {"1,5", std::nullopt},
      {"++1", std::nullopt},
  };
  for (auto [text, ms] : cases) EXPECT_EQ(seconds_text_to_ms(text), ms) << '"' << text << '"';
}

TEST(MediainfoVersion, LineChoice) {
  // Spaces and CRs are trimmed and blank lines skipped, and without a non-blank line the answer is
  // empty; the first row shows the first non-blank line is not always the one chosen.
  const std::pair<const char*, const char*> cases[] = {
      {"MediaInfo Command line, \nMediaInfoLib - v23.04\n", "MediaInfoLib - v23.04"},
      {"\n   \r\n  MediaInfo 24.01  \r\n", "MediaInfo 24.01"},
      {"MediaInfo\r\nno version here\r\n", "MediaInfo"},
      {"", ""},
      {"\n \n", ""},
      {"  v1\n", "v1"},
  };
  for (auto [out, line] : cases) EXPECT_EQ(version_line(out), line) << out;
}

// ---- the program -----------------------------------------------------------------------------

TEST(MediainfoRun, PassesExactlyTheOptionAndThePath) {
  TempDir dir;
  // The script records each argument on its own line and writes noise to stderr, so the test
  // proves stderr does not spoil the JSON on stdout and that exactly two arguments arrive.
  const auto program = fake_mediainfo(dir, R"(printf '%s\n' "$@" > "$(dirname "$0")/args"
echo 'noise' >&2
echo '{"media":{"track":[{"@type":"Video","Width":"1280","Height":"720"}]}}')");
  // The semicolon, $( ) and quotes in this name would be interpreted by a shell, so arriving
  // intact shows the path reaches the program as one untouched argument.
  const auto video = dir.write("my film; $(x) 'a'.avi", "x");
  auto p = run_mediainfo(program, video);
  ASSERT_TRUE(p) << common::error_to_string(p.error());
  EXPECT_EQ(p->quality_label, "720p");
  std::ifstream args(program.parent_path() / "args");
  std::string text((std::istreambuf_iterator<char>(args)), {});
  EXPECT_EQ(text, "--Output=JSON\n" + video.string() + "\n");
}

TEST(MediainfoRun, RelativeNameStartingWithDashStaysAFileName) {
  TempDir dir;
  // "$2" is the path; the relative name gains a "./" prefix so the program cannot mistake it for
  // an option.
  const auto program = fake_mediainfo(dir, R"(printf '%s' "$2" > "$(dirname "$0")/args"; echo '{}')");
  ASSERT_TRUE(run_mediainfo(program, "-v.avi"));
  std::ifstream args(program.parent_path() / "args");
  std::string text((std::istreambuf_iterator<char>(args)), {});
  EXPECT_EQ(text, "./-v.avi");
}

TEST(MediainfoRun, Failures) {
  TempDir dir;
  struct Case {
    const char* body;
    std::vector<std::string> chain;
  };
  // A non-zero exit fails even after valid JSON, a killing signal is reported as such, and a clean
  // exit with non-JSON output fails in parsing; only the leading entries of each chain are
  // compared.
  const Case cases[] = {
      {"echo '{}'; exit 1", {"mediainfo 退出码非零：exit code: 1"}},
      {"kill -9 $$", {"mediainfo 退出码非零：signal: 9"}},
      {"echo 'MediaInfo could not read this'", {"解析 mediainfo JSON 失败"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto program = fake_mediainfo(dir, c.body);
    auto r = run_mediainfo(program, dir / "x.avi");
    ASSERT_FALSE(r);
    for (std::size_t i = 0; i < c.chain.size(); ++i) EXPECT_EQ(r.error().chain()[i], c.chain[i]);
  }

  const auto missing = dir / "nowhere/mediainfo";
  auto r = run_mediainfo(missing, dir / "x.avi");
  ASSERT_FALSE(r);
  // A program that cannot be started gives exactly two entries: the failed call with the program's
  // path, then the operating system's reason.
  EXPECT_EQ(r.error().chain(),
            (std::vector<std::string>{"调用 mediainfo 失败：" + missing.string(), "No such file or directory"}));
}

// Programs that never end on their own: only the limit under test stops them, so a short one is no
// race. The other limit stays generous, lest a slow start pass it first.
TEST(MediainfoRun, AProgramThatNeverEndsIsStoppedByItsLimits) {
  TempDir dir;
  // Each limit pairs a strict bound with a generous other one; the output bound counts stderr as
  // well as stdout, as the third case shows. exec makes sleep or cat the process itself rather
  // than a child of a waiting shell.
  const MediainfoLimits short_time{std::chrono::seconds(1), 16};
  const MediainfoLimits small_output{std::chrono::seconds(30), 1};
  struct Case {
    const char* body;
    MediainfoLimits limits;
    const char* text;
  };
  const Case cases[] = {
      {"exec sleep 100000", short_time, "mediainfo 运行超时（1 秒）"},
      {"exec cat /dev/zero", small_output, "mediainfo 输出超过 1 MiB"},
      {"exec cat /dev/zero >&2", small_output, "mediainfo 输出超过 1 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto program = fake_mediainfo(dir, c.body);
    auto r = run_mediainfo(program, dir / "x.avi", c.limits);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().chain(), std::vector<std::string>{c.text});
    // mediainfo_version is held to the same limits and fails with the same single-entry chain.
    auto v = mediainfo_version(program, c.limits);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().chain(), std::vector<std::string>{c.text});
  }
}

TEST(MediainfoRun, NullMediaAndInvalidUtf8) {
  TempDir dir;
  // Extra top-level keys are ignored and a null media gives success with the empty probe.
  auto program = fake_mediainfo(dir, R"(echo '{"creatingLibrary":{"name":"x"},"media":null}')");
  auto p = run_mediainfo(program, dir / "x.avi");
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, MediaProbe{});

  // printf turns \377 into a single invalid byte; the expected literal is split before "B" so that
  // B is not read as one more hex digit of the \xBD escape.
  program = fake_mediainfo(dir, R"(printf '{"media":{"track":[{"@type":"Text","Format":"A\377B"}]}}')");
  p = run_mediainfo(program, dir / "x.avi");
  ASSERT_TRUE(p) << common::error_to_string(p.error());
  EXPECT_EQ(p->subtitle_tracks, (std::vector<SubtitleTrack>{{"A\xEF\xBF\xBD" "B", std::nullopt}}));
}

TEST(MediainfoRun, VersionOfAFakeProgram) {
  TempDir dir;
  // A leading blank line and CRLF endings surround the line that version_line picks.
  auto program = fake_mediainfo(dir, R"(printf '\nMediaInfo Command line, \r\nMediaInfoLib - v99.01\r\n')");
  EXPECT_EQ(mediainfo_version(program, kVersionLimitsForTests), "MediaInfoLib - v99.01");
  program = fake_mediainfo(dir, "exit 2");
  auto r = mediainfo_version(program, kVersionLimitsForTests);
  ASSERT_FALSE(r);
  EXPECT_EQ(common::error_to_string(r.error()), "mediainfo 退出码非零：exit code: 2");
}

// ---- the real MediaInfo ----------------------------------------------------------------------

// MediaInfo's own word for the first video track's transfer characteristics ("PQ", "HLG"), which
// the probe does not read from its report.
std::optional<std::string> mediainfo_transfer(const fs::path& program, const fs::path& video) {
  // Runs the program directly with a 30-second limit and parses without exceptions; it returns ""
  // when the first video track lacks the field, and nothing when the run fails or no Video track
  // exists.
  auto out = platform::run_captured(program, {"--Output=JSON", video.string()}, {std::chrono::seconds(30), {}});
  if (!out || !out->status.success()) return std::nullopt;
  const auto report = nlohmann::json::parse(out->out, nullptr, false);
  for (const auto& track : report.value("/media/track"_json_pointer, nlohmann::json::array())) {
    if (track.value("@type", "") == "Video") return track.value("transfer_characteristics", "");
  }
  return std::nullopt;
}

// Every MP4 and Matroska fixture, so that a file added to the fixtures is compared too.
std::vector<fs::path> container_fixtures() {
  std::vector<fs::path> out;
  // Directory order is unspecified, so the list is sorted to make failures appear in a stable
  // order.
  for (const auto& e : fs::directory_iterator(kMedia)) {
    const auto ext = e.path().extension();
    if (ext == ".mp4" || ext == ".mkv" || ext == ".webm") out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(RealMediainfo, AgreesWithTheBuiltInReaders) {
  const auto program = real_mediainfo();
  const auto fixtures = container_fixtures();
  // At least 13 fixtures are expected, so an emptied or misplaced folder cannot pass by comparing
  // nothing.
  EXPECT_GE(fixtures.size(), 13u);
  for (const auto& path : fixtures) {
    const auto name = path.filename().string();
    SCOPED_TRACE(name);
    const bool mp4 = path.extension() == ".mp4";
    auto ours = mp4 ? probe_mp4(path) : probe_matroska(path);
    if (name == "h264_fragmented.mp4") {
      // Refused by the MP4 reader (no duration in its header): the probe asks MediaInfo itself.
      EXPECT_FALSE(ours);
      continue;
    }
    auto theirs = run_mediainfo(program, path);
    ASSERT_TRUE(ours) << common::error_to_string(ours.error());
    ASSERT_TRUE(theirs) << common::error_to_string(theirs.error());
    EXPECT_EQ(ours->width, theirs->width);
    EXPECT_EQ(ours->height, theirs->height);
    EXPECT_EQ(ours->quality_label, theirs->quality_label);
    if (name == "vp9.mp4") {
      // MediaInfo names VP9 in MP4 by its sample entry, which no row of the codec table matches.
      EXPECT_EQ(ours->video_codec, "vp9");
      EXPECT_EQ(theirs->video_codec, "vp09");
    } else {
      EXPECT_EQ(ours->video_codec, theirs->video_codec);
    }
    // Only when MediaInfo names no HDR format and reports an HLG transfer is HLG accepted from the
    // built-in reader; otherwise both must match exactly.
    if (!theirs->hdr_format && mediainfo_transfer(program, path) == "HLG") {
      // MediaInfo names no HDR format for HLG; only its transfer characteristics say it.
      EXPECT_EQ(ours->hdr_format, "HLG");
    } else {
      EXPECT_EQ(ours->hdr_format, theirs->hdr_format);
    }
    ASSERT_EQ(ours->audio_tracks.size(), theirs->audio_tracks.size());
    for (std::size_t i = 0; i < ours->audio_tracks.size(); ++i) {
      const auto& a = ours->audio_tracks[i];
      const auto& b = theirs->audio_tracks[i];
      // Codec and channels are compared only where the built-in reader found a value, since a
      // missing value there is allowed.
      if (a.codec) {
        EXPECT_EQ(a.codec, b.codec);
      }
      if (a.channels) {
        EXPECT_EQ(a.channels, b.channels);
      }
    }
    // Only subtitle counts are compared, because the Matroska reader keeps raw CodecIDs while
    // MediaInfo gives its own format names.
    EXPECT_EQ(ours->subtitle_tracks.size(), theirs->subtitle_tracks.size());
  }
}

TEST(RealMediainfo, ReadsWhatOnlyItKnows) {
  const auto program = real_mediainfo();
  auto hdr = run_mediainfo(program, kMedia / "hevc_hdr10.mkv");
  ASSERT_TRUE(hdr) << common::error_to_string(hdr.error());
  EXPECT_EQ(hdr->hdr_format, "HDR10");
  // Only MediaInfo reports a bit rate, so its presence is all that is checked.
  EXPECT_TRUE(hdr->bitrate);

  // AVI has no built-in reader, so this file is read by MediaInfo alone.
  auto avi = run_mediainfo(program, kMedia / "mpeg4_mp3.avi");
  ASSERT_TRUE(avi) << common::error_to_string(avi.error());
  EXPECT_EQ(avi->duration_ms, 2500);
  EXPECT_EQ(avi->width, 320);
  EXPECT_EQ(avi->height, 240);
  EXPECT_EQ(avi->quality_label, "240p");
  EXPECT_EQ(avi->video_codec, "mpeg4");
  EXPECT_EQ(avi->audio_tracks, (std::vector<AudioTrack>{{"mp3", 1, std::nullopt}}));

  // The fragmented file the MP4 reader refuses: MediaInfo reads its fragments.
  auto fragmented = run_mediainfo(program, kMedia / "h264_fragmented.mp4");
  ASSERT_TRUE(fragmented);
  EXPECT_EQ(fragmented->duration_ms, 2000);
}

// Debian's MediaInfo answers "media": null with exit code 0 for a file it cannot open.
TEST(RealMediainfo, MissingFileIsTheEmptyProbe) {
  TempDir dir;
  auto p = run_mediainfo(real_mediainfo(), dir / "gone.avi");
  ASSERT_TRUE(p) << common::error_to_string(p.error());
  EXPECT_EQ(*p, MediaProbe{});
}

TEST(RealMediainfo, Version) {
  auto v = mediainfo_version(real_mediainfo(), kVersionLimitsForTests);
  ASSERT_TRUE(v) << common::error_to_string(v.error());
  // The real program's version line must start with the MediaInfoLib prefix that version_line
  // chooses over the other lines.
  EXPECT_TRUE(v->starts_with("MediaInfoLib - v")) << *v;
}

// ---- finding the program ---------------------------------------------------------------------

TEST(LocateMediainfo, SearchOrder) {
  TempDir dir;
  const auto exe = dir / "exe";
  const auto resources = dir / "share/corvana";
  const auto on_path = dir.write("path/mediainfo", "x");
  fs::permissions(on_path, fs::perms::owner_exec, fs::perm_options::add);
  // The first folder of this colon-separated list does not exist and is passed over.
  const std::string path_list = (dir / "empty").string() + ":" + (dir / "path").string();

  // The order is the bin folder beside exe, then the resources bin folder, then PATH; here neither
  // of our own folders holds the program yet, so the PATH entry is found.
  EXPECT_EQ(find_mediainfo(exe, resources, path_list), on_path);
  EXPECT_EQ(find_mediainfo(std::nullopt, std::nullopt, path_list), on_path);
  // PATH entries must be executable files, whereas the two own folders accept any entry by that
  // name, as the later writes of plain "x" files show.
  EXPECT_EQ(find_mediainfo(exe, resources, ""), std::nullopt);
  // An empty PATH names no folder, not the current one.
  const auto in_current = dir.write("current/mediainfo", "x");
  fs::permissions(in_current, fs::perms::owner_exec, fs::perm_options::add);
  const auto old_folder = fs::current_path();
  // The working folder is changed for the whole process and set back right after the check, so a
  // later test still sees the old folder.
  fs::current_path(dir / "current");
  EXPECT_EQ(find_mediainfo(exe, resources, ""), std::nullopt);
  fs::current_path(old_folder);

  // The two folders of our own take any entry by that name, executable or not.
  const auto in_resources = dir.write("share/corvana/bin/mediainfo", "x");
  EXPECT_EQ(find_mediainfo(exe, resources, path_list), in_resources);
  const auto beside = dir.write("exe/bin/mediainfo", "x");
  EXPECT_EQ(find_mediainfo(exe, resources, path_list), beside);
  // Without exe the search starts at the resources folder.
  EXPECT_EQ(find_mediainfo(std::nullopt, resources, path_list), in_resources);
}

TEST(LocateMediainfo, AnswersAnAbsolutePath) {
  // Depends on the machine: it passes only where mediainfo can be found, and the answer must be
  // absolute and exist.
  const auto found = locate_mediainfo(std::nullopt);
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->is_absolute());
  EXPECT_TRUE(fs::exists(*found));
  // The path beside the executable is only built here, ending in bin/mediainfo, and need not
  // exist.
  auto beside = exe_bin_mediainfo_path();
  ASSERT_TRUE(beside);
  EXPECT_EQ(beside->filename(), "mediainfo");
  EXPECT_EQ(beside->parent_path().filename(), "bin");
}

}  // namespace
}  // namespace corvana::scan
