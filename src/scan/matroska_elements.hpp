// The Matroska element reader: the segment information and track entries of a Matroska or WebM
// file.
//
// read_matroska_segment checks the EBML header (DocType "matroska" or "webm"), finds the first
// Segment and walks its top-level elements in file order, reading the SeekHead, Info and Tracks as
// it meets them. It stops at the first Cluster (media data is never walked) or once Info and Tracks
// are both read; what it has not met by then it reaches through the SeekHead's positions (and the
// SeekHeads those point to). A header is read whole, in one read of at most 12 bytes (the longest
// id and size), and each element the walk parses in one read together with the header after it, so
// a file's header region takes a read or two per top-level element, and of a Cluster no more than
// its first 12 bytes are read. A track's HDR signals come from elements of its own entry: the
// Colour settings of its Video (TransferCharacteristics, MasteringMetadata) and its
// BlockAdditionMappings (Dolby Vision configurations, HDR10+ metadata in ITU-T T.35 form); a
// Colour or mapping damaged inside gives no signal and costs nothing else. Every element size is
// checked against its parent before use; a Segment or Cluster of unknown size (a live recording)
// ends where the file ends. Strings are short by rule, so a long one is an error rather than an
// allocation; likewise more than kMaxTracks track entries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "scan/media_file.hpp"
#include "scan/media_probe.hpp"

namespace corvana::scan {

enum class MatroskaTrackType { Video, Audio, Subtitle, Other };

// A video track's picture size, as stored (the display sizes are not read).
struct MatroskaVideo {
  std::uint64_t pixel_width = 0;   // PixelWidth; 0 when missing
  std::uint64_t pixel_height = 0;  // PixelHeight; 0 when missing
};

struct MatroskaTrack {
  MatroskaTrackType type = MatroskaTrackType::Other;  // from TrackType
  std::string codec_id;                               // CodecID, e.g. "V_MPEG4/ISO/AVC"
  std::optional<std::string> language;                // LanguageBCP47, else Language; none if neither
  std::optional<MatroskaVideo> video;                 // the track's Video settings, when present
  std::optional<std::uint64_t> channels;              // Channels of its Audio settings (1 by default)
  HdrSignals hdr;                                     // from its Colour and BlockAdditionMappings
};

struct MatroskaSegment {
  std::optional<std::uint64_t> duration_ns;  // Info's Duration × TimestampScale; none when absent,
                                             // NaN, negative or too large
  std::vector<MatroskaTrack> tracks;         // in file order
};

common::Result<MatroskaSegment> read_matroska_segment(const ByteSource& source);

}  // namespace corvana::scan
