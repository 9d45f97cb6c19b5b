#include "scan/mp4_boxes.hpp"

#include <fmt/format.h>

#include <array>
#include <limits>
#include <map>

namespace corvana::scan {

namespace {

constexpr std::uint32_t fourcc(const char (&s)[5]) {
  return (std::uint32_t{static_cast<std::uint8_t>(s[0])} << 24) |
         (std::uint32_t{static_cast<std::uint8_t>(s[1])} << 16) |
         (std::uint32_t{static_cast<std::uint8_t>(s[2])} << 8) | std::uint32_t{static_cast<std::uint8_t>(s[3])};
}

std::string fourcc_text(std::uint32_t t) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) {
    const auto c = static_cast<char>((t >> (24 - 8 * i)) & 0xFF);
    s[static_cast<std::size_t>(i)] = (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return s;
}

struct Box {
  std::uint32_t type;   // four characters, big-endian
  std::uint64_t start;  // offset of the box header
  std::uint64_t data;   // offset of the payload
  std::uint64_t end;    // offset just past the box

  std::uint64_t payload() const { return end - data; }
};

common::Error invalid(std::string what) { return common::Error(std::move(what)); }

// The boxes in [begin, end), one at a time. A remainder shorter than a box header is padding
// (QuickTime ends some lists with a 32-bit zero) and ends the list. At the top level of the file
// a header is read on its own, so that skipping a box never reads its content.
class BoxList {
 public:
  BoxList(ByteReader& r, std::uint64_t begin, std::uint64_t end, bool top_level = false)
      : r_(r), pos_(begin), end_(end), top_level_(top_level) {}
  explicit BoxList(ByteReader& r, const Box& parent, std::uint64_t skip = 0)
      : r_(r), pos_(parent.data + skip), end_(parent.end), top_level_(false) {}

  common::Result<std::optional<Box>> next() {
    if (pos_ >= end_ || end_ - pos_ < 8) return std::optional<Box>();
    std::uint8_t h[16];
    auto fetch = [&](std::size_t from, std::size_t to) {
      const std::span<std::uint8_t> bytes(h + from, to - from);
      return top_level_ ? r_.read_header(pos_ + from, bytes) : r_.read(pos_ + from, bytes);
    };
    CORVANA_TRY(fetch(0, 8));
    auto be = [&](std::size_t at, std::size_t width) {
      std::uint64_t v = 0;
      for (std::size_t i = 0; i < width; ++i) v = (v << 8) | h[at + i];
      return v;
    };
    const auto size32 = be(0, 4);
    const auto type = static_cast<std::uint32_t>(be(4, 4));
    std::uint64_t header = 8;
    std::uint64_t size = size32;
    if (size32 == 1) {
      if (end_ - pos_ < 16) return std::unexpected(invalid("mp4 盒子头不完整：" + fourcc_text(type)));
      CORVANA_TRY(fetch(8, 16));
      size = be(8, 8);
      header = 16;
    } else if (size32 == 0) {
      size = end_ - pos_;  // to the end of what holds it
    }
    if (size < header) {
      return std::unexpected(invalid(fmt::format("mp4 盒子长度无效：{} 位于 {}", fourcc_text(type), pos_)));
    }
    if (size > end_ - pos_) {
      return std::unexpected(invalid(fmt::format("mp4 盒子超出其容器：{} 位于 {}", fourcc_text(type), pos_)));
    }
    Box box{type, pos_, pos_ + header, pos_ + size};
    pos_ = box.end;
    return std::optional<Box>(box);
  }

 private:
  ByteReader& r_;
  std::uint64_t pos_;  // the next box header
  std::uint64_t end_;  // end of the holding box or file
  bool top_level_;     // read headers on their own
};

// The version of a full box (the first byte of its payload).
common::Result<std::uint8_t> full_box_version(ByteReader& r, const Box& box) {
  if (box.payload() < 4) return std::unexpected(invalid("mp4 盒子过短：" + fourcc_text(box.type)));
  return r.u8(box.data);
}

common::Status require_payload(const Box& box, std::uint64_t needed) {
  if (box.payload() < needed) return std::unexpected(invalid("mp4 盒子过短：" + fourcc_text(box.type)));
  return {};
}

struct MovieHeader {
  std::uint32_t timescale = 0;  // units per second
  std::uint64_t duration = 0;   // in timescale units
};

common::Result<MovieHeader> read_mvhd(ByteReader& r, const Box& box) {
  CORVANA_TRY_ASSIGN(auto version, full_box_version(r, box));
  MovieHeader h;
  if (version == 1) {
    CORVANA_TRY(require_payload(box, 32));
    CORVANA_TRY_ASSIGN(h.timescale, r.u32(box.data + 20));
    CORVANA_TRY_ASSIGN(h.duration, r.u64(box.data + 24));
  } else if (version == 0) {
    CORVANA_TRY(require_payload(box, 20));
    CORVANA_TRY_ASSIGN(h.timescale, r.u32(box.data + 12));
    CORVANA_TRY_ASSIGN(h.duration, r.u32(box.data + 16));
  } else {
    return std::unexpected(invalid(fmt::format("mvhd 版本未知：{}", version)));
  }
  return h;
}

common::Result<std::uint64_t> read_mehd(ByteReader& r, const Box& box) {
  CORVANA_TRY_ASSIGN(auto version, full_box_version(r, box));
  if (version == 1) {
    CORVANA_TRY(require_payload(box, 12));
    return r.u64(box.data + 4);
  }
  if (version == 0) {
    CORVANA_TRY(require_payload(box, 8));
    CORVANA_TRY_ASSIGN(std::uint64_t d, r.u32(box.data + 4));
    return d;
  }
  return std::unexpected(invalid(fmt::format("mehd 版本未知：{}", version)));
}

// The fragment duration of a movie-extends box, when it has a header saying so.
common::Result<std::optional<std::uint64_t>> read_mvex(ByteReader& r, const Box& mvex) {
  BoxList children(r, mvex);
  while (true) {
    CORVANA_TRY_ASSIGN(auto child, children.next());
    if (!child) return std::optional<std::uint64_t>();
    if (child->type == fourcc("mehd")) {
      CORVANA_TRY_ASSIGN(auto d, read_mehd(r, *child));
      return std::optional<std::uint64_t>(d);
    }
  }
}

struct TrackHeader {
  std::uint32_t id = 0;      // track id
  std::uint16_t width = 0;   // whole part of the 16.16 width
  std::uint16_t height = 0;  // whole part of the 16.16 height
};

common::Result<TrackHeader> read_tkhd(ByteReader& r, const Box& box) {
  CORVANA_TRY_ASSIGN(auto version, full_box_version(r, box));
  std::uint64_t id_at = 0;
  std::uint64_t size_at = 0;
  if (version == 1) {
    CORVANA_TRY(require_payload(box, 96));
    id_at = 20;
    size_at = 88;
  } else if (version == 0) {
    CORVANA_TRY(require_payload(box, 84));
    id_at = 12;
    size_at = 76;
  } else {
    return std::unexpected(invalid(fmt::format("tkhd 版本未知：{}", version)));
  }
  TrackHeader h;
  CORVANA_TRY_ASSIGN(h.id, r.u32(box.data + id_at));
  CORVANA_TRY_ASSIGN(std::uint32_t w, r.u32(box.data + size_at));
  CORVANA_TRY_ASSIGN(std::uint32_t ht, r.u32(box.data + size_at + 4));
  h.width = static_cast<std::uint16_t>(w >> 16);
  h.height = static_cast<std::uint16_t>(ht >> 16);
  return h;
}

struct MediaHeader {
  std::uint32_t timescale = 0;  // units per second
  std::uint64_t duration = 0;   // in timescale units
  std::string language;         // three letters, or empty
};

// ISO 639-2/T packed as three 5-bit letters; anything that is not three letters a to z (a
// QuickTime Macintosh language code, or 0) reads as no language.
std::string unpack_language(std::uint16_t packed) {
  std::string s;
  for (int shift = 10; shift >= 0; shift -= 5) {
    const int c = (packed >> shift) & 0x1F;
    if (c < 1 || c > 26) return {};
    s.push_back(static_cast<char>(0x60 + c));
  }
  return s;
}

common::Result<MediaHeader> read_mdhd(ByteReader& r, const Box& box) {
  CORVANA_TRY_ASSIGN(auto version, full_box_version(r, box));
  MediaHeader h;
  std::uint64_t lang_at = 0;
  if (version == 1) {
    CORVANA_TRY(require_payload(box, 34));
    CORVANA_TRY_ASSIGN(h.timescale, r.u32(box.data + 20));
    CORVANA_TRY_ASSIGN(h.duration, r.u64(box.data + 24));
    lang_at = 32;
  } else if (version == 0) {
    CORVANA_TRY(require_payload(box, 22));
    CORVANA_TRY_ASSIGN(h.timescale, r.u32(box.data + 12));
    CORVANA_TRY_ASSIGN(h.duration, r.u32(box.data + 16));
    lang_at = 20;
  } else {
    return std::unexpected(invalid(fmt::format("mdhd 版本未知：{}", version)));
  }
  CORVANA_TRY_ASSIGN(std::uint16_t packed, r.u16(box.data + lang_at));
  h.language = unpack_language(packed);
  return h;
}

common::Result<std::string> read_hdlr(ByteReader& r, const Box& box) {
  CORVANA_TRY(require_payload(box, 12));
  CORVANA_TRY_ASSIGN(std::uint32_t type, r.u32(box.data + 8));
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((type >> (24 - 8 * i)) & 0xFF);
  return s;
}

// An MPEG-4 descriptor: tag, then a length of one to four 7-bit groups.
struct Descriptor {
  std::uint8_t tag;     // descriptor tag
  std::uint64_t data;   // offset of its body
  std::uint64_t end;    // offset just past it
};

common::Result<Descriptor> read_descriptor(ByteReader& r, std::uint64_t pos, std::uint64_t end) {
  if (pos >= end) return std::unexpected(invalid("esds 描述符不完整"));
  CORVANA_TRY_ASSIGN(std::uint8_t tag, r.u8(pos));
  std::uint64_t len = 0;
  std::uint64_t at = pos + 1;
  for (int i = 0;; ++i) {
    if (i == 4 || at >= end) return std::unexpected(invalid("esds 描述符长度无效"));
    CORVANA_TRY_ASSIGN(std::uint8_t b, r.u8(at++));
    len = (len << 7) | (b & 0x7F);
    if (!(b & 0x80)) break;
  }
  if (len > end - at) return std::unexpected(invalid("esds 描述符超出其容器"));
  return Descriptor{tag, at, at + len};
}

// The channel configuration inside an MPEG-4 audio configuration (the decoder info): object type
// (5 bits, or 6 more after the escape 31), frequency index (4 bits, or 24 more after the escape
// 15), then the 4 bits wanted.
common::Result<std::uint8_t> channel_config_of(ByteReader& r, const Descriptor& info) {
  std::uint8_t bytes[8] = {};
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(info.end - info.data, sizeof bytes));
  CORVANA_TRY(r.read(info.data, std::span(bytes, n)));
  std::size_t bit = 0;
  const std::size_t bits = n * 8;
  auto take = [&](std::size_t count) -> std::optional<std::uint32_t> {
    if (bits - bit < count) return std::nullopt;
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < count; ++i, ++bit) v = (v << 1) | ((bytes[bit / 8] >> (7 - bit % 8)) & 1u);
    return v;
  };
  auto object_type = take(5);
  if (object_type && *object_type == 31) object_type = take(6);
  auto frequency = object_type ? take(4) : std::nullopt;
  if (frequency && *frequency == 15) frequency = take(24);
  auto channels = frequency ? take(4) : std::nullopt;
  if (!channels) return std::unexpected(invalid("音频解码配置过短"));
  return static_cast<std::uint8_t>(*channels);
}

