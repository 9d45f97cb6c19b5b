// The built-in readers read headers only: no byte of media data (an MP4 file's mdat content, a
// Matroska file's clusters) is ever requested from the file. And they read them in few requests:
// a structure they parse comes in one read (as far as the reader's window holds), a header they
// skip past in one read of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "scan/matroska_probe.hpp"
#include "scan/media_file.hpp"
#include "scan/mp4_probe.hpp"
#include "scan/probe_builders.hpp"

namespace corvana::scan {
namespace {

namespace fs = std::filesystem;
using Range = std::pair<std::uint64_t, std::uint64_t>;  // [begin, end)

const fs::path kMedia = fs::path(CORVANA_FIXTURES_DIR) / "media";

class RecordingSource final : public ByteSource {
 public:
  explicit RecordingSource(const std::string& bytes) : inner_(bytes), size_(bytes.size()) {}
  std::uint64_t size() const override { return size_; }
  common::Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    reads.emplace_back(offset, offset + out.size());
    return inner_.read_at(offset, out);
  }
  mutable std::vector<Range> reads;  // every request, in order

 private:
  MemorySource inner_;
  std::uint64_t size_;
};

std::string load(const char* name) {
  std::ifstream in(kMedia / name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::uint64_t be(const std::string& b, std::size_t at, std::size_t width) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v = (v << 8) | static_cast<std::uint8_t>(b[at + i]);
  return v;
}

// The content of every top-level mdat box.
std::vector<Range> mdat_content(const std::string& b) {
  std::vector<Range> out;
  std::size_t pos = 0;
  while (pos + 8 <= b.size()) {
    std::uint64_t size = be(b, pos, 4);
    std::size_t header = 8;
    if (size == 1) {
      size = be(b, pos + 8, 8);
      header = 16;
    }
    if (size == 0) size = b.size() - pos;
    if (b.compare(pos + 4, 4, "mdat") == 0) out.emplace_back(pos + header, pos + size);
    pos += static_cast<std::size_t>(size);
  }
  return out;
}

void expect_untouched(const std::vector<Range>& reads, const std::vector<Range>& media) {
  ASSERT_FALSE(media.empty());
  for (const auto& [rb, re] : reads) {
    for (const auto& [mb, me] : media) {
      EXPECT_FALSE(rb < me && mb < re) << "read [" << rb << ", " << re << ") touches media data [" << mb << ", "
                                       << me << ")";
    }
  }
}

TEST(ProbeReads, Mp4ReaderSkipsTheMediaData) {
  for (const char* name :
       {"h264_aac_text.mp4", "h264_aac_text_faststart.mp4", "h264_ac3.mp4", "hevc_hev1.mp4", "hevc_pq.mp4"}) {
    SCOPED_TRACE(name);
    const auto bytes = load(name);
    RecordingSource source(bytes);
    ASSERT_TRUE(probe_mp4_source(source));
    expect_untouched(source.reads, mdat_content(bytes));
  }
}

TEST(ProbeReads, MatroskaReaderStopsAtTheFirstCluster) {
  for (const char* name : {"hevc_hdr10.mkv", "hevc_hlg.mkv", "live.mkv", "vp9.webm"}) {
    SCOPED_TRACE(name);
    const auto bytes = load(name);
    const auto cluster = bytes.find("\x1F\x43\xB6\x75");
    ASSERT_NE(cluster, std::string::npos);
    RecordingSource source(bytes);
    ASSERT_TRUE(probe_matroska_source(source));
    // The cluster's id and eight-byte size may be read; nothing after them.
    expect_untouched(source.reads, {{cluster + 12, bytes.size()}});
  }
}

// Each read of a fixture, in order:
//   - MP4 with its movie box first: the first box's header, the movie box's header, the movie box;
//     with the media data first, the header of each box before the movie box, then as above;
//   - Matroska (as the fixtures lay it out): the EBML header's header, then its content with the
//     Segment's header; the SeekHead's header, then its content with the header after it (a
//     Void); Info's header, then its content with the header of Tracks; then Tracks.
TEST(ProbeReads, EachStructureComesInOneRead) {
  struct Case {
    const char* name;
    std::size_t reads;
  };
  const Case cases[] = {
      {"h264_aac_text_faststart.mp4", 3}, {"h264_aac_text.mp4", 5}, {"hevc_pq.mp4", 5},
      {"hevc_hdr10.mkv", 7},              {"hevc_hlg.mkv", 7},      {"live.mkv", 7},
      {"vp9.webm", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bytes = load(c.name);
    RecordingSource source(bytes);
    const std::string_view name = c.name;
    ASSERT_TRUE(name.ends_with(".mp4") ? probe_mp4_source(source) : probe_matroska_source(source));
    EXPECT_EQ(source.reads.size(), c.reads);
  }
}

// The sample sizes of a long video make a movie box of tens or hundreds of kilobytes. The reader
// takes it in as few reads as its window allows, and never reads past it.
TEST(ProbeReads, ALargeMovieBoxIsReadInLargePieces) {
  using namespace corvana::testing;
  for (const std::uint32_t samples : {10'000u, 100'000u}) {
    SCOPED_TRACE(samples);
    // 25 frames a second of 1,000 bytes each: 200 kbit/s, however long.
    const std::vector<std::uint32_t> sizes(samples, 1'000);
    const std::string bytes = mp4_file(moov(1'000, samples * 40,
                                            {Mp4TrackLayout{.id = 1,
                                                            .handler = "vide",
                                                            .entries = {visual_entry("avc1", 1920, 1080)},
                                                            .duration = samples * 40,
                                                            .stsz = stsz_table(sizes)}}));
    RecordingSource source(bytes);
    const auto probe = probe_mp4_source(source);
    ASSERT_TRUE(probe) << common::error_to_string(probe.error());
    EXPECT_EQ(probe->bitrate, 200'000);
    expect_untouched(source.reads, mdat_content(bytes));
    // Two headers, then the movie box: in one read while it fits the window, and in pieces of
    // tens of kilobytes when it does not.
    if (samples == 10'000u) {
      EXPECT_EQ(source.reads.size(), 3u);
    }
    const std::uint64_t movie_box = bytes.size() - 32 - 72;
    EXPECT_LT(source.reads.size(), 3 + movie_box / 32'768);
  }
}

}  // namespace
}  // namespace corvana::scan
