#include "scan/matroska_elements.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "common/utf8.hpp"

namespace corvana::scan {

namespace {

// Element ids, marker bits included.
constexpr std::uint32_t kEbml = 0x1A45DFA3;
constexpr std::uint32_t kEbmlReadVersion = 0x42F7;
constexpr std::uint32_t kEbmlMaxIdLength = 0x42F2;
constexpr std::uint32_t kEbmlMaxSizeLength = 0x42F3;
constexpr std::uint32_t kDocType = 0x4282;
constexpr std::uint32_t kSegment = 0x18538067;
constexpr std::uint32_t kSeekHead = 0x114D9B74;
constexpr std::uint32_t kSeek = 0x4DBB;
constexpr std::uint32_t kSeekId = 0x53AB;
constexpr std::uint32_t kSeekPosition = 0x53AC;
constexpr std::uint32_t kInfo = 0x1549A966;
constexpr std::uint32_t kTimestampScale = 0x2AD7B1;
constexpr std::uint32_t kDuration = 0x4489;
constexpr std::uint32_t kTracks = 0x1654AE6B;
constexpr std::uint32_t kTrackEntry = 0xAE;
constexpr std::uint32_t kTrackType = 0x83;
constexpr std::uint32_t kCodecId = 0x86;
constexpr std::uint32_t kLanguage = 0x22B59C;
constexpr std::uint32_t kLanguageBcp47 = 0x22B59D;
constexpr std::uint32_t kVideo = 0xE0;
constexpr std::uint32_t kPixelWidth = 0xB0;
constexpr std::uint32_t kPixelHeight = 0xBA;
constexpr std::uint32_t kColour = 0x55B0;
constexpr std::uint32_t kTransferCharacteristics = 0x55BA;
constexpr std::uint32_t kMasteringMetadata = 0x55D0;
constexpr std::uint32_t kBlockAdditionMapping = 0x41E4;
constexpr std::uint32_t kBlockAddIdType = 0x41E7;
constexpr std::uint32_t kAudio = 0xE1;
constexpr std::uint32_t kChannels = 0x9F;
constexpr std::uint32_t kCluster = 0x1F43B675;

// BlockAddIDType values that name what a track's block additions carry.
constexpr std::uint64_t kAddDolbyVision = 0x64766343;       // "dvcC": Dolby Vision configuration
constexpr std::uint64_t kAddDolbyVisionLater = 0x64767643;  // "dvvC": the same, profiles 8 to 10
constexpr std::uint64_t kAddItuT35 = 4;                     // ITU-T T.35 metadata: HDR10+

// Every string this reader keeps (DocType, CodecID, languages) is far shorter.
constexpr std::uint64_t kMaxString = 1024;
// A SeekHead may point to one more; this many are followed at most.
constexpr int kMaxSeekHeads = 4;

common::Error invalid(std::string what) { return common::Error(std::move(what)); }

struct Element {
  std::uint32_t id;      // element id with its marker bits
  std::uint64_t start;   // offset of the id
  std::uint64_t data;    // offset of the content
  std::uint64_t end;     // offset just past the content (the limit, for an unknown size)
  bool unknown_size;     // the size field said "unknown"