// The channel configuration carried by an esds box, when its decoder configuration is MPEG-4
// audio and carries its audio configuration.
common::Result<std::optional<std::uint8_t>> read_esds(ByteReader& r, const Box& esds) {
  CORVANA_TRY(require_payload(esds, 4));
  using Answer = std::optional<std::uint8_t>;
  std::uint64_t pos = esds.data + 4;
  while (pos < esds.end) {
    CORVANA_TRY_ASSIGN(auto es, read_descriptor(r, pos, esds.end));
    pos = es.end;
    if (es.tag != 0x03) continue;
    // ES_Descriptor: ES_ID, flags, then the optional fields the flags announce.
    if (es.end - es.data < 3) return std::unexpected(invalid("ES 描述符过短"));
    CORVANA_TRY_ASSIGN(std::uint8_t flags, r.u8(es.data + 2));
    std::uint64_t at = es.data + 3;
    std::uint64_t skip = 0;
    if (flags & 0x80) skip += 2;
    if (flags & 0x40) {
      if (at + skip >= es.end) return std::unexpected(invalid("ES 描述符过短"));
      CORVANA_TRY_ASSIGN(std::uint8_t url_len, r.u8(at + skip));
      skip += 1 + url_len;
    }
    if (flags & 0x20) skip += 2;
    if (skip > es.end - at) return std::unexpected(invalid("ES 描述符过短"));
    at += skip;
    while (at < es.end) {
      CORVANA_TRY_ASSIGN(auto dc, read_descriptor(r, at, es.end));
      at = dc.end;
      if (dc.tag != 0x04) continue;
      // DecoderConfigDescriptor: 13 fixed bytes, then its sub-descriptors.
      if (dc.end - dc.data < 13) return std::unexpected(invalid("解码配置描述符过短"));
      CORVANA_TRY_ASSIGN(std::uint8_t object_type, r.u8(dc.data));
      if (object_type != 0x40) return Answer();  // not MPEG-4 audio: no audio configuration
      std::uint64_t sub = dc.data + 13;
      while (sub < dc.end) {
        CORVANA_TRY_ASSIGN(auto info, read_descriptor(r, sub, dc.end));
        sub = info.end;
        if (info.tag != 0x05) continue;
        CORVANA_TRY_ASSIGN(auto cfg, channel_config_of(r, info));
        return Answer(cfg);
      }
      return Answer();
    }
    return Answer();
  }
  return Answer();
}

