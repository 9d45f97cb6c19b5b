// Random access to the bytes of a media file, for the built-in container readers.
//
// A reader is given a ByteSource: a MediaFile (an open regular file) in the probe, a MemorySource
// in tests and in the fuzz harness. It reads through one ByteReader, which keeps a window of the
// source, answers big-endian integers at absolute offsets, and refuses every read that would pass
// the end of the source, so a length taken from the file can never make it read out of bounds or
// allocate. The window is what turns a reader's many small reads into few reads of the source:
// before parsing a header box or element a reader sets the fill limit to where that structure
// ends (and, where its walk goes on, to the end of the header after it), and each refill takes in
// as much of that as the window holds, in one read; a jump beyond the window refills it there. The
// headers of top-level boxes and elements, whose content is media data as often as not, are read
// with read_header: from the window when it already holds them, else on their own, never with
// anything after them. checked_add and checked_mul are the overflow-checked arithmetic the readers
// use on values from the file; kMaxTracks bounds the tracks a reader keeps, whatever a crafted
// header declares.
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
  // or a device that carries a video's name cannot hang or flood a scan. With `known_size` (the
  // caller's own stat found a regular file of that size, as the scan's walk does) the file is not
  // asked again: its size is taken as given, and something else put in its place since cannot
  // hang the probe either, for the open does not block and no read passes that size.
  // Errors: "打开文件失败：{path}" over the system error (or over "不是普通文件");
  // "读取文件大小失败：{path}" over the system error.
  static common::Result<MediaFile> open(const std::filesystem::path& path,
                                        std::optional<std::uint64_t> known_size = std::nullopt);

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

  // Fills `out` from `offset`; an error when the source ends first. A refill reads ahead up to
  // the fill limit, as far as the window holds.
  common::Status read(std::uint64_t offset, std::span<std::uint8_t> out);
  // Like read, but a refill reads exactly `out`: for the headers of top-level boxes and elements,
  // whose content (media data, often) must not be pulled in. The window still serves them when it
  // holds them already.
  common::Status read_header(std::uint64_t offset, std::span<std::uint8_t> out);
  // Refills by read stop at `end` (unless a read itself reaches further), so that reading ahead
  // never passes the structure being parsed into the media data after it.
  void set_fill_limit(std::uint64_t end) { fill_limit_ = end; }
  common::Result<std::uint8_t> u8(std::uint64_t offset);
  common::Result<std::uint16_t> u16(std::uint64_t offset);
  common::Result<std::uint32_t> u32(std::uint64_t offset);
  common::Result<std::uint64_t> u64(std::uint64_t offset);
  // An unsigned big-endian integer of `width` bytes (0 to 8; 0 reads as 0).
  common::Result<std::uint64_t> uint(std::uint64_t offset, std::size_t width);

 private:
  // Reads the window anew from `offset`: `needed` bytes, and up to `ahead_to` beyond them.
  common::Status fill(std::uint64_t offset, std::size_t needed, std::uint64_t ahead_to);
  // Where the buffer holds the `n` bytes at `offset`, or nullptr when it does not hold them all.
  const std::uint8_t* buffered(std::uint64_t offset, std::size_t n) const;
  // `out` from the window, refilled at `offset` up to `ahead_to` when it does not hold them.
  common::Status read_through(std::uint64_t offset, std::span<std::uint8_t> out, std::uint64_t ahead_to);

  // The header region of most files (an MP4 movie box, a Matroska file's Tracks) in one read, and
  // the sample-size table of a long film in a few dozen. Held inline: a reader allocates nothing
  // to read.
  static constexpr std::size_t kBufferSize = 64 * 1024;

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