  std::uint64_t size() const { return end - data; }
};

// The longest element header: an id of four bytes and a size of eight.
constexpr std::uint64_t kMaxHeader = 12;

// Reads the element header at `pos`, within a parent that ends at `limit`, in one read of as many
// bytes as the longest header has (fewer where the parent ends first). `top` marks the elements at
// the top of the file or segment, whose content is mostly media data: their header is read on its
// own unless the window holds it already, so that of a Cluster only its id and size are read and,
// after a size field shorter than eight bytes, the start of its Timestamp, never a block.
common::Result<Element> read_header(ByteReader& r, std::uint64_t pos, std::uint64_t limit, bool top = false) {
  if (pos >= limit) return common::fail("EBML 元素头不完整");
  std::uint8_t h[kMaxHeader];
  const auto have = static_cast<std::size_t>(std::min(kMaxHeader, limit - pos));
  const std::span<std::uint8_t> bytes(h, have);
  CORVANA_TRY(top ? r.read_header(pos, bytes) : r.read(pos, bytes));

  const int id_len = std::countl_zero(h[0]) + 1;
  if (h[0] == 0 || id_len > 4) return std::unexpected(invalid(fmt::format("EBML 元素编号无效，位于 {}", pos)));
  const auto size_at = static_cast<std::size_t>(id_len);
  if (size_at + 1 > have) return common::fail("EBML 元素头不完整");
  std::uint64_t id = 0;
  for (std::size_t i = 0; i < size_at; ++i) id = (id << 8) | h[i];

  if (h[size_at] == 0) return std::unexpected(invalid(fmt::format("EBML 长度字段无效，位于 {}", pos)));
  const int size_len = std::countl_zero(h[size_at]) + 1;
  const std::size_t header_len = size_at + static_cast<std::size_t>(size_len);
  if (header_len > have) return common::fail("EBML 元素头不完整");
  const int value_bits = 7 * size_len;
  std::uint64_t value = h[size_at] & (0xFFu >> size_len);
  for (std::size_t i = size_at + 1; i < header_len; ++i) value = (value << 8) | h[i];
  const bool unknown = value == (std::uint64_t{1} << value_bits) - 1;

  const std::uint64_t data = pos + header_len;
  if (unknown) return Element{static_cast<std::uint32_t>(id), pos, data, limit, true};
  if (value > limit - data) {
    return std::unexpected(invalid(fmt::format("EBML 元素超出其容器：{:#x} 位于 {}", id, pos)));
  }
  return Element{static_cast<std::uint32_t>(id), pos, data, data + value, false};
}

// Where reading an element of a walk may go: its content, and when the walk goes on after it, the
// header that follows (within the parent), so that the next step finds that header in the window.
std::uint64_t read_ahead_end(const Element& e, std::uint64_t parent_end, bool walk_goes_on) {
  return walk_goes_on ? std::min(parent_end, e.end + kMaxHeader) : e.end;
}

// The children of a master element of known size, one at a time.
class Children {
 public:
  Children(ByteReader& r, const Element& parent) : r_(r), pos_(parent.data), end_(parent.end) {}

  common::Result<std::optional<Element>> next() {
    if (pos_ >= end_) return std::optional<Element>();
    CORVANA_TRY_ASSIGN(auto e, read_header(r_, pos_, end_));
    if (e.unknown_size) return std::unexpected(invalid(fmt::format("EBML 元素长度未知：{:#x}", e.id)));
    pos_ = e.end;
    return std::optional<Element>(e);
  }