// An mp4a entry: the fixed fields (longer in QuickTime sound descriptions v1 and v2), then boxes,
// where esds sits directly or inside a QuickTime wave box.
common::Result<std::optional<std::uint8_t>> read_mp4a(ByteReader& r, const Box& entry) {
  using Answer = std::optional<std::uint8_t>;
  CORVANA_TRY(require_payload(entry, 28));
  CORVANA_TRY_ASSIGN(std::uint16_t version, r.u16(entry.data + 8));
  std::uint64_t fixed = 28;
  if (version == 1) {
    fixed = 44;
  } else if (version == 2) {
    fixed = 64;
  } else if (version != 0) {
    return std::unexpected(invalid(fmt::format("mp4a 版本未知：{}", version)));
  }
  CORVANA_TRY(require_payload(entry, fixed));
  BoxList children(r, entry, fixed);
  while (true) {
    CORVANA_TRY_ASSIGN(auto child, children.next());
    if (!child) return Answer();
    if (child->type == fourcc("esds")) return read_esds(r, *child);
    if (child->type == fourcc("wave")) {
      BoxList inner(r, *child);
      while (true) {
        CORVANA_TRY_ASSIGN(auto box, inner.next());
        if (!box) break;
        if (box->type == fourcc("esds")) return read_esds(r, *box);
      }
    }
  }
}

