// Random access to the bytes of a media file, for the built-in container readers.
//
// A reader is given a ByteSource: a MediaFile (an open regular file) in the probe, a MemorySource
// in tests and in the fuzz harness. It reads through one ByteReader, which keeps a fixed-size
// window of the source, answers big-endian integers at absolute offsets, and refuses every read
// that would pass the end of the source, so a length taken from the file can never make it read
// out of bounds or allocate. A reader reads top-level headers with read_direct and sets a fill
// limit before parsing a header box or element, so the window never takes in media data.
// checked_add and checked_mul are the overflow-checked arithmetic the readers use on values from
// the file; kMaxTracks bounds the tracks a reader keeps, whatever a crafted header declares.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "common/error.hpp"
#include "platform/unique_fd.hpp"

namespace corvana::scan {

// The most tracks a container reader accepts; a file that holds more is a reader error (and goes to
// MediaInfo). Real files hold a few dozen at most.
inline constexpr std::size_t kMaxTracks = 256;

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The number of bytes in the source.
  virtual std::uint64_t size() const = 0;
  // Reads up to out.size() bytes at `offset`; fewer only at the end of the source.
  virtual common::Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
};

// Bytes held in memory (not owned).
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  common::Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override;

 private:
  std::string_view bytes_;  // the whole source
};

// An open regular file, closed when this goes away.
class MediaFile final : public ByteSource {
 public:
  // Opens `path` for reading without blocking and refuses anything but a regular file, so a FIFO
  // or a device that carries a video's name cannot hang or flood a scan.
  // Errors: "打开文件失败：{path}" over the system error (or over "不是普通文件");
  // "读取文件大小失败：{path}" over the system error.
  static common::Result<MediaFile> open(const std::filesystem::path& path);

  std::uint64_t size() const override { return size_; }
  common::Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override;

 private:
  MediaFile(platform::UniqueFd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}
  platform::UniqueFd fd_;   // the open file
  std::uint64_t size_ = 0;  // its size when it was opened
};

// Buffered, bounds-checked reads at absolute offsets. Integers are big-endian.
class ByteReader {
 public:
  explicit ByteReader(const ByteSource& source);

  std::uint64_t size() const { return size_; }

  // Fills `out` from `offset`; an error when the source ends first.
  common::Status read(std::uint64_t offset, std::span<std::uint8_t> out);
  // Like read, but straight from the source, leaving the buffer alone: for the headers of
  // top-level boxes and elements, whose content (media data, often) must not be pulled in.
  common::Status read_direct(std::uint64_t offset, std::span<std::uint8_t> out);
  // Buffer refills stop at `end` (unless a read itself reaches further), so that buffering never
  // reads past the structure being parsed into the media data after it.
  void set_fill_limit(std::uint64_t end) { fill_limit_ = end; }
  common::Result<std::uint8_t> u8(std::uint64_t offset);
  common::Result<std::uint16_t> u16(std::uint64_t offset);
  common::Result<std::uint32_t> u32(std::uint64_t offset);
  common::Result<std::uint64_t> u64(std::uint64_t offset);
  // An unsigned big-endian integer of `width` bytes (0 to 8; 0 reads as 0).
  common::Result<std::uint64_t> uint(std::uint64_t offset, std::size_t width);

 private:
  common::Status fill(std::uint64_t offset, std::size_t needed);
  // Where the buffer holds the `n` bytes at `offset`, or nullptr when it does not hold them all.
  const std::uint8_t* buffered(std::uint64_t offset, std::size_t n) const;

  // Large enough for the header fields read together; the readers skip media data by offset, so
  // it is refilled only where headers lie. Held inline: a reader allocates nothing to read.
  static constexpr std::size_t kBufferSize = 4096;

  const ByteSource& source_;                       // where the bytes come from
  std::uint64_t size_;                             // source_.size(), read once
  std::array<std::uint8_t, kBufferSize> buffer_;   // a window of the source (not initialised)
  std::uint64_t buffer_offset_ = 0;                // source offset of buffer_[0]
  std::size_t buffer_len_ = 0;                     // valid bytes in buffer_
  std::uint64_t fill_limit_ = 0;                   // see set_fill_limit
};

inline std::optional<std::uint64_t> checked_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}

inline std::optional<std::uint64_t> checked_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}

}  // namespace corvana::scan
