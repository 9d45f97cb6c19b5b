// The container readers against damaged files. The seeds are the MP4 and Matroska fixtures (their
// media data cut to a token, which the readers never read) and a few hand-built layouts; each seed
// gives every truncation, every single-bit flip of the bytes the readers interpret, every length
// and count field set to hostile values, and a fixed-seed run of random byte replacements: about
// 100,000 inputs per reader. Each input goes to both readers from an exactly sized buffer, so the
// sanitizers catch any read past its end; no input may crash, hang, ask the source for bytes past
// its end, or make a reader allocate more than a small fixed bound (which an allocation sized by a
// count from the file would exceed).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "scan/matroska_probe.hpp"
#include "scan/media_file.hpp"
#include "scan/mp4_probe.hpp"
#include "scan/probe_builders.hpp"

// ---- the allocation watch: the largest single request while a reader runs --------------------

namespace {
bool g_watching = false;          // set only around a reader call (the test is single-threaded)
std::size_t g_largest_alloc = 0;  // largest request seen while watching
}  // namespace

// Out of line, so that the optimiser never pairs an inlined free() with a new-expression.
[[gnu::noinline]] void* operator new(std::size_t n) {
  if (g_watching && n > g_largest_alloc) g_largest_alloc = n;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t n) { return operator new(n); }
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace corvana::scan {
namespace {

namespace fs = std::filesystem;
using namespace corvana::testing;

// The readers allocate only small records (their read buffer is held inline); no structure in a
// file may make one ask for more than this.
constexpr std::size_t kAllocationBound = 256 * 1024;

enum class Family { Mp4, Matroska };

// A length or count field found in a seed.
struct Field {
  std::size_t offset;   // where its bytes start
  std::size_t width;    // how many bytes it has
  std::uint64_t value;  // what it holds (for EBML: without the length marker)
  bool ebml;            // an EBML size (variable-length) rather than a plain big-endian number
};

using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;  // [begin, end) byte ranges

struct Seed {
  std::string name;     // fixture file or hand-built case
  Family family;        // which reader it is meant for
  std::string bytes;    // the file, its media data cut short
  Ranges structure;     // the bytes the reader interprets: headers and the fields it reads
  std::vector<Field> fields;  // length and count fields
};

// Refuses any read the buffered reader should never ask for.
class CheckedSource final : public ByteSource {
 public:
  explicit CheckedSource(const std::string& bytes) : inner_(bytes), size_(bytes.size()) {}
  std::uint64_t size() const override { return size_; }
  common::Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    if (offset > size_ || out.size() > size_ - offset) {
      ADD_FAILURE() << "read of " << out.size() << " bytes at " << offset << " past the end (" << size_ << ")";
    }
    return inner_.read_at(offset, out);
  }

 private:
  MemorySource inner_;
  std::uint64_t size_;
};

std::uint64_t be_at(const std::string& b, std::size_t pos, std::size_t width) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v = (v << 8) | static_cast<std::uint8_t>(b[pos + i]);
  return v;
}

void add_range(Ranges& ranges, std::size_t begin, std::size_t end, std::size_t limit) {
  end = std::min(end, limit);
  if (begin < end) ranges.emplace_back(begin, end);
}

// ---- where the structure lies in a seed (test-side walkers, as lenient as they can be) --------

void walk_mp4(const std::string& b, std::size_t begin, std::size_t end, Seed& seed) {
  std::size_t pos = begin;
  while (pos + 8 <= end) {
    std::uint64_t size = be_at(b, pos, 4);
    const std::string type = b.substr(pos + 4, 4);
    std::size_t header = 8;
    if (size == 1) {
      if (pos + 16 > end) return;
      size = be_at(b, pos + 8, 8);
      header = 16;
      seed.fields.push_back({pos + 8, 8, size, false});
    } else {
      seed.fields.push_back({pos, 4, size, false});
    }
    if (size == 0) size = end - pos;
    if (size < header || size > end - pos) return;
    const std::size_t data = pos + header;
    const std::size_t box_end = pos + static_cast<std::size_t>(size);
    add_range(seed.structure, pos, data, box_end);
    auto descend = [&](std::size_t skip) {
      add_range(seed.structure, data, data + skip, box_end);
      if (data + skip <= box_end) walk_mp4(b, data + skip, box_end, seed);
    };
    if (type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "stbl" || type == "mvex" ||
        type == "wave") {
      descend(0);
    } else if (type == "mvhd" || type == "mehd" || type == "tkhd" || type == "mdhd" || type == "hdlr" ||
               type == "esds" || type == "colr") {
      add_range(seed.structure, data, box_end, box_end);
    } else if (type == "stsd" && data + 8 <= box_end) {
      seed.fields.push_back({data + 4, 4, be_at(b, data + 4, 4), false});
      descend(8);
    } else if (type == "stsz" && data + 12 <= box_end) {
      seed.fields.push_back({data + 8, 4, be_at(b, data + 8, 4), false});
      add_range(seed.structure, data, data + 12 + 16, box_end);
    } else if (type == "avc1" || type == "avc3" || type == "hev1" || type == "hvc1" || type == "dvh1" ||
               type == "dvhe" || type == "vp09" || type == "av01") {
      descend(78);
    } else if (type == "mp4a" && data + 10 <= box_end) {
      const auto version = be_at(b, data + 8, 2);
      descend(version == 1 ? 44 : version == 2 ? 64 : 28);
    }
    pos = box_end;
  }
}

