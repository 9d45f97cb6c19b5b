// The MP4 box reader: the movie's header facts of an MP4-family file (ISO base media file format,
// QuickTime included).
//
// read_mp4_movie walks the top-level boxes, skipping media data by its size, until the first moov
// box: each top-level header is read on its own (8 bytes, 16 for a 64-bit size), and the moov box
// through the reader's window, in one read when it fits (ByteReader). Inside it reads the movie
// header, the movie-extends header of a fragmented file, and for every track its header, media
// header, handler and sample descriptions (and the sample sizes of tracks whose bit rate is
// wanted). A video sample entry's own boxes tell its HDR signals: the colour box (nclx), the
// mastering-display box (mdcv) and the Dolby Vision configurations (dvcC, dvvC); a Dolby Vision
// entry type (dvh1, dvhe) says so by itself. Every size and count from the file is checked against
// the box that holds it before it is used, the nesting is fixed, nothing is allocated by a count
// from the file, and a movie of more than kMaxTracks tracks is refused; a file that breaks any of
// this is an error, so the caller can try another reader. The HDR signals alone are lenient: a
// video entry too short for its fixed fields (but the first AVC entry, whose size is read there)
// or with a damaged box among its own gives no signal and keeps its kind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "scan/media_file.hpp"
#include "scan/media_probe.hpp"

namespace corvana::scan {

// The kind of a track's sample entry, the first present in this order deciding.
enum class Mp4SampleKind {
  Avc,        // avc1, avc3
  Hevc,       // hev1, hvc1, and Dolby Vision's dvh1, dvhe
  Vp9,        // vp09
  Av1,        // av01
  Mp4Audio,   // mp4a
  TimedText,  // tx3g
  Unknown,    // none of the kinds above
};

// "h264", "h265", "vp9", "av1", "aac", "ttxt"; empty for Unknown.
std::string_view mp4_sample_kind_text(Mp4SampleKind kind);

struct Mp4Track {
  std::uint32_t id = 0;                        // track id from the track header
  std::string handler;                         // handler type, four characters ("vide", "soun", …)
  Mp4SampleKind kind = Mp4SampleKind::Unknown; // see Mp4SampleKind
  std::uint16_t width = 0;                     // the AVC entry's width, else the track header's
  std::uint16_t height = 0;                    // likewise for the height
  std::uint32_t bitrate = 0;                   // bits per second from the sample sizes; 0 for mp4a
                                               // tracks and for media under one second
  std::optional<std::uint8_t> channel_config;  // an mp4a entry's decoder configuration says so
  std::string language;                        // media header language ("eng"); empty if none
  HdrSignals hdr;                              // what its readable video sample entries signal
};

struct Mp4Movie {
  std::uint64_t duration_ms = 0;  // movie duration (or a fragmented file's mehd) in milliseconds
  std::vector<Mp4Track> tracks;   // ascending track id
};

// Reads the movie header facts. The duration is checked arithmetic: a time scale of 0, a result
// that does not fit, or a fragmented file without any duration is an error.
common::Result<Mp4Movie> read_mp4_movie(const ByteSource& source);

}  // namespace corvana::scan