// The sample entry types of each known kind.
struct EntryType {
  std::uint32_t type;     // four characters, big-endian
  Mp4SampleKind kind;     // the kind it belongs to
  bool dolby_vision;      // the type itself names Dolby Vision
};

constexpr EntryType kEntryTypes[] = {
    {fourcc("avc1"), Mp4SampleKind::Avc, false},       {fourcc("avc3"), Mp4SampleKind::Avc, false},
    {fourcc("hev1"), Mp4SampleKind::Hevc, false},      {fourcc("hvc1"), Mp4SampleKind::Hevc, false},
    {fourcc("dvh1"), Mp4SampleKind::Hevc, true},       {fourcc("dvhe"), Mp4SampleKind::Hevc, true},
    {fourcc("vp09"), Mp4SampleKind::Vp9, false},       {fourcc("av01"), Mp4SampleKind::Av1, false},
    {fourcc("mp4a"), Mp4SampleKind::Mp4Audio, false},  {fourcc("tx3g"), Mp4SampleKind::TimedText, false},
};

const EntryType* entry_type(std::uint32_t type) {
  for (const auto& e : kEntryTypes) {
    if (e.type == type) return &e;
  }
  return nullptr;
}

bool is_video(Mp4SampleKind kind) {
  return kind == Mp4SampleKind::Avc || kind == Mp4SampleKind::Hevc || kind == Mp4SampleKind::Vp9 ||
         kind == Mp4SampleKind::Av1;
}

