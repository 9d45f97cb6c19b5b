/*
 * Turns a Matroska or WebM file into a MediaProbe. probe_matroska opens the file, while
 * probe_matroska_source takes any ByteSource; both let read_matroska_segment parse the segment and
 * return any error before mapping. matroska_segment_to_probe then does the mapping.
 */
#include "scan/matroska_probe.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "scan/media_probe.hpp"

namespace corvana::scan {

model::MediaProbe matroska_segment_to_probe(const MatroskaSegment& segment) {
  model::MediaProbe probe;
  // Integer division truncates, so 1,999,999 ns becomes 1 ms; the quotient always fits in int64.
  if (segment.duration_ns) probe.duration_ms = static_cast<std::int64_t>(*segment.duration_ns / 1'000'000);
  bool video_seen = false;
  for (const auto& track : segment.tracks) {
    switch (track.type) {
      case MatroskaTrackType::Video:
        if (video_seen) break;  // only the first video track describes the picture
        video_seen = true;
        if (track.video) {
          // Sizes beyond 63 bits are nonsense; they saturate rather than turn negative.
          constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
          probe.width = static_cast<std::int64_t>(std::min(track.video->pixel_width, kMax));
          probe.height = static_cast<std::int64_t>(std::min(track.video->pixel_height, kMax));
        }
        // Codec and HDR format are set even when the track has no Video settings, leaving width
        // and height at their defaults.
        probe.video_codec = normalize_video_codec(track.codec_id);
        probe.hdr_format = hdr_format_of(track.hdr);
        break;
      case MatroskaTrackType::Audio: {
        model::AudioTrack audio;
        audio.codec = normalize_audio_codec(track.codec_id);
        // Only the low byte is kept, so 6 stays 6 and 258 becomes 2.
        if (track.channels) audio.channels = static_cast<std::uint8_t>(*track.channels & 0xFF);
        audio.lang = track.language;
        probe.audio_tracks.push_back(std::move(audio));
        break;
      }
      case MatroskaTrackType::Subtitle:
        probe.subtitle_tracks.push_back(model::SubtitleTrack{track.codec_id, track.language});
        break;
      case MatroskaTrackType::Other: break;
    }
  }
  // Runs after every track is mapped, so it sees the final width and height.
  apply_resolution_class(probe);
  return probe;
}

common::Result<model::MediaProbe> probe_matroska_source(const ByteSource& source) {
  CORVANA_TRY_ASSIGN(auto segment, read_matroska_segment(source));
  return matroska_segment_to_probe(segment);
}

common::Result<model::MediaProbe> probe_matroska(const std::filesystem::path& path,
                                                 std::optional<std::uint64_t> known_size) {
  // Built once and wrapped around both the open error and the reader error.
  const auto outer = "matroska 解析失败：" + path.string();
  // Declared outside the block so it outlives the file closed at the block's end.
  MatroskaSegment segment;
  {
    CORVANA_TRY_ASSIGN(auto file, common::context(MediaFile::open(path, known_size), outer));
    CORVANA_TRY_ASSIGN(segment, common::context(read_matroska_segment(file), outer));
  }  // the file is closed before the mapping
  return matroska_segment_to_probe(segment);
}

}  // namespace corvana::scan
