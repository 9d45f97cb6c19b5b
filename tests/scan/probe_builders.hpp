// Hand-built MP4 boxes and Matroska elements for the probe tests: the cases no fixture script can
// make (forged counts, odd versions, rare layouts) written byte by byte.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::testing {

inline std::string be(std::uint64_t v, int bytes) {
  std::string s;
  for (int i = bytes - 1; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}
inline std::string be16(std::uint64_t v) { return be(v, 2); }
inline std::string be32(std::uint64_t v) { return be(v, 4); }
inline std::string be64(std::uint64_t v) { return be(v, 8); }
inline std::string zeros(std::size_t n) { return std::string(n, '\0'); }

// ---- MP4 -------------------------------------------------------------------------------------

inline std::string box(std::string_view type, const std::string& payload) {
  return be32(8 + payload.size()) + std::string(type) + payload;
}
// A box with a 64-bit size field.
inline std::string large_box(std::string_view type, const std::string& payload) {
  return be32(1) + std::string(type) + be64(16 + payload.size()) + payload;
}
inline std::string full_box(std::string_view type, int version, const std::string& payload) {
  return box(type, be32(static_cast<std::uint32_t>(version) << 24) + payload);
}

inline std::string ftyp() { return box("ftyp", "isom" + be32(512) + "isomiso2avc1mp41"); }

inline std::string mvhd(std::uint32_t timescale, std::uint64_t duration, int version = 0) {
  std::string p = version == 1 ? zeros(16) + be32(timescale) + be64(duration)
                               : zeros(8) + be32(timescale) + be32(duration);
  p += be32(0x00010000) + be16(0x0100) + zeros(10) + zeros(36) + zeros(24) + be32(2);
  return full_box("mvhd", version, p);
}

inline std::string tkhd(std::uint32_t id, std::uint16_t width, std::uint16_t height, int version = 0) {
  std::string p = version == 1 ? zeros(16) + be32(id) + zeros(4) + be64(0) : zeros(8) + be32(id) + zeros(4) + be32(0);
  p += zeros(8) + zeros(8) + zeros(36) + be32(std::uint32_t{width} << 16) + be32(std::uint32_t{height} << 16);
  return full_box("tkhd", version, p);
}

inline std::uint16_t pack_language(std::string_view lang) {
  if (lang.size() != 3) return 0;
  return static_cast<std::uint16_t>(((lang[0] - 0x60) << 10) | ((lang[1] - 0x60) << 5) | (lang[2] - 0x60));
}

inline std::string mdhd(std::uint32_t timescale, std::uint64_t duration, std::uint16_t packed_language,
                        int version = 0) {
  std::string p = version == 1 ? zeros(16) + be32(timescale) + be64(duration)
                               : zeros(8) + be32(timescale) + be32(duration);
  return full_box("mdhd", version, p + be16(packed_language) + be16(0));
}

inline std::string hdlr(std::string_view handler) {
  return full_box("hdlr", 0, zeros(4) + std::string(handler) + zeros(12) + "handler" + std::string(1, '\0'));
}

// A visual sample entry of the given four-character type.
inline std::string visual_entry(std::string_view type, std::uint16_t width, std::uint16_t height,
                                const std::string& children = {}) {
  std::string p = zeros(6) + be16(1) + zeros(16) + be16(width) + be16(height) + be32(0x00480000) +
                  be32(0x00480000) + zeros(4) + be16(1) + zeros(32) + be16(0x18) + be16(0xFFFF);
  return box(type, p + children);
}

// A colour box of type nclx: BT.2020 primaries and matrix with the given transfer characteristics
// (ITU-T H.273 numbers: 16 PQ, 18 HLG), limited range.
inline std::string colr_nclx(std::uint16_t transfer) {
  return box("colr", "nclx" + be16(9) + be16(transfer) + be16(9) + std::string(1, '\0'));
}
// QuickTime's older colour box: the same three numbers, no range flag.
inline std::string colr_nclc(std::uint16_t transfer) {
  return box("colr", "nclc" + be16(9) + be16(transfer) + be16(9));
}
// A mastering-display box (display primaries, white point, luminance), content unread.
inline std::string mdcv() { return box("mdcv", zeros(24)); }
// A Dolby Vision configuration box ("dvcC" or "dvvC"), content unread.
inline std::string dolby_vision_config(std::string_view type) { return box(type, zeros(24)); }

inline std::string descriptor(std::uint8_t tag, const std::string& body) {
  // Written in the four-byte length form, as muxers do.
  const auto n = body.size();
  std::string s(1, static_cast<char>(tag));
  s.push_back(static_cast<char>(0x80 | ((n >> 21) & 0x7F)));
  s.push_back(static_cast<char>(0x80 | ((n >> 14) & 0x7F)));
  s.push_back(static_cast<char>(0x80 | ((n >> 7) & 0x7F)));
  s.push_back(static_cast<char>(n & 0x7F));
  return s + body;
}

// An esds box: MPEG-4 audio (0x40) with an audio configuration for AAC LC at 48 kHz and the given
// channel configuration; without a configuration, no audio configuration at all.
inline std::string esds(std::optional<std::uint8_t> channel_config, std::uint8_t object_type = 0x40) {
  std::string dc = std::string(1, static_cast<char>(object_type)) + std::string(1, 0x15) + zeros(3) + be32(128000) +
                   be32(128000);
  if (channel_config) {
    // object type 2 (5 bits), frequency index 3 (4 bits), channel configuration (4 bits), 3 zero bits
    const std::uint16_t asc = static_cast<std::uint16_t>((2 << 11) | (3 << 7) | ((*channel_config & 0xF) << 3));
    dc += descriptor(0x05, be16(asc));
  }
  const std::string es = be16(1) + std::string(1, '\0') + descriptor(0x04, dc) + descriptor(0x06, std::string(1, 2));
  return full_box("esds", 0, descriptor(0x03, es));
}

// An mp4a sample entry; QuickTime sound description versions 1 and 2 carry 16 and 36 more bytes,
// and QuickTime puts esds inside a wave box.
inline std::string mp4a_entry(std::optional<std::uint8_t> channel_config, int version = 0, bool in_wave = false,
                              bool with_esds = true) {
  std::string p = zeros(6) + be16(1) + be16(static_cast<std::uint32_t>(version)) + zeros(6) + be16(2) + be16(16) +
                  zeros(4) + be32(48000u << 16);
  if (version == 1) p += zeros(16);
  if (version == 2) p += zeros(36);
  if (with_esds) {
    const std::string e = esds(channel_config);
    p += in_wave ? box("wave", box("frma", "mp4a") + e) : e;
  }
  return box("mp4a", p);
}

inline std::string plain_entry(std::string_view type) { return box(type, zeros(6) + be16(1) + zeros(20)); }

inline std::string stsd(const std::vector<std::string>& entries, std::optional<std::uint32_t> count = {}) {
  std::string p = be32(count ? *count : static_cast<std::uint32_t>(entries.size()));
  for (const auto& e : entries) p += e;
  return full_box("stsd", 0, p);
}

inline std::string stsz_table(const std::vector<std::uint32_t>& sizes, std::optional<std::uint32_t> count = {}) {
  std::string p = be32(0) + be32(count ? *count : static_cast<std::uint32_t>(sizes.size()));
  for (auto s : sizes) p += be32(s);
  return full_box("stsz", 0, p);
}

inline std::string stsz_constant(std::uint32_t size, std::uint32_t count) {
  return full_box("stsz", 0, be32(size) + be32(count));
}

struct Mp4TrackLayout {
  std::uint32_t id = 1;                   // track id
  std::string handler = "vide";           // handler type
  std::vector<std::string> entries;       // sample entry boxes
  std::uint16_t width = 0;                // track header width
  std::uint16_t height = 0;               // track header height
  std::uint32_t timescale = 1000;         // media time scale
  std::uint64_t duration = 2000;          // media duration
  std::string language = "und";           // media header language ("" packs as 0)
  std::string stsz;                       // a sample-size box, or none
};

inline std::string trak(const Mp4TrackLayout& t) {
  const std::string stbl = box("stbl", stsd(t.entries) + t.stsz);
  const std::string minf = box("minf", stbl);
  const std::string mdia = box("mdia", mdhd(t.timescale, t.duration, pack_language(t.language)) + hdlr(t.handler) + minf);
  return box("trak", tkhd(t.id, t.width, t.height) + mdia);
}

inline std::string moov(std::uint32_t timescale, std::uint64_t duration, const std::vector<Mp4TrackLayout>& tracks,
                        const std::string& extra = {}) {
  std::string p = mvhd(timescale, duration);
  for (const auto& t : tracks) p += trak(t);
  return box("moov", p + extra);
}

inline std::string mp4_file(const std::string& moov_box, bool moov_last = false) {
  const std::string mdat = box("mdat", std::string(64, '\x55'));
  return moov_last ? ftyp() + mdat + moov_box : ftyp() + moov_box + mdat;
}

// ---- Matroska --------------------------------------------------------------------------------

// An element id as stored: its bytes, marker included.
inline std::string ebml_id(std::uint32_t id) {
  const int bytes = id > 0xFFFFFF ? 4 : id > 0xFFFF ? 3 : id > 0xFF ? 2 : 1;
  return be(id, bytes);
}
// A size field in the eight-byte form.
inline std::string ebml_size(std::uint64_t n) { return std::string(1, '\x01') + be(n, 7); }
inline const std::string kUnknownSize = "\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF";

inline std::string el(std::uint32_t id, const std::string& payload) {
  return ebml_id(id) + ebml_size(payload.size()) + payload;
}
inline std::string el_unknown(std::uint32_t id, const std::string& payload) {
  return ebml_id(id) + kUnknownSize + payload;
}
inline std::string el_uint(std::uint32_t id, std::uint64_t v) {
  int n = 1;
  while (n < 8 && (v >> (8 * n)) != 0) ++n;
  return el(id, be(v, n));
}
inline std::string el_float(std::uint32_t id, double v) { return el(id, be64(std::bit_cast<std::uint64_t>(v))); }
inline std::string el_str(std::uint32_t id, std::string_view s) { return el(id, std::string(s)); }

inline std::string ebml_header(std::string_view doc_type = "matroska") {
  return el(0x1A45DFA3, el_uint(0x4286, 1) + el_uint(0x42F7, 1) + el_uint(0x42F2, 4) + el_uint(0x42F3, 8) +
                            el_str(0x4282, doc_type) + el_uint(0x4287, 4) + el_uint(0x4285, 2));
}

inline std::string mkv_info(std::optional<double> duration, std::uint64_t scale = 1'000'000) {
  std::string p = el_uint(0x2AD7B1, scale) + el_str(0x4D80, "builder");
  if (duration) p += el_float(0x4489, *duration);
  return el(0x1549A966, p);
}

struct MkvTrackLayout {
  std::uint64_t type = 1;                      // 1 video, 2 audio, 17 subtitle
  std::string codec = "V_MPEG4/ISO/AVC";       // CodecID
  std::optional<std::string> language;         // Language
  std::optional<std::string> bcp47;            // LanguageBCP47
  std::optional<std::uint64_t> width;          // PixelWidth inside Video, when set
  std::optional<std::uint64_t> height;         // PixelHeight inside Video, when set
  bool video_settings = false;                 // write a Video element even without sizes
  std::optional<std::uint64_t> channels;       // Channels inside Audio, when set
  bool audio_settings = false;                 // write an Audio element even without Channels
  std::string colour;                          // the content of a Colour inside Video, when set
  std::string entry_extra;                     // more elements of the TrackEntry (mappings)
};

// Colour content: TransferCharacteristics (ITU-T H.273 numbers: 16 PQ, 18 HLG).
inline std::string mkv_transfer(std::uint64_t transfer) { return el_uint(0x55BA, transfer); }
// Colour content: MasteringMetadata with its maximum luminance.
inline std::string mkv_mastering() { return el(0x55D0, el_float(0x55D9, 1000.0)); }
// A BlockAdditionMapping of the given BlockAddIDType ("dvcC" is 0x64766343, ITU-T T.35 is 4),
// with a name and extra data as muxers write them.
inline std::string mkv_block_addition_mapping(std::uint64_t type) {
  return el(0x41E4, el_uint(0x41F0, 1) + el_str(0x41A4, "mapping") + el_uint(0x41E7, type) + el(0x41ED, zeros(24)));
}

inline std::string mkv_track(const MkvTrackLayout& t, std::uint64_t number) {
  std::string p = el_uint(0xD7, number) + el_uint(0x73C5, number) + el_uint(0x83, t.type) + el_str(0x86, t.codec);
  if (t.language) p += el_str(0x22B59C, *t.language);
  if (t.bcp47) p += el_str(0x22B59D, *t.bcp47);
  if (t.width || t.height || t.video_settings || !t.colour.empty()) {
    std::string v;
    if (t.width) v += el_uint(0xB0, *t.width);
    if (t.height) v += el_uint(0xBA, *t.height);
    if (!t.colour.empty()) v += el(0x55B0, el_uint(0x55B1, 9) + t.colour);
    p += el(0xE0, v);
  }
  if (t.channels || t.audio_settings) p += el(0xE1, t.channels ? el_uint(0x9F, *t.channels) : std::string());
  return el(0xAE, p + t.entry_extra);
}

inline std::string mkv_tracks(const std::vector<MkvTrackLayout>& tracks) {
  std::string p;
  for (std::size_t i = 0; i < tracks.size(); ++i) p += mkv_track(tracks[i], i + 1);
  return el(0x1654AE6B, p);
}

inline std::string mkv_cluster() { return el(0x1F43B675, el_uint(0xE7, 0) + el(0xA3, std::string(32, '\x11'))); }

// A SeekHead entry: the element id's bytes and its position from the start of the segment's content.
inline std::string mkv_seek(std::uint32_t id, std::uint64_t position) {
  return el(0x4DBB, el(0x53AB, ebml_id(id)) + el(0x53AC, be64(position)));
}

inline std::string mkv_file(const std::string& segment_content, std::string_view doc_type = "matroska") {
  return ebml_header(doc_type) + el(0x18538067, segment_content);
}

}  // namespace corvana::testing