// A visual sample entry has 78 fixed bytes (width and height at 24 and 26), then its own boxes.
constexpr std::uint64_t kVisualEntryFixed = 78;

// The HDR signals among a visual sample entry's boxes. Only the colour box's first fields are
// read; the other boxes count by their presence. The first nclx colour box gives the transfer.
// An entry too short for its fixed fields or a damaged box among its own is an error here; the
// caller takes that as no signal from the entry.
common::Status read_visual_boxes(ByteReader& r, const Box& entry, HdrSignals& hdr) {
  CORVANA_TRY(require_payload(entry, kVisualEntryFixed));
  BoxList children(r, entry, kVisualEntryFixed);
  while (true) {
    CORVANA_TRY_ASSIGN(auto box, children.next());
    if (!box) return {};
    if (box->type == fourcc("colr")) {
      // colour_type, then for nclx: colour_primaries, transfer_characteristics (16 bits each).
      CORVANA_TRY(require_payload(*box, 4));
      CORVANA_TRY_ASSIGN(std::uint32_t colour_type, r.u32(box->data));
      if (colour_type == fourcc("nclx") && !hdr.transfer) {
        CORVANA_TRY(require_payload(*box, 8));
        CORVANA_TRY_ASSIGN(std::uint16_t transfer, r.u16(box->data + 6));
        hdr.transfer = transfer;
      }
    } else if (box->type == fourcc("mdcv")) {
      hdr.mastering_metadata = true;
    } else if (box->type == fourcc("dvcC") || box->type == fourcc("dvvC")) {
      hdr.dolby_vision = true;
    }
  }
}

// What the sample descriptions say about a track.
struct SampleInfo {
  Mp4SampleKind kind = Mp4SampleKind::Unknown;  // the deciding kind
  std::optional<std::uint16_t> avc_width;       // from the first AVC entry
  std::optional<std::uint16_t> avc_height;      // from the first AVC entry
  std::optional<std::uint8_t> channel_config;   // from the first mp4a entry
  bool has_mp4a = false;                        // an mp4a entry is present
  HdrSignals hdr;                               // from every video entry together
};

common::Result<SampleInfo> read_stsd(ByteReader& r, const Box& stsd) {
  CORVANA_TRY(require_payload(stsd, 8));
  CORVANA_TRY_ASSIGN(std::uint32_t count, r.u32(stsd.data + 4));
  // Every entry is a box of at least 8 bytes.
  if (count > (stsd.payload() - 8) / 8) return std::unexpected(invalid("stsd 条目数超出其容器"));
  // Which kinds are present, indexed by Mp4SampleKind (Unknown last, never set).
  std::array<bool, static_cast<std::size_t>(Mp4SampleKind::Unknown)> present{};
  SampleInfo info;
  BoxList entries(r, stsd, 8);
  for (std::uint32_t i = 0; i < count; ++i) {
    CORVANA_TRY_ASSIGN(auto entry, entries.next());
    if (!entry) return std::unexpected(invalid("stsd 条目数与内容不符"));
    const EntryType* type = entry_type(entry->type);
    if (!type) continue;
    bool& seen = present[static_cast<std::size_t>(type->kind)];
    if (is_video(type->kind)) {
      if (type->kind == Mp4SampleKind::Avc && !seen) {
        CORVANA_TRY(require_payload(*entry, kVisualEntryFixed));
        CORVANA_TRY_ASSIGN(info.avc_width, r.u16(entry->data + 24));
        CORVANA_TRY_ASSIGN(info.avc_height, r.u16(entry->data + 26));
      }
      if (type->dolby_vision) info.hdr.dolby_vision = true;
      // The HDR signals are extra: a short entry or a damaged box among its own costs only this
      // entry's signals, never the track's kind and size or the file's other facts.
      HdrSignals with_entry = info.hdr;
      if (read_visual_boxes(r, *entry, with_entry)) info.hdr = with_entry;
    } else if (type->kind == Mp4SampleKind::Mp4Audio && !seen) {
      CORVANA_TRY_ASSIGN(info.channel_config, read_mp4a(r, *entry));
    }
    seen = true;
  }
  for (std::size_t k = 0; k < present.size(); ++k) {
    if (present[k]) {
      info.kind = static_cast<Mp4SampleKind>(k);
      break;
    }
  }
  info.has_mp4a = present[static_cast<std::size_t>(Mp4SampleKind::Mp4Audio)];
  return info;
}