 private:
  ByteReader& r_;
  std::uint64_t pos_;  // the next child
  std::uint64_t end_;  // end of the parent
};

common::Result<std::uint64_t> read_uint(ByteReader& r, const Element& e) {
  if (e.size() > 8) return std::unexpected(invalid(fmt::format("整数元素过长：{:#x}", e.id)));
  return r.uint(e.data, static_cast<std::size_t>(e.size()));
}

common::Result<double> read_float(ByteReader& r, const Element& e) {
  if (e.size() == 0) return 0.0;
  if (e.size() == 4) {
    CORVANA_TRY_ASSIGN(std::uint32_t bits, r.u32(e.data));
    return static_cast<double>(std::bit_cast<float>(bits));
  }
  if (e.size() == 8) {
    CORVANA_TRY_ASSIGN(std::uint64_t bits, r.u64(e.data));
    return std::bit_cast<double>(bits);
  }
  return std::unexpected(invalid(fmt::format("浮点元素长度无效：{:#x}", e.id)));
}

// A string element without its zero padding; invalid UTF-8 becomes U+FFFD.
common::Result<std::string> read_string(ByteReader& r, const Element& e) {
  if (e.size() > kMaxString) return std::unexpected(invalid(fmt::format("字符串元素过长：{:#x}", e.id)));
  std::string s(static_cast<std::size_t>(e.size()), '\0');
  CORVANA_TRY(r.read(e.data, std::span(reinterpret_cast<std::uint8_t*>(s.data()), s.size())));
  if (const auto nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
  return common::to_valid_utf8(s);
}

common::Status check_ebml_header(ByteReader& r, const Element& header) {
  std::string doc_type = "matroska";  // the EBML default when the header does not say
  Children children(r, header);
  while (true) {
    CORVANA_TRY_ASSIGN(auto e, children.next());
    if (!e) break;
    if (e->id == kDocType) {
      CORVANA_TRY_ASSIGN(doc_type, read_string(r, *e));
    } else if (e->id == kEbmlReadVersion) {
      CORVANA_TRY_ASSIGN(auto v, read_uint(r, *e));
      if (v > 1) return std::unexpected(invalid(fmt::format("EBML 读取版本不支持：{}", v)));
    } else if (e->id == kEbmlMaxIdLength) {
      CORVANA_TRY_ASSIGN(auto v, read_uint(r, *e));
      if (v > 4) return std::unexpected(invalid(fmt::format("EBML 编号长度不支持：{}", v)));
    } else if (e->id == kEbmlMaxSizeLength) {
      CORVANA_TRY_ASSIGN(auto v, read_uint(r, *e));
      if (v > 8) return std::unexpected(invalid(fmt::format("EBML 长度字段不支持：{}", v)));
    }
  }
  if (doc_type != "matroska" && doc_type != "webm") {
    return std::unexpected(invalid("不是 Matroska 文件：DocType " + doc_type));
  }
  return {};
}

// Duration × TimestampScale in nanoseconds, when it is a number that fits.
std::optional<std::uint64_t> duration_ns(double duration, std::uint64_t scale) {
  const double ns = duration * static_cast<double>(scale);
  if (!std::isfinite(ns) || ns < 0.0 || ns >= 18446744073709551616.0) return std::nullopt;
  return static_cast<std::uint64_t>(ns);
}

common::Result<std::optional<std::uint64_t>> read_info(ByteReader& r, const Element& info) {
  std::uint64_t scale = 1'000'000;  // the default: timestamps in milliseconds
  std::optional<double> duration;
  Children children(r, info);
  while (true) {
    CORVANA_TRY_ASSIGN(auto e, children.next());
    if (!e) break;
    if (e->id == kTimestampScale) {
      CORVANA_TRY_ASSIGN(scale, read_uint(r, *e));
    } else if (e->id == kDuration && !duration) {
      CORVANA_TRY_ASSIGN(duration, read_float(r, *e));
    }
  }
  if (scale == 0) return std::unexpected(invalid("TimestampScale 为 0"));
  if (!duration) return std::optional<std::uint64_t>();
  return duration_ns(*duration, scale);
}

// The transfer and mastering metadata of a Colour element; the rest of it is not needed.
common::Status read_colour(ByteReader& r, const Element& colour, HdrSignals& hdr) {
  Children children(r, colour);
  while (true) {
    CORVANA_TRY_ASSIGN(auto e, children.next());
    if (!e) return {};
    if (e->id == kTransferCharacteristics) {
      CORVANA_TRY_ASSIGN(hdr.transfer, read_uint(r, *e));
    } else if (e->id == kMasteringMetadata) {
      hdr.mastering_metadata = true;
    }
  }
}

common::Result<MatroskaVideo> read_video(ByteReader& r, const Element& video, HdrSignals& hdr) {
  MatroskaVideo v;
  Children children(r, video);
  while (true) {
    CORVANA_TRY_ASSIGN(auto e, children.next());
    if (!e) return v;
    if (e->id == kPixelWidth) {
      CORVANA_TRY_ASSIGN(v.pixel_width, read_uint(r, *e));
    } else if (e->id == kPixelHeight) {
      CORVANA_TRY_ASSIGN(v.pixel_height, read_uint(r, *e));
    } else if (e->id == kColour) {
      // The HDR signals are extra: a damaged Colour costs only its own signals, never the
      // picture's size or the file's other facts.
      HdrSignals with_colour = hdr;
      if (read_colour(r, *e, with_colour)) hdr = with_colour;
    }
  }
}

// What one BlockAdditionMapping declares; its extra data (the configuration itself) is not read.
common::Status read_block_addition_mapping(ByteReader& r, const Element& mapping, HdrSignals& hdr) {
  Children children(r, mapping);
  while (true) {
    CORVANA_TRY_ASSIGN(auto e, children.next());
    if (!e) return {};
    if (e->id != kBlockAddIdType) continue;
    CORVANA_TRY_ASSIGN(auto type, read_uint(r, *e));
    if (type == kAddDolbyVision || type == kAddDolbyVisionLater) hdr.dolby_vision = true;
    if (type == kAddItuT35) hdr.hdr10_plus = true;
  }
}

common::Result<std::uint64_t> read_audio_channels(ByteReader& r, const Element& audio) {
  std::uint64_t channels = 1;  // the default when Channels is left out
  Children children(r, audio);
  while (true) {
    CORVANA_TRY_ASSIGN(auto e, children.next());
    if (!e) return channels;
    if (e->id == kChannels) {
      CORVANA_TRY_ASSIGN(channels, read_uint(r, *e));
    }
  }
}

common::Result<MatroskaTrack> read_track_entry(ByteReader& r, const Element& entry) {
  MatroskaTrack track;
  std::optional<std::uint64_t> type;
  std::optional<std::string> codec;
  std::optional<std::string> language;
  std::optional<std::string> bcp47;
  Children children(r, entry);
  while (true) {
    CORVANA_TRY_ASSIGN(auto e, children.next());
    if (!e) break;
    switch (e->id) {
      case kTrackType: {
        CORVANA_TRY_ASSIGN(type, read_uint(r, *e));
        break;
      }
      case kCodecId: {
        CORVANA_TRY_ASSIGN(codec, read_string(r, *e));
        break;
      }
      case kLanguage: {
        CORVANA_TRY_ASSIGN(language, read_string(r, *e));
        break;
      }
      case kLanguageBcp47: {
        CORVANA_TRY_ASSIGN(bcp47, read_string(r, *e));
        break;
      }
      case kVideo: {
        CORVANA_TRY_ASSIGN(track.video, read_video(r, *e, track.hdr));
        break;
      }
      case kBlockAdditionMapping: {
        // Like a damaged Colour, a damaged mapping costs only what it would have signalled.
        HdrSignals with_mapping = track.hdr;
        if (read_block_addition_mapping(r, *e, with_mapping)) track.hdr = with_mapping;
        break;
      }
      case kAudio: {
        CORVANA_TRY_ASSIGN(track.channels, read_audio_channels(r, *e));
        break;
      }
      default: break;
    }
  }
  // Both are mandatory in every track entry.
  if (!type) return std::unexpected(invalid("轨道缺少 TrackType"));
  if (!codec) return std::unexpected(invalid("轨道缺少 CodecID"));
  track.type = *type == 1    ? MatroskaTrackType::Video
               : *type == 2  ? MatroskaTrackType::Audio
               : *type == 17 ? MatroskaTrackType::Subtitle
                             : MatroskaTrackType::Other;
  track.codec_id = std::move(*codec);
  // A BCP 47 tag, when present, overrides the older ISO 639-2 element.
  track.language = bcp47 ? std::move(bcp47) : std::move(language);
  return track;
}

common::Result<std::vector<MatroskaTrack>> read_tracks(ByteReader& r, const Element& tracks) {
  std::vector<MatroskaTrack> out;
  Children children(r, tracks);
  while (true) {
    CORVANA_TRY_ASSIGN(auto e, children.next());
    if (!e) return out;
    if (e->id == kTrackEntry) {
      if (out.size() == kMaxTracks) return std::unexpected(invalid(fmt::format("轨道超过 {} 条", kMaxTracks)));
      CORVANA_TRY_ASSIGN(auto track, read_track_entry(r, *e));
      out.push_back(std::move(track));
    }
  }
}

// Where the SeekHeads say the elements we want are, as offsets from the segment's content.
struct SeekTargets {
  std::optional<std::uint64_t> info;          // Info
  std::optional<std::uint64_t> tracks;        // Tracks
  std::uint64_t seek_heads[kMaxSeekHeads]{};  // further SeekHeads, in the order found
  int seek_head_count = 0;                    // used entries of seek_heads
};

common::Status read_seek_head(ByteReader& r, const Element& head, SeekTargets& targets) {
  Children seeks(r, head);
  while (true) {
    CORVANA_TRY_ASSIGN(auto seek, seeks.next());
    if (!seek) return {};
    if (seek->id != kSeek) continue;
    std::optional<std::uint64_t> id;
    std::optional<std::uint64_t> position;
    Children fields(r, *seek);
    while (true) {
      CORVANA_TRY_ASSIGN(auto f, fields.next());
      if (!f) break;
      if (f->id == kSeekId) {
        // The id is stored as its own bytes; ids are at most 4 bytes long.
        if (f->size() > 4) return std::unexpected(invalid("SeekID 过长"));
        CORVANA_TRY_ASSIGN(id, read_uint(r, *f));
      } else if (f->id == kSeekPosition) {
        CORVANA_TRY_ASSIGN(position, read_uint(r, *f));
      }
    }
    if (!id || !position) continue;
    if (*id == kInfo && !targets.info) targets.info = position;
    if (*id == kTracks && !targets.tracks) targets.tracks = position;
    if (*id == kSeekHead && targets.seek_head_count < kMaxSeekHeads) {
      targets.seek_heads[targets.seek_head_count++] = *position;
    }
  }
}

// The element with id `want` at a position a SeekHead gave.
common::Result<Element> seek_to(ByteReader& r, std::uint64_t segment_data, std::uint64_t segment_end,
                                std::uint64_t position, std::uint32_t want) {
  const auto pos = checked_add(segment_data, position);
  if (!pos || *pos >= segment_end) return std::unexpected(invalid("SeekHead 位置超出 Segment"));
  CORVANA_TRY_ASSIGN(auto e, read_header(r, *pos, segment_end, true));
  if (e.id != want || e.unknown_size) {
    return std::unexpected(invalid(fmt::format("SeekHead 位置上不是所指元素：{:#x}", want)));
  }
  r.set_fill_limit(e.end);
  return e;
}

}  // namespace

common::Result<MatroskaSegment> read_matroska_segment(const ByteSource& source) {
  ByteReader r(source);
  const std::uint64_t file_end = r.size();

  CORVANA_TRY_ASSIGN(auto header, read_header(r, 0, file_end, true));
  if (header.id != kEbml || header.unknown_size) return std::unexpected(invalid("不是 EBML 文件"));
  r.set_fill_limit(read_ahead_end(header, file_end, true));
  CORVANA_TRY(check_ebml_header(r, header));

  // The first Segment after the header; anything else at the top level (Void) is skipped.
  std::optional<Element> segment;
  for (std::uint64_t pos = header.end; pos < file_end;) {
    CORVANA_TRY_ASSIGN(auto e, read_header(r, pos, file_end, true));
    if (e.id == kSegment) {
      segment = e;
      break;
    }
    if (e.unknown_size) return std::unexpected(invalid(fmt::format("EBML 元素长度未知：{:#x}", e.id)));
    pos = e.end;
  }
  if (!segment) return std::unexpected(invalid("没有 Segment"));

  MatroskaSegment out;
  bool have_info = false;
  bool have_tracks = false;
  SeekTargets targets;
  int seek_heads_read = 0;
  for (std::uint64_t pos = segment->data; pos < segment->end && !(have_info && have_tracks);) {
    CORVANA_TRY_ASSIGN(auto e, read_header(r, pos, segment->end, true));
    if (e.id == kCluster) break;  // media data from here on
    if (e.unknown_size) return std::unexpected(invalid(fmt::format("EBML 元素长度未知：{:#x}", e.id)));
    if (e.id == kSeekHead && seek_heads_read < kMaxSeekHeads) {
      ++seek_heads_read;
      r.set_fill_limit(read_ahead_end(e, segment->end, true));
      CORVANA_TRY(read_seek_head(r, e, targets));
    } else if (e.id == kInfo && !have_info) {
      r.set_fill_limit(read_ahead_end(e, segment->end, !have_tracks));
      CORVANA_TRY_ASSIGN(out.duration_ns, read_info(r, e));
      have_info = true;
    } else if (e.id == kTracks && !have_tracks) {
      r.set_fill_limit(read_ahead_end(e, segment->end, !have_info));
      CORVANA_TRY_ASSIGN(out.tracks, read_tracks(r, e));
      have_tracks = true;
    }
    pos = e.end;
  }

  // Info or Tracks after the first Cluster: follow the SeekHeads (including those that other
  // SeekHeads point to) to them.
  if (!have_info || !have_tracks) {
    for (int i = 0; i < targets.seek_head_count && seek_heads_read < kMaxSeekHeads; ++i) {
      if ((have_info || targets.info) && (have_tracks || targets.tracks)) break;
      CORVANA_TRY_ASSIGN(auto head, seek_to(r, segment->data, segment->end, targets.seek_heads[i], kSeekHead));
      ++seek_heads_read;
      CORVANA_TRY(read_seek_head(r, head, targets));
    }
    if (!have_info && targets.info) {
      CORVANA_TRY_ASSIGN(auto e, seek_to(r, segment->data, segment->end, *targets.info, kInfo));
      CORVANA_TRY_ASSIGN(out.duration_ns, read_info(r, e));
      have_info = true;
    }
    if (!have_tracks && targets.tracks) {
      CORVANA_TRY_ASSIGN(auto e, seek_to(r, segment->data, segment->end, *targets.tracks, kTracks));
      CORVANA_TRY_ASSIGN(out.tracks, read_tracks(r, e));
      have_tracks = true;
    }
  }
  // Info is mandatory in every segment; a file without Tracks simply has none.
  if (!have_info) return std::unexpected(invalid("Segment 缺少 Info"));
  return out;
}

}  // namespace corvana::scan
