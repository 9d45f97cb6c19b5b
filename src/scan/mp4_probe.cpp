#include "scan/mp4_probe.hpp"

#include "scan/media_probe.hpp"

namespace corvana::scan {

namespace {

// Channel configurations 1 to 6 are that many channels, 7 is 7.1; 0 (described elsewhere in
// the stream) and the rest give no count.
std::optional<std::uint8_t> channels_of_config(std::uint8_t config) {
  if (config >= 1 && config <= 6) return config;
  if (config == 7) return std::uint8_t{8};
  return std::nullopt;
}

std::optional<std::string> kind_text(Mp4SampleKind kind) {
  if (kind == Mp4SampleKind::Unknown) return std::nullopt;
  return std::string(mp4_sample_kind_text(kind));
}

}  // namespace

model::MediaProbe mp4_movie_to_probe(const Mp4Movie& movie) {
  model::MediaProbe probe;
  probe.duration_ms = static_cast<std::int64_t>(movie.duration_ms);
  bool video_seen = false;
  std::int64_t width = 0;
  std::int64_t height = 0;
  for (const auto& track : movie.tracks) {
    if (track.handler == "vide") {
      video_seen = true;
      width = track.width;
      height = track.height;
      // The codec and the HDR class come from one track: an entry of an unknown kind leaves both
      // as an earlier track gave them (it signals nothing; only known video entries are read).
      if (auto kind = kind_text(track.kind)) {
        probe.video_codec = normalize_video_codec(*kind);
        probe.hdr_format = hdr_format_of(track.hdr);
      }
      if (track.bitrate != 0) probe.bitrate = track.bitrate;
    } else if (track.handler == "soun") {
      model::AudioTrack audio;
      if (auto kind = kind_text(track.kind)) audio.codec = normalize_audio_codec(*kind);
      if (track.channel_config) audio.channels = channels_of_config(*track.channel_config);
      audio.lang = track.language;
      probe.audio_tracks.push_back(std::move(audio));
    } else if (track.handler == "sbtl") {
      model::SubtitleTrack subtitle;
      subtitle.codec = kind_text(track.kind);
      subtitle.lang = track.language;
      probe.subtitle_tracks.push_back(std::move(subtitle));
    }
  }
  if (video_seen) {
    probe.width = width;
    probe.height = height;
  }
  apply_resolution_class(probe);
  return probe;
}

common::Result<model::MediaProbe> probe_mp4_source(const ByteSource& source) {
  CORVANA_TRY_ASSIGN(auto movie, read_mp4_movie(source));
  return mp4_movie_to_probe(movie);
}

common::Result<model::MediaProbe> probe_mp4(const std::filesystem::path& path,
                                            std::optional<std::uint64_t> known_size) {
  Mp4Movie movie;
  {
    CORVANA_TRY_ASSIGN(auto file, MediaFile::open(path, known_size));
    CORVANA_TRY_ASSIGN(movie, common::context(read_mp4_movie(file), "mp4 解析失败：" + path.string()));
  }  // the file is closed before the mapping
  return mp4_movie_to_probe(movie);
}

}  // namespace corvana::scan