// The total size in bytes of a track's samples.
common::Result<std::uint64_t> read_stsz_total(ByteReader& r, const Box& stsz) {
  CORVANA_TRY(require_payload(stsz, 12));
  CORVANA_TRY_ASSIGN(std::uint32_t sample_size, r.u32(stsz.data + 4));
  CORVANA_TRY_ASSIGN(std::uint32_t count, r.u32(stsz.data + 8));
  if (sample_size != 0) {
    auto total = checked_mul(sample_size, count);
    if (!total) return std::unexpected(invalid("样本总大小溢出"));
    return *total;
  }
  if (count > (stsz.payload() - 12) / 4) return std::unexpected(invalid("stsz 条目数超出其容器"));
  std::uint64_t total = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    CORVANA_TRY_ASSIGN(std::uint32_t size, r.u32(stsz.data + 12 + 4 * i));
    total += size;  // at most 2^32 entries of under 2^32 each: cannot overflow 64 bits
  }
  return total;
}

// The boxes of a track that matter, found in one pass over its fixed nesting.
struct TrackBoxes {
  std::optional<Box> tkhd;  // track header
  std::optional<Box> mdhd;  // media header
  std::optional<Box> hdlr;  // handler
  std::optional<Box> stsd;  // sample descriptions
  std::optional<Box> stsz;  // sample sizes
};

common::Status find_track_boxes(ByteReader& r, const Box& trak, TrackBoxes& found) {
  BoxList trak_children(r, trak);
  while (true) {
    CORVANA_TRY_ASSIGN(auto box, trak_children.next());
    if (!box) return {};
    if (box->type == fourcc("tkhd")) {
      if (!found.tkhd) found.tkhd = box;
    } else if (box->type == fourcc("mdia")) {
      BoxList mdia(r, *box);
      while (true) {
        CORVANA_TRY_ASSIGN(auto m, mdia.next());
        if (!m) break;
        if (m->type == fourcc("mdhd")) {
          if (!found.mdhd) found.mdhd = m;
        } else if (m->type == fourcc("hdlr")) {
          if (!found.hdlr) found.hdlr = m;
        } else if (m->type == fourcc("minf")) {
          BoxList minf(r, *m);
          while (true) {
            CORVANA_TRY_ASSIGN(auto n, minf.next());
            if (!n) break;
            if (n->type != fourcc("stbl")) continue;
            BoxList stbl(r, *n);
            while (true) {
              CORVANA_TRY_ASSIGN(auto s, stbl.next());
              if (!s) break;
              if (s->type == fourcc("stsd") && !found.stsd) found.stsd = s;
              if (s->type == fourcc("stsz") && !found.stsz) found.stsz = s;
            }
          }
        }
      }
    }
  }
}

common::Result<Mp4Track> read_trak(ByteReader& r, const Box& trak) {
  TrackBoxes boxes;
  CORVANA_TRY(find_track_boxes(r, trak, boxes));
  if (!boxes.tkhd) return std::unexpected(invalid("轨道缺少 tkhd"));
  if (!boxes.mdhd) return std::unexpected(invalid("轨道缺少 mdhd"));
  if (!boxes.hdlr) return std::unexpected(invalid("轨道缺少 hdlr"));
  CORVANA_TRY_ASSIGN(auto header, read_tkhd(r, *boxes.tkhd));
  CORVANA_TRY_ASSIGN(auto media, read_mdhd(r, *boxes.mdhd));
  if (media.timescale == 0) return std::unexpected(invalid("mdhd 时间刻度为 0"));

  Mp4Track track;
  track.id = header.id;
  CORVANA_TRY_ASSIGN(track.handler, read_hdlr(r, *boxes.hdlr));
  track.language = std::move(media.language);
  track.width = header.width;
  track.height = header.height;
  bool has_mp4a = false;
  if (boxes.stsd) {
    CORVANA_TRY_ASSIGN(auto info, read_stsd(r, *boxes.stsd));
    track.kind = info.kind;
    if (info.avc_width) {
      track.width = *info.avc_width;
      track.height = *info.avc_height;
    }
    track.channel_config = info.channel_config;
    track.hdr = info.hdr;
    has_mp4a = info.has_mp4a;
  }
  // The bit rate is wanted for video; audio tracks (mp4a) never use it.
  if (!has_mp4a && boxes.stsz) {
    const std::uint64_t seconds = media.duration / media.timescale;
    if (seconds > 0) {
      CORVANA_TRY_ASSIGN(auto bytes, read_stsz_total(r, *boxes.stsz));
      const auto bits = checked_mul(bytes, 8);
      if (!bits) return std::unexpected(invalid("码率溢出"));
      const std::uint64_t rate = *bits / seconds;
      if (rate > std::numeric_limits<std::uint32_t>::max()) return std::unexpected(invalid("码率溢出"));
      track.bitrate = static_cast<std::uint32_t>(rate);
    }
  }
  return track;
}

