// The MediaInfo program as the third probe reader, and its version for the program's check.
//
// Order of use: locate_mediainfo finds the program once per scan or check (bin/mediainfo beside
// the executable, then bin/mediainfo in the resource folder, then mediainfo on PATH); run_mediainfo
// starts it with "--Output=JSON" and the video's path, waits, and hands standard output to
// parse_mediainfo_json, which walks the report's tracks once. mediainfo_version starts it with
// "--Version" and picks the line that names the version. Nothing is cached between calls. Every run
// is bounded in time and in output (MediainfoLimits): a file that makes MediaInfo hang or write
// without end costs a minute at most, and is then a failed probe of that file.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/error.hpp"
#include "model/media_probe.hpp"

namespace corvana::scan {

// The absolute path of the MediaInfo program, or nothing when none of the three places has it.
// `resource_dir` is the application's resource folder, when there is one.
std::optional<std::filesystem::path> locate_mediainfo(const std::optional<std::filesystem::path>& resource_dir);

// The first two places only: bin/mediainfo beside the executable, then in the resource folder.
std::optional<std::filesystem::path> locate_bundled_mediainfo(const std::optional<std::filesystem::path>& resource_dir);
std::optional<std::filesystem::path> bundled_mediainfo(const std::optional<std::filesystem::path>& exe_folder,
                                                       const std::optional<std::filesystem::path>& resource_dir);

// locate_mediainfo with its inputs given: the executable's folder (none when it could not be
// determined), the resource folder, and a PATH-style folder list.
std::optional<std::filesystem::path> find_mediainfo(const std::optional<std::filesystem::path>& exe_folder,
                                                    const std::optional<std::filesystem::path>& resource_dir,
                                                    std::string_view path_list);

// bin/mediainfo in the executable's folder, or the error of platform::exe_dir.
common::Result<std::filesystem::path> exe_bin_mediainfo_path();

// How long one MediaInfo run may take and how much it may write (both streams together); past
// either the child is killed.
struct MediainfoLimits {
  std::chrono::seconds time;  // from start to end
  std::size_t output_mib;     // in MiB; exactly this much is still read
};
inline constexpr MediainfoLimits kProbeLimits{std::chrono::seconds(60), 16};
inline constexpr MediainfoLimits kVersionLimits{std::chrono::seconds(10), 16};

// Runs MediaInfo for one video file and reads its report.
// Errors: "调用 mediainfo 失败：{program}" over the system error; "mediainfo 运行超时（{N} 秒）";
// "mediainfo 输出超过 {N} MiB"; "mediainfo 退出码非零：{status}"; those of parse_mediainfo_json.
common::Result<model::MediaProbe> run_mediainfo(const std::filesystem::path& mediainfo,
                                                const std::filesystem::path& video,
                                                const MediainfoLimits& limits = kProbeLimits);

// The probe fields of a MediaInfo JSON report; "解析 mediainfo JSON 失败" over the parser's error
// when the text is not JSON. A report without "media" (or with "media": null, which MediaInfo
// prints for a file it cannot open) or without tracks is the empty probe.
common::Result<model::MediaProbe> parse_mediainfo_json(std::string_view text);

// The first run of ASCII digits in the string value of `key` as a 64-bit integer; nothing when the
// value is not a string, holds no digit, or the run does not fit.
std::optional<std::int64_t> json_leading_digits(const nlohmann::json& track, std::string_view key);

// A "Duration" text (seconds, a decimal number: optional sign, digits, point, exponent; white space
// around it ignored) in milliseconds, truncated toward zero and saturated; nothing for any other
// text ("nan", "inf", "").
std::optional<std::int64_t> seconds_text_to_ms(std::string_view text);

// The version text of the MediaInfo program. Errors as for run_mediainfo.
common::Result<std::string> mediainfo_version(const std::filesystem::path& mediainfo,
                                              const MediainfoLimits& limits = kVersionLimits);

// From "--Version" output: the first non-empty line that holds a version ("v" and a digit),
// trimmed; else the first non-empty line, trimmed; else "".
std::string version_line(std::string_view output);

}  // namespace corvana::scan
