// The built-in probe of Matroska-family files ("mkv", "webm").
//
// probe_matroska opens the file (without blocking; a regular file only unless the caller gives the
// size its own stat found, see MediaFile::open), lets the element reader (matroska_elements) read
// the segment information and tracks, closes the file, and maps them onto a MediaProbe with
// matroska_segment_to_probe. probe_matroska_source does the same for bytes from any ByteSource, for
// the tests and the fuzz harness. Neither fills container nor bitrate.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "common/error.hpp"
#include "model/media_probe.hpp"
#include "scan/matroska_elements.hpp"
#include "scan/media_file.hpp"

namespace corvana::scan {

// `known_size` as MediaFile::open takes it. Errors: "matroska 解析失败：{path}" over the open
// error or the reader's error.
common::Result<model::MediaProbe> probe_matroska(const std::filesystem::path& path,
                                                 std::optional<std::uint64_t> known_size = std::nullopt);

// Reads and maps the bytes of `source`; a reader error comes back without a path around it.
common::Result<model::MediaProbe> probe_matroska_source(const ByteSource& source);

// The probe fields of a segment: the duration, the first video track for the picture, codec and
// HDR format, and one audio or subtitle entry per such track, in file order.
model::MediaProbe matroska_segment_to_probe(const MatroskaSegment& segment);

}  // namespace corvana::scan