bool ebml_master(std::uint64_t id) {
  switch (id) {
    case 0x1A45DFA3: case 0x18538067: case 0x114D9B74: case 0x4DBB: case 0x1549A966: case 0x1654AE6B:
    case 0xAE: case 0xE0: case 0xE1: case 0x55B0: case 0x41E4: return true;
    default: return false;
  }
}

// The leaf elements whose content the reader reads.
bool ebml_read_leaf(std::uint64_t id) {
  switch (id) {
    case 0x4282: case 0x42F7: case 0x42F2: case 0x42F3: case 0x53AB: case 0x53AC: case 0x2AD7B1: case 0x4489:
    case 0x83: case 0x86: case 0x22B59C: case 0x22B59D: case 0xB0: case 0xBA: case 0x9F: case 0x55BA:
    case 0x41E7: return true;
    default: return false;
  }
}

// Walks EBML elements; answers false at the first Cluster (whose offset goes to `cluster_at`).
bool walk_ebml(const std::string& b, std::size_t begin, std::size_t end, Seed& seed, std::size_t& cluster_at) {
  std::size_t pos = begin;
  while (pos < end) {
    const auto first = static_cast<std::uint8_t>(b[pos]);
    if (first == 0) return true;
    const std::size_t id_len = static_cast<std::size_t>(std::countl_zero(first)) + 1;
    if (id_len > 4 || pos + id_len >= end) return true;
    const std::uint64_t id = be_at(b, pos, id_len);
    const std::size_t size_at = pos + id_len;
    const auto size_first = static_cast<std::uint8_t>(b[size_at]);
    if (size_first == 0) return true;
    const std::size_t len = static_cast<std::size_t>(std::countl_zero(size_first)) + 1;
    if (size_at + len > end) return true;
    const std::uint64_t mask = (std::uint64_t{1} << (7 * len)) - 1;
    const std::uint64_t value = be_at(b, size_at, len) & mask;
    seed.fields.push_back({size_at, len, value, true});
    const std::size_t data = size_at + len;
    add_range(seed.structure, pos, data, end);
    if (id == 0x1F43B675) {
      cluster_at = std::min(cluster_at, pos);
      return false;
    }
    const bool unknown = value == mask;
    const std::size_t elem_end = unknown || value > end - data ? end : data + static_cast<std::size_t>(value);
    if (ebml_read_leaf(id)) add_range(seed.structure, data, elem_end, elem_end);
    if (ebml_master(id) && !walk_ebml(b, data, elem_end, seed, cluster_at)) return false;
    if (unknown) return true;
    pos = elem_end;
  }
  return true;
}

// The readers never look into media data, so each seed keeps only a token of it: an MP4 file's
// mdat boxes shrink to 16 bytes, a Matroska file ends with a small cluster after its headers.
std::string without_media(const std::string& b, Family family) {
  std::string out;
  if (family == Family::Mp4) {
    std::size_t pos = 0;
    while (pos + 8 <= b.size()) {
      std::uint64_t size = be_at(b, pos, 4);
      if (size == 1) size = be_at(b, pos + 8, 8);
      if (size == 0) size = b.size() - pos;
      if (size < 8 || size > b.size() - pos) break;
      out += b.compare(pos + 4, 4, "mdat") == 0 ? box("mdat", std::string(16, '\x55'))
                                                : b.substr(pos, static_cast<std::size_t>(size));
      pos += static_cast<std::size_t>(size);
    }
    return out;
  }
  Seed probe_seed;
  std::size_t cluster_at = b.size();
  walk_ebml(b, 0, b.size(), probe_seed, cluster_at);
  if (cluster_at == b.size()) return b;
  out = b.substr(0, cluster_at) + mkv_cluster();
  // The Segment's size (ffmpeg writes the eight-byte form) must cover what is left of it.
  const auto seg = out.find("\x18\x53\x80\x67");
  if (seg != std::string::npos && static_cast<std::uint8_t>(out[seg + 4]) == 0x01 &&
      be_at(out, seg + 5, 7) != 0xFFFFFFFFFFFFFF) {
    const std::uint64_t content = out.size() - (seg + 12);
    for (int i = 0; i < 7; ++i) out[seg + 5 + static_cast<std::size_t>(i)] = static_cast<char>(content >> (8 * (6 - i)));
  }
  return out;
}

