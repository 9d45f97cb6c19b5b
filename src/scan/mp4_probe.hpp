// The built-in probe of MP4-family files ("mp4", "m4v", "mov").
//
// probe_mp4 opens the file (without blocking; a regular file only unless the caller gives the size
// its own stat found, see MediaFile::open), lets the box reader (mp4_boxes) read the movie header
// facts, closes the file, and maps the facts onto a MediaProbe with mp4_movie_to_probe. probe_mp4_source does the same for bytes from any ByteSource, for the
// tests and the fuzz harness. Neither fills container.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "common/error.hpp"
#include "model/media_probe.hpp"
#include "scan/media_file.hpp"
#include "scan/mp4_boxes.hpp"

namespace corvana::scan {

// `known_size` as MediaFile::open takes it. Errors: "打开文件失败：{path}", "读取文件大小失败：{path}",
// "mp4 解析失败：{path}", each over the system's or the reader's error.
common::Result<model::MediaProbe> probe_mp4(const std::filesystem::path& path,
                                            std::optional<std::uint64_t> known_size = std::nullopt);

// Reads and maps the bytes of `source`; a reader error comes back without a path around it.
common::Result<model::MediaProbe> probe_mp4_source(const ByteSource& source);

// The probe fields of a movie: the duration, the last video track visited (ascending id) for the
// picture, the last one with a known entry kind for the codec and HDR format together, the last
// with a bit rate for the bit rate, and one audio or subtitle entry per such track.
model::MediaProbe mp4_movie_to_probe(const Mp4Movie& movie);

}  // namespace corvana::scan
