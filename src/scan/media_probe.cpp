#include "common/ascii.hpp"
#include "scan/media_probe.hpp"

#include <array>

namespace corvana::scan {

namespace {

struct SizeRow {
  std::int64_t rank;        // the class number
  std::int64_t min_width;   // a width at least this reaches the class
  std::int64_t min_height;  // so does a height at least this
};

// Highest class first: the first row that either side reaches decides.
constexpr std::array<SizeRow, 8> kSizeRows{{
    {4320, 7296, 4104},
    {2160, 3648, 2052},
    {1440, 2432, 1368},
    {1080, 1824, 1026},
    {720, 1216, 684},
    {576, 973, 548},
    {480, 812, 456},
    {360, 608, 342},
}};

struct CodecRow {
  std::array<std::string_view, 4> needles;  // any one of them, as a substring; unused slots empty
  std::string_view answer;                  // the normalised name
};

// Tested in order: "V_MPEG4/ISO/AVC" holds both "avc" and "mpeg4" and must answer "h264".
constexpr std::array<CodecRow, 8> kVideoRows{{
    {{"hevc", "h265", "h.265", "mpegh"}, "h265"},
    {{"avc", "h264", "h.264"}, "h264"},
    {{"av1"}, "av1"},
    {{"vp9"}, "vp9"},
    {{"vp8"}, "vp8"},
    {{"vc-1", "vc1"}, "vc1"},
    {{"mpeg-2", "mpeg2", "mpeg video"}, "mpeg2"},
    {{"xvid", "divx", "mpeg-4 visual", "mpeg4"}, "mpeg4"},
}};

// Tested in order: "E-AC-3" must answer "eac3" before the "ac-3" row sees it.
constexpr std::array<CodecRow, 10> kAudioRows{{
    {{"e-ac-3", "eac3", "e-ac3", "ddp"}, "eac3"},
    {{"truehd", "true hd"}, "truehd"},
    {{"ac-3", "ac3"}, "ac3"},
    {{"dts"}, "dts"},
    {{"aac"}, "aac"},
    {{"flac"}, "flac"},
    {{"opus"}, "opus"},
    {{"mp3", "mpeg audio"}, "mp3"},
    {{"pcm"}, "pcm"},
    {{"vorbis"}, "vorbis"},
}};

template <std::size_t N>
std::string normalize(std::string_view text, const std::array<CodecRow, N>& rows) {
  std::string lower = common::ascii_lower(text);
  for (const auto& row : rows) {
    for (auto needle : row.needles) {
      if (!needle.empty() && lower.find(needle) != std::string::npos) return std::string(row.answer);
    }
  }
  return lower;
}

// The HDR format names, shared by MediaInfo's texts and the built-in readers' signals.
constexpr std::string_view kDolbyVision = "Dolby Vision";
constexpr std::string_view kHdr10Plus = "HDR10+";
constexpr std::string_view kHdr10 = "HDR10";
constexpr std::string_view kHlg = "HLG";

}  // namespace

std::optional<ResolutionClass> resolution_class(std::optional<std::int64_t> width,
                                                std::optional<std::int64_t> height) {
  const std::int64_t w = width && *width > 0 ? *width : 0;
  const std::int64_t h = height && *height > 0 ? *height : 0;
  if (w == 0 && h == 0) return std::nullopt;
  std::int64_t n = h != 0 ? h : w;
  for (const auto& row : kSizeRows) {
    if (w >= row.min_width || h >= row.min_height) {
      n = row.rank;
      break;
    }
  }
  return ResolutionClass{std::to_string(n) + "p", n};
}

void apply_resolution_class(model::MediaProbe& probe) {
  probe.quality_label.reset();
  probe.quality_rank.reset();
  if (auto cls = resolution_class(probe.width, probe.height)) {
    probe.quality_label = std::move(cls->label);
    probe.quality_rank = cls->rank;
  }
}

std::string normalize_video_codec(std::string_view text) { return normalize(text, kVideoRows); }

std::string normalize_audio_codec(std::string_view text) { return normalize(text, kAudioRows); }

std::string classify_hdr_format(std::string_view text) {
  const std::string lower = common::ascii_lower(text);
  if (lower.find("dolby vision") != std::string::npos) return std::string(kDolbyVision);
  if (lower.find("hdr10+") != std::string::npos) return std::string(kHdr10Plus);
  if (lower.find("hdr10") != std::string::npos || lower.find("st 2086") != std::string::npos) {
    return std::string(kHdr10);
  }
  if (lower.find("hlg") != std::string::npos) return std::string(kHlg);
  return std::string(text);
}

std::optional<std::string> hdr_format_of(const HdrSignals& signals) {
  if (signals.dolby_vision) return std::string(kDolbyVision);
  if (signals.hdr10_plus) return std::string(kHdr10Plus);
  if (signals.mastering_metadata || signals.transfer == kTransferPq) return std::string(kHdr10);
  if (signals.transfer == kTransferHlg) return std::string(kHlg);
  return std::nullopt;
}

}  // namespace corvana::scan
