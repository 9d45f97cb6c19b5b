/*
 * Finds the MediaInfo program, runs it on one video or for its version, and turns its JSON report
 * into a media probe. run_mediainfo and mediainfo_version both go through run_for_output, which
 * starts the child under a time and output bound and turns each way of stopping early into an
 * error before any text reaches a parser. parse_mediainfo_json gathers the report's tracks, reads
 * general, video, audio and text tracks in one pass, then settles the duration and the quality
 * class. Duration texts go through seconds_text_to_ms, which checks the number's grammar itself
 * before from_chars and saturates rather than overflowing.
 */
#include "common/ascii.hpp"
#include "scan/mediainfo.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/unicode.hpp"
#include "common/utf8.hpp"
#include "platform/exe_dir.hpp"
#include "platform/process.hpp"
#include "scan/media_probe.hpp"

namespace corvana::scan {

namespace {

using nlohmann::json;

constexpr std::string_view kProgramName = "mediainfo";

// The error_code overload makes a permission error or a bad path read as "not there" instead of
// throwing.
bool entry_exists(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::exists(p, ec);
}

// Nothing when the error code is set, so the caller answers nothing for that place just as for a
// missing program.
std::optional<std::filesystem::path> absolute_path(const std::filesystem::path& p) {
  std::error_code ec;
  auto a = std::filesystem::absolute(p, ec);
  if (ec) return std::nullopt;
  return a;
}

// The string value of `key`, when there is one.
const std::string* string_value(const json& track, std::string_view key) {
  // Checking the kind first lets callers pass any JSON value, such as a bare string in the track
  // list; the pointer returned lives only as long as the parsed document.
  if (!track.is_object()) return nullptr;
  const auto it = track.find(key);
  if (it == track.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

std::optional<std::string> string_field(const json& track, std::string_view key) {
  if (const auto* s = string_value(track, key)) return *s;
  return std::nullopt;
}

// Only a string "Duration" counts; a numeric value is treated as no duration.
std::optional<std::int64_t> duration_ms_of(const json& track) {
  if (const auto* s = string_value(track, "Duration")) return seconds_text_to_ms(*s);
  return std::nullopt;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether a decimal text that from_chars found out of range is too large (else too small): its
// magnitude is the place of its first non-zero digit plus its exponent.
bool overflows(std::string_view t) {
  // Example "1e400": int_part "1", so place 0, exponent 400, and 0 + 400 > 0 answers too large;
  // "0.0001e-400": frac_part "0001", fz 3, place -4, exponent -400, so too small.
  const auto e = t.find_first_of("eE");
  const auto mantissa = t.substr(0, e);
  const auto dot = mantissa.find('.');
  const auto int_part = mantissa.substr(0, dot);
  const auto frac_part = dot == std::string_view::npos ? std::string_view() : mantissa.substr(dot + 1);
  std::int64_t place = 0;
  if (const auto nz = int_part.find_first_not_of('0'); nz != std::string_view::npos) {
    place = static_cast<std::int64_t>(int_part.size() - nz) - 1;
  } else if (const auto fz = frac_part.find_first_not_of('0'); fz != std::string_view::npos) {
    place = -static_cast<std::int64_t>(fz) - 1;
  } else {
    // A mantissa of only zeros has no magnitude and is never too large.
    return false;  // zero
  }
  std::int64_t exponent = 0;
  if (e != std::string_view::npos) {
    std::size_t j = e + 1;
    bool negative = false;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) negative = t[j++] == '-';
    // Capping at one billion keeps a very long exponent from overflowing; the caller has already
    // checked that these are digits.
    for (; j < t.size(); ++j) exponent = std::min<std::int64_t>(exponent * 10 + (t[j] - '0'), 1'000'000'000);
    if (negative) exponent = -exponent;
  }
  return place + exponent > 0;
}

// Runs MediaInfo with `args` within `limits` and answers its standard output, invalid UTF-8
// replaced.
common::Result<std::string> run_for_output(const std::filesystem::path& mediainfo,
                                           const std::vector<std::string>& args, const MediainfoLimits& limits) {
  // Seconds become milliseconds and MiB become bytes by shifting 20 bits (16 MiB is 16777216
  // bytes).
  const platform::RunLimits run_limits{std::chrono::milliseconds(limits.time), limits.output_mib << 20};
  CORVANA_TRY_ASSIGN(auto output, common::context(platform::run_captured(mediainfo, args, run_limits),
                                                  "调用 mediainfo 失败：" + mediainfo.string()));
  // The limits are checked before the exit status, so a child killed at a bound is reported by
  // that bound rather than by its status.
  switch (output.limit) {
    case platform::LimitPassed::Time:
      return common::fail(fmt::format("mediainfo 运行超时（{} 秒）", limits.time.count()));
    case platform::LimitPassed::Output:
      return common::fail(fmt::format("mediainfo 输出超过 {} MiB", limits.output_mib));
    case platform::LimitPassed::None:
      break;
  }
  if (!output.status.success()) {
    return common::fail("mediainfo 退出码非零：" + platform::exit_status_text(output.status));
  }
  // Invalid UTF-8 is replaced so that both the JSON parser and the version text get valid UTF-8.
  return common::to_valid_utf8(output.out);
}

}  // namespace

// The executable's folder is tried before the resource folder; the first place that has the entry
// decides.
std::optional<std::filesystem::path> bundled_mediainfo(const std::optional<std::filesystem::path>& exe_folder,
                                                       const std::optional<std::filesystem::path>& resource_dir) {
  if (exe_folder) {
    auto candidate = *exe_folder / "bin" / kProgramName;
    if (entry_exists(candidate)) return absolute_path(candidate);
  }
  if (resource_dir) {
    auto candidate = *resource_dir / "bin" / kProgramName;
    if (entry_exists(candidate)) return absolute_path(candidate);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> find_mediainfo(const std::optional<std::filesystem::path>& exe_folder,
                                                    const std::optional<std::filesystem::path>& resource_dir,
                                                    std::string_view path_list) {
  if (auto bundled = bundled_mediainfo(exe_folder, resource_dir)) return bundled;
  // Debian installs the program on PATH; without this a packaged MediaInfo would be reported by
  // the check but never used by a scan.
  return platform::find_program(kProgramName, path_list);
}

std::optional<std::filesystem::path> locate_bundled_mediainfo(const std::optional<std::filesystem::path>& resource_dir) {
  std::optional<std::filesystem::path> exe_folder;
  // An error from exe_dir is dropped here, leaving only the resource folder to try.
  if (auto dir = platform::exe_dir()) exe_folder = std::move(*dir);
  return bundled_mediainfo(exe_folder, resource_dir);
}

std::optional<std::filesystem::path> locate_mediainfo(const std::optional<std::filesystem::path>& resource_dir) {
  if (auto bundled = locate_bundled_mediainfo(resource_dir)) return bundled;
  return platform::find_program_on_path(kProgramName);
}

// The path is built whether or not anything exists there.
common::Result<std::filesystem::path> exe_bin_mediainfo_path() {
  CORVANA_TRY_ASSIGN(auto dir, platform::exe_dir());
  return dir / "bin" / kProgramName;
}

common::Result<model::MediaProbe> run_mediainfo(const std::filesystem::path& mediainfo,
                                                const std::filesystem::path& video, const MediainfoLimits& limits) {
  // A relative name starting with "-" would read as an option; "./" keeps it a file name.
  const auto video_arg = video.is_absolute() ? video : std::filesystem::path(".") / video;
  // MediaInfo gets exactly two arguments: the JSON output option and the video path.
  CORVANA_TRY_ASSIGN(auto report, run_for_output(mediainfo, {"--Output=JSON", video_arg.string()}, limits));
  return parse_mediainfo_json(report);
}

std::optional<std::int64_t> seconds_text_to_ms(std::string_view text) {
  const std::string_view t = common::trim(text);
  // The grammar first: from_chars alone would also take "inf", "nan" and hexadecimal forms.
  std::size_t i = 0;
  bool negative = false;
  // The sign is read here and applied later, and number starts after it, because from_chars does
  // not accept a leading '+'.
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  const std::size_t number_start = i;
  std::size_t digits = 0;
  for (; i < t.size() && is_digit(t[i]); ++i) ++digits;
  if (i < t.size() && t[i] == '.') {
    for (++i; i < t.size() && is_digit(t[i]); ++i) ++digits;
  }
  // Integer and fraction digits count together, so "5.", ".5" and "5" pass while "." or a lone
  // sign give nothing.
  if (digits == 0) return std::nullopt;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    for (; i < t.size() && is_digit(t[i]); ++i) ++exp_digits;
    // An exponent mark without digits, as in "1e" or "1e+", is rejected.
    if (exp_digits == 0) return std::nullopt;
  }
  // Trailing text such as "12 s" makes the whole text invalid.
  if (i != t.size()) return std::nullopt;

  const std::string_view number = t.substr(number_start);
  double seconds = 0.0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), seconds);
  // On out of range from_chars leaves the value untouched, so overflows chooses: "1e400" becomes
  // infinity and later the largest int64, "1e-400" becomes 0.
  if (ec == std::errc::result_out_of_range) {
    seconds = overflows(number) ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc() || end != number.data() + number.size()) {
    return std::nullopt;
  }
  if (negative) seconds = -seconds;

  const double ms = seconds * 1000.0;
  if (std::isnan(ms)) return 0;
  // 2^63 is exact as a double; anything at or beyond it saturates.
  constexpr double kLimit = 9223372036854775808.0;
  // Example: "-1e400" reaches -infinity, passes the first test and takes the smallest int64 here.
  if (ms >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (ms <= -kLimit) return std::numeric_limits<std::int64_t>::min();
  // Example: "1.9999" is 1999.9 ms and gives 1999; "-0.0005" is -0.5 ms and gives 0.
  return static_cast<std::int64_t>(ms);  // truncates toward zero
}

std::optional<std::int64_t> json_leading_digits(const json& track, std::string_view key) {
  const auto* s = string_value(track, key);
  if (!s) return std::nullopt;
  // Anything before the first digit is skipped, signs included: "-5" gives 5 and " 1 920" gives 1,
  // since the run stops at the space.
  const auto first = std::find_if(s->begin(), s->end(), is_digit);
  if (first == s->end()) return std::nullopt;
  const auto last = std::find_if_not(first, s->end(), is_digit);
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(&*first, &*first + (last - first), v);
  // A run longer than an int64 holds gives result_out_of_range and so nothing.
  if (ec != std::errc()) return std::nullopt;
  return v;
}

common::Result<model::MediaProbe> parse_mediainfo_json(std::string_view text) {
  json doc;
  try {
    // Only parse_error is caught; the text is otherwise taken as it is.
    doc = json::parse(text);
  } catch (const json::parse_error& e) {
    return common::fail("解析 mediainfo JSON 失败", common::Error(e.what()));
  }

  // "track" may be a list or a single track; a missing "media" or "track" (or "media": null, as
  // MediaInfo prints for a file it cannot open) is no track at all.
  std::vector<const json*> tracks;
  if (doc.is_object()) {
    const auto media = doc.find("media");
    if (media != doc.end() && media->is_object()) {
      const auto list = media->find("track");
      if (list != media->end()) {
        if (list->is_array()) {
          for (const auto& t : *list) tracks.push_back(&t);
        } else {
          tracks.push_back(&*list);
        }
      }
    }
  }

  model::MediaProbe probe;
  std::optional<std::int64_t> general_duration;
  std::optional<std::int64_t> video_duration;
  for (const json* track : tracks) {
    const auto* type_text = string_value(*track, "@type");
    // Tracks without a non-empty string "@type" are skipped.
    if (!type_text || type_text->empty()) continue;
    // Lower-casing lets "General", "Video" and so on match whatever the case.
    const std::string type = common::ascii_lower(*type_text);
    if (type == "general") {
      // Each general track replaces the value, so the last general track decides, even when it has
      // no duration.
      general_duration = duration_ms_of(*track);
      // The bit rate comes from whichever track supplies one first in report order, general or
      // video.
      if (!probe.bitrate) probe.bitrate = json_leading_digits(*track, "OverallBitRate");
    } else if (type == "video") {
      // For every field, the first video track that supplies a value wins.
      if (!probe.width) probe.width = json_leading_digits(*track, "Width");
      if (!probe.height) probe.height = json_leading_digits(*track, "Height");
      if (!probe.video_codec) {
        if (const auto* format = string_value(*track, "Format")) probe.video_codec = normalize_video_codec(*format);
      }
      if (!video_duration) video_duration = duration_ms_of(*track);
      if (!probe.bitrate) probe.bitrate = json_leading_digits(*track, "BitRate");
      if (!probe.hdr_format) {
        const auto* hdr = string_value(*track, "HDR_Format");
        // HDR_Format_Compatibility is read only when HDR_Format is not a string.
        if (!hdr) hdr = string_value(*track, "HDR_Format_Compatibility");
        if (hdr) probe.hdr_format = classify_hdr_format(*hdr);
      }
    } else if (type == "audio") {
      model::AudioTrack audio;
      if (const auto* format = string_value(*track, "Format")) audio.codec = normalize_audio_codec(*format);
      if (auto channels = json_leading_digits(*track, "Channels")) {
        // Only the low byte is kept: 6 stays 6, 264 becomes 8.
        audio.channels = static_cast<std::uint8_t>(*channels & 0xFF);
      }
      audio.lang = string_field(*track, "Language");
      probe.audio_tracks.push_back(std::move(audio));
    } else if (type == "text") {
      probe.subtitle_tracks.push_back(
          model::SubtitleTrack{string_field(*track, "Format"), string_field(*track, "Language")});
    }
  }
  // The general track's duration wins; the first video track's is used only when the general one
  // is absent.
  probe.duration_ms = general_duration ? general_duration : video_duration;
  // Runs after the loop so the class comes from the width and height that were finally chosen.
  apply_resolution_class(probe);
  return probe;
}

std::string version_line(std::string_view output) {
  std::optional<std::string_view> first;
  while (!output.empty()) {
    const auto nl = output.find('\n');
    std::string_view line = output.substr(0, nl);
    // When there is no newline left, the whole remainder is this line and the loop ends.
    output.remove_prefix(nl == std::string_view::npos ? output.size() : nl + 1);
    // Drops the carriage return of a CRLF line ending before trimming.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = common::trim(line);
    if (line.empty()) continue;
    // Any "v" followed by a digit anywhere in the line marks it as the version line, and it is
    // returned at once.
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
      if (line[i] == 'v' && is_digit(line[i + 1])) return std::string(line);
    }
    // The first non-empty line is kept only as the fallback for when no line holds a version.
    if (!first) first = line;
  }
  return first ? std::string(*first) : std::string();
}

common::Result<std::string> mediainfo_version(const std::filesystem::path& mediainfo,
                                              const MediainfoLimits& limits) {
  CORVANA_TRY_ASSIGN(auto output, run_for_output(mediainfo, {"--Version"}, limits));
  return version_line(output);
}

}  // namespace corvana::scan
