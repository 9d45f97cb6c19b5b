// The built-in readers read headers only: no byte of media data (an MP4 file's mdat content, a
// Matroska file's clusters) is ever requested from the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "scan/matroska_probe.hpp"
#include "scan/media_file.hpp"
#include "scan/mp4_probe.hpp"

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

}  // namespace
}  // namespace corvana::scan