common::Result<Mp4Movie> read_moov(ByteReader& r, const Box& moov) {
  std::optional<MovieHeader> mvhd;
  bool has_mvex = false;
  std::optional<std::uint64_t> fragment_duration;
  std::map<std::uint32_t, Mp4Track> tracks;  // keyed by id: visited in ascending id order
  BoxList children(r, moov);
  while (true) {
    CORVANA_TRY_ASSIGN(auto box, children.next());
    if (!box) break;
    if (box->type == fourcc("mvhd")) {
      if (!mvhd) {
        CORVANA_TRY_ASSIGN(mvhd, read_mvhd(r, *box));
      }
    } else if (box->type == fourcc("mvex")) {
      if (!has_mvex) {
        CORVANA_TRY_ASSIGN(fragment_duration, read_mvex(r, *box));
      }
      has_mvex = true;
    } else if (box->type == fourcc("trak")) {
      if (tracks.size() == kMaxTracks) return std::unexpected(invalid(fmt::format("轨道超过 {} 条", kMaxTracks)));
      CORVANA_TRY_ASSIGN(auto track, read_trak(r, *box));
      const auto id = track.id;
      if (!tracks.emplace(id, std::move(track)).second) {
        return std::unexpected(invalid(fmt::format("轨道编号重复：{}", id)));
      }
    }
  }
  if (!mvhd) return std::unexpected(invalid("moov 缺少 mvhd"));
  if (mvhd->timescale == 0) return std::unexpected(invalid("mvhd 时间刻度为 0"));
  std::uint64_t duration = mvhd->duration;
  // A fragmented file keeps its length in the fragments; the movie header says 0.
  if (duration == 0 && has_mvex) {
    if (!fragment_duration || *fragment_duration == 0) {
      return std::unexpected(invalid("分片文件没有时长"));
    }
    duration = *fragment_duration;
  }
  const auto scaled = checked_mul(duration, 1000);
  if (!scaled) return std::unexpected(invalid("时长溢出"));
  const std::uint64_t ms = *scaled / mvhd->timescale;
  if (ms > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::unexpected(invalid("时长溢出"));
  }

  Mp4Movie movie;
  movie.duration_ms = ms;
  movie.tracks.reserve(tracks.size());
  for (auto& [id, track] : tracks) movie.tracks.push_back(std::move(track));
  return movie;
}

}  // namespace

std::string_view mp4_sample_kind_text(Mp4SampleKind kind) {
  switch (kind) {
    case Mp4SampleKind::Avc: return "h264";
    case Mp4SampleKind::Hevc: return "h265";
    case Mp4SampleKind::Vp9: return "vp9";
    case Mp4SampleKind::Av1: return "av1";
    case Mp4SampleKind::Mp4Audio: return "aac";
    case Mp4SampleKind::TimedText: return "ttxt";
    case Mp4SampleKind::Unknown: break;
  }
  return {};
}

common::Result<Mp4Movie> read_mp4_movie(const ByteSource& source) {
  ByteReader r(source);
  BoxList top(r, 0, r.size(), true);
  while (true) {
    CORVANA_TRY_ASSIGN(auto box, top.next());
    if (!box) return std::unexpected(invalid("没有 moov 盒子"));
    // The header is all we need: whatever follows the first moov (media data, often) is never read.
    if (box->type == fourcc("moov")) {
      r.set_fill_limit(box->end);
      return read_moov(r, *box);
    }
  }
}

}  // namespace corvana::scan
