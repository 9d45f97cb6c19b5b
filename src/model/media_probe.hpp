// The technical facts of one video file, as the media probe reads them and the catalogue stores
// them on the file's row.
//
// The probe readers fill a MediaProbe; the catalogue binds its scalar fields to the columns of the
// same names and stores the two track lists as JSON text made by audio_tracks_json and
// subtitle_tracks_json. A default-constructed MediaProbe is the empty probe: every field absent,
// both lists empty.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"

namespace corvana::model {

// One audio track.
struct AudioTrack {
  std::optional<std::string> codec;      // normalised codec name ("aac", "eac3", …)
  std::optional<std::uint8_t> channels;  // number of channels
  std::optional<std::string> lang;       // language as the reader gives it, not normalised
  friend bool operator==(const AudioTrack&, const AudioTrack&) = default;
};

// One subtitle track.
struct SubtitleTrack {
  std::optional<std::string> codec;  // the reader's own name for the format, not normalised
  std::optional<std::string> lang;   // language as the reader gives it, not normalised
  friend bool operator==(const SubtitleTrack&, const SubtitleTrack&) = default;
};

struct MediaProbe {
  std::optional<std::string> container;       // the file's extension, lower-cased
  std::optional<std::int64_t> duration_ms;    // running time in milliseconds
  std::optional<std::int64_t> width;          // picture width in pixels
  std::optional<std::int64_t> height;         // picture height in pixels
  std::optional<std::string> quality_label;   // quality class as text: "1080p"
  std::optional<std::int64_t> quality_rank;   // quality class number: 1080
  std::optional<std::string> video_codec;     // normalised video codec name ("h264", "h265", …)
  std::optional<std::string> hdr_format;      // HDR format name ("HDR10", "Dolby Vision", …)
  std::optional<std::int64_t> bitrate;        // bits per second, of the file or its video track
  std::vector<AudioTrack> audio_tracks;       // in the reader's order
  std::vector<SubtitleTrack> subtitle_tracks; // in the reader's order
  friend bool operator==(const MediaProbe&, const MediaProbe&) = default;
};

// The stored form of the audio list: [{"codec":…,"channels":…,"lang":…},…], no whitespace.
inline std::string audio_tracks_json(const std::vector<AudioTrack>& tracks) {
  common::JsonWriter w;
  w.begin_array();
  for (const auto& t : tracks) {
    w.begin_object();
    w.field("codec", t.codec);
    w.key("channels");
    if (t.channels) {
      w.value(static_cast<std::int64_t>(*t.channels));
    } else {
      w.null();
    }
    w.field("lang", t.lang);
    w.end_object();
  }
  w.end_array();
  return w.take();
}

// The stored form of the subtitle list: [{"codec":…,"lang":…},…], no whitespace.
inline std::string subtitle_tracks_json(const std::vector<SubtitleTrack>& tracks) {
  common::JsonWriter w;
  w.begin_array();
  for (const auto& t : tracks) {
    w.begin_object();
    w.field("codec", t.codec);
    w.field("lang", t.lang);
    w.end_object();
  }
  w.end_array();
  return w.take();
}

}  // namespace corvana::model
