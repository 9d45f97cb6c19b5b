// The one entry of the media probe.
//
// probe_video takes the extension of the file's name, tries the built-in reader of its family
// (mkv/webm: probe_matroska; mp4/m4v/mov: probe_mp4) and drops that reader's error if it fails;
// then, with no result yet, runs MediaInfo when the scan found it; then stamps the extension as the
// container. Only MediaInfo's errors come back to the caller.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/error.hpp"
#include "model/media_probe.hpp"

namespace corvana::scan {

// The technical facts of the video file at `path`. `mediainfo` is the MediaInfo program found by
// locate_mediainfo, or nothing; without it a file no built-in reader reads gives the empty probe.
// `known_size` is the file's size when the caller's own stat just found it a regular file (the
// scan's walk): the built-in readers then take it instead of asking the system again.
// Error: "mediainfo 解析失败：{path}" over MediaInfo's error. A path that is not a regular file is
// never handed to MediaInfo (a FIFO would stall it): that is a MediaInfo failure of its own.
common::Result<model::MediaProbe> probe_video(const std::filesystem::path& path,
                                              const std::optional<std::filesystem::path>& mediainfo,
                                              std::optional<std::uint64_t> known_size = std::nullopt);

// The extension of the last component of `path`, ASCII lower-cased; nothing when it is missing,
// empty or not valid UTF-8.
std::optional<std::string> probe_extension(const std::filesystem::path& path);

}  // namespace corvana::scan