Seed make_seed(std::string name, const std::string& file, bool cut_media = true) {
  Seed s;
  s.family = name.ends_with(".mp4") ? Family::Mp4 : Family::Matroska;
  s.name = std::move(name);
  s.bytes = cut_media ? without_media(file, s.family) : file;
  if (s.family == Family::Mp4) {
    walk_mp4(s.bytes, 0, s.bytes.size(), s);
  } else {
    std::size_t cluster_at = s.bytes.size();
    walk_ebml(s.bytes, 0, s.bytes.size(), s, cluster_at);
    // Whatever follows the first cluster in a seed is there for the SeekHeads: structure too.
    add_range(s.structure, cluster_at, s.bytes.size(), s.bytes.size());
  }
  return s;
}

std::vector<Seed> seeds() {
  std::vector<Seed> out;
  const fs::path media = fs::path(CORVANA_FIXTURES_DIR) / "media";
  for (const char* name : {"h264_aac_text.mp4", "h264_aac_text_faststart.mp4", "h264_fragmented.mp4", "aac_7_1.mp4",
                           "hevc_hev1.mp4", "hevc_hvc1.mp4", "hevc_pq.mp4", "h264_ac3.mp4", "vp9.mp4", "hevc_hdr10.mkv",
                           "hevc_hlg.mkv", "live.mkv", "vp9.webm"}) {
    std::ifstream in(media / name, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_FALSE(bytes.empty()) << name;
    out.push_back(make_seed(name, bytes));
  }
  // Layouts the fixtures lack: QuickTime sound descriptions, 64-bit sizes, a fragmented movie,
  // HDR signals no fixture tool writes, and Matroska elements reached through SeekHeads.
  Mp4TrackLayout v;
  v.entries = {visual_entry("avc1", 1920, 1080),
               visual_entry("dvh1", 1920, 1080, colr_nclx(16) + mdcv() + dolby_vision_config("dvcC"))};
  v.stsz = stsz_table({100, 200, 300, 400});
  Mp4TrackLayout a;
  a.id = 2;
  a.handler = "soun";
  a.entries = {mp4a_entry(6, 2, true), mp4a_entry(2, 1)};
  const std::string mvex = box("mvex", full_box("mehd", 1, be64(5000)));
  out.push_back(make_seed("built-quicktime.mp4", ftyp() + large_box("mdat", "xyz") + moov(1000, 0, {v, a}, mvex)));
  const std::string info = mkv_info(1234.5);
  const std::string cluster = mkv_cluster();
  const std::size_t head_size = el(0x114D9B74, mkv_seek(0x1654AE6B, 0) + mkv_seek(0x114D9B74, 0)).size();
  MkvTrackLayout hdr;
  hdr.colour = mkv_transfer(16) + mkv_mastering();
  hdr.entry_extra = mkv_block_addition_mapping(0x64766343) + mkv_block_addition_mapping(4);
  const std::string tracks = mkv_tracks({hdr, MkvTrackLayout{2, "A_AAC", "eng", "en", {}, {}, false, 2, true, {}, {}}});
  const std::string second = el(0x114D9B74, mkv_seek(0x1549A966, head_size + cluster.size() + tracks.size()));
  const std::string first = el(0x114D9B74, mkv_seek(0x1654AE6B, head_size + cluster.size()) +
                                               mkv_seek(0x114D9B74, head_size + cluster.size() + tracks.size() +
                                                                        info.size()));
  out.push_back(make_seed("built-seekheads.mkv", mkv_file(first + cluster + tracks + info + second), false));
  return out;
}

// ---- running one input -----------------------------------------------------------------------

struct Tally {
  std::size_t inputs = 0;   // inputs given to the readers
  std::size_t accepted = 0; // inputs the meant reader still accepted
};

// `input` is an exactly sized heap buffer, as every mutation below makes it.
void probe(const Seed& seed, const std::string& input, const std::string& what, Tally& run) {
  const CheckedSource source(input);
  g_largest_alloc = 0;
  g_watching = true;
  const auto mp4 = probe_mp4_source(source);
  const auto mkv = probe_matroska_source(source);
  g_watching = false;
  ++run.inputs;
  if ((seed.family == Family::Mp4 ? mp4.has_value() : mkv.has_value())) ++run.accepted;
  if (g_largest_alloc > kAllocationBound) {
    ADD_FAILURE() << seed.name << ", " << what << ": an allocation of " << g_largest_alloc << " bytes";
  }
}

std::string encode_ebml_size(std::uint64_t value, std::size_t width) {
  const std::uint64_t marked = (std::uint64_t{1} << (7 * width)) | value;
  std::string s;
  for (std::size_t i = width; i-- > 0;) s.push_back(static_cast<char>((marked >> (8 * i)) & 0xFF));
  return s;
}

void mutate_seed(const Seed& seed, std::mt19937_64& rng, std::size_t random_inputs, Tally& run) {
  const std::string& b = seed.bytes;

  for (std::size_t n = 0; n < b.size(); ++n) probe(seed, b.substr(0, n), "cut at " + std::to_string(n), run);

  for (const auto& [begin, end] : seed.structure) {
    for (std::size_t pos = begin; pos < end; ++pos) {
      for (int bit = 0; bit < 8; ++bit) {
        std::string m = b;
        m[pos] = static_cast<char>(m[pos] ^ (1 << bit));
        probe(seed, m, "bit " + std::to_string(bit) + " of byte " + std::to_string(pos), run);
      }
    }
  }

  for (const auto& f : seed.fields) {
    const std::uint64_t rest = b.size() - f.offset;
    if (f.ebml) {
      const std::uint64_t max = (std::uint64_t{1} << (7 * f.width)) - 1;  // "unknown"
      for (std::uint64_t v : {std::uint64_t{0}, std::uint64_t{1}, f.value - 1, f.value + 1, f.value * 2,
                              f.value + rest, max - 1, max}) {
        std::string m = b;
        m.replace(f.offset, f.width, encode_ebml_size(v & max, f.width));
        probe(seed, m, "size at " + std::to_string(f.offset) + " = " + std::to_string(v & max), run);
      }
      for (char lead : {'\x00', '\xFF', '\x01'}) {
        std::string m = b;
        m[f.offset] = lead;
        probe(seed, m, "size marker at " + std::to_string(f.offset), run);
      }
    } else {
      const std::uint64_t mask = f.width == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * f.width)) - 1;
      for (std::uint64_t v : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{7}, std::uint64_t{8},
                              std::uint64_t{9}, std::uint64_t{15}, std::uint64_t{16}, f.value - 1, f.value + 1,
                              f.value * 2, f.value + rest, rest, std::uint64_t{0x7FFFFFFF},
                              std::uint64_t{0x80000000}, std::uint64_t{0xFFFFFFFF}, ~std::uint64_t{0}}) {
        std::string m = b;
        for (std::size_t i = 0; i < f.width; ++i) {
          m[f.offset + i] = static_cast<char>(((v & mask) >> (8 * (f.width - 1 - i))) & 0xFF);
        }
        probe(seed, m, "field at " + std::to_string(f.offset) + " = " + std::to_string(v & mask), run);
      }
    }
  }

  std::size_t structure_bytes = 0;
  for (const auto& [begin, end] : seed.structure) structure_bytes += end - begin;
  static constexpr unsigned char kInteresting[] = {0x00, 0xFF, 0x01, 0x7F, 0x80, 0x40, 0x10, 0xFE};
  for (std::size_t i = 0; i < random_inputs; ++i) {
    std::string m = b;
    const std::size_t changes = 1 + rng() % 4;
    for (std::size_t c = 0; c < changes; ++c) {
      std::size_t pos = rng() % b.size();
      if (structure_bytes > 0 && rng() % 10 != 0) {
        std::size_t k = rng() % structure_bytes;
        for (const auto& [begin, end] : seed.structure) {
          if (k < end - begin) {
            pos = begin + k;
            break;
          }
          k -= end - begin;
        }
      }
      m[pos] = static_cast<char>(rng() % 2 ? kInteresting[rng() % sizeof kInteresting] : rng() % 256);
    }
    probe(seed, m, "random input " + std::to_string(i), run);
  }
}

TEST(ProbeMutation, DamagedFilesNeverCrashHangOrOverAllocate) {
  const auto all = seeds();
  std::mt19937_64 rng(0x5EED'C0DE'2024ULL);
  Tally mp4;
  Tally mkv;
  for (const auto& seed : all) {
    const bool is_mp4 = seed.family == Family::Mp4;
    // Each seed must be read as it stands, or its mutations would test nothing but the first error.
    Tally own;
    probe(seed, seed.bytes, "unchanged", own);
    EXPECT_EQ(own.accepted, seed.name == "h264_fragmented.mp4" ? 0u : 1u) << seed.name;
    EXPECT_FALSE(seed.fields.empty()) << seed.name;
    mutate_seed(seed, rng, is_mp4 ? 3000 : 20000, is_mp4 ? mp4 : mkv);
  }
  std::cout << "mp4 reader: " << mp4.inputs << " inputs, " << mp4.accepted << " accepted\n"
            << "matroska reader: " << mkv.inputs << " inputs, " << mkv.accepted << " accepted\n";
  EXPECT_GT(mp4.accepted, 0u);
  EXPECT_GT(mkv.accepted, 0u);
}

}  // namespace
}  // namespace corvana::scan
