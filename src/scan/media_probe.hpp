// Classifications shared by every probe reader: the quality class of a picture size, the
// normalised video and audio codec names, and the HDR format name.
//
// The readers fill width and height first and then call apply_resolution_class, so the quality
// label and rank always come from the probe's own picture size; codec texts go through the
// normalisers as they are read. MediaInfo names an HDR format in words, which classify_hdr_format
// maps onto the four names; the built-in readers collect what a video track's header signals into
// HdrSignals, and hdr_format_of gives the same names, so a file shows the same class whichever
// reader read it. All of these are pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/media_probe.hpp"

namespace corvana::scan {

// A quality class: the label ("1080p") and the class number (1080).
struct ResolutionClass {
  std::string label;  // the number in decimal followed by "p"
  std::int64_t rank;  // the class number
  friend bool operator==(const ResolutionClass&, const ResolutionClass&) = default;
};

// The quality class of a picture size; nothing when neither side is above 0. Either side alone
// can lift the class (1920 x 800 is 1080p); below 360p the class is the height itself, or the
// width when there is no height.
std::optional<ResolutionClass> resolution_class(std::optional<std::int64_t> width,
                                                std::optional<std::int64_t> height);

// Sets quality_label and quality_rank from the probe's width and height (both absent when there
// is no class).
void apply_resolution_class(model::MediaProbe& probe);

// "h265", "h264", "av1", "vp9", "vp8", "vc1", "mpeg2", "mpeg4", or the text in ASCII lower case.
std::string normalize_video_codec(std::string_view text);

// "eac3", "truehd", "ac3", "dts", "aac", "flac", "opus", "mp3", "pcm", "vorbis", or the text in
// ASCII lower case.
std::string normalize_audio_codec(std::string_view text);

// "Dolby Vision", "HDR10+", "HDR10", "HLG", or the text itself, unchanged.
std::string classify_hdr_format(std::string_view text);

// Transfer characteristics as ITU-T H.273 numbers them, which MP4 (colr) and Matroska (Colour)
// both use.
inline constexpr std::uint64_t kTransferPq = 16;   // SMPTE ST 2084
inline constexpr std::uint64_t kTransferHlg = 18;  // ARIB STD-B67

// What a video track's header says about its dynamic range.
struct HdrSignals {
  bool dolby_vision = false;                // a Dolby Vision configuration or sample entry
  bool hdr10_plus = false;                  // HDR10+ dynamic metadata declared for the track
  bool mastering_metadata = false;          // static mastering-display metadata (ST 2086)
  std::optional<std::uint64_t> transfer;    // transfer characteristics, when the header gives them
};

// The HDR format the signals name, strongest first: "Dolby Vision", "HDR10+", "HDR10" (mastering
// metadata or PQ), "HLG"; nothing when the track signals none of them.
std::optional<std::string> hdr_format_of(const HdrSignals& signals);

}  // namespace corvana::scan
