#include "scan/media_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace corvana::scan {

namespace {

std::string system_text(int err) { return std::system_category().message(err); }

common::Error truncated() { return common::Error("数据在文件结尾前中断"); }

// Reading a few header bytes is not watching a video: O_NOATIME keeps a scan from stamping every
// file it probes as accessed, an inode write per file on a library's first scan. Only a file's
// owner may ask for it; once the system refuses, the probe stops asking.
std::atomic<bool> g_ask_noatime{true};

int open_for_reading(const char* path) {
  // O_NONBLOCK: opening a FIFO without a writer would otherwise wait for one forever.
  constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  if (g_ask_noatime.load(std::memory_order_relaxed)) {
    const int fd = ::open(path, kFlags | O_NOATIME);
    if (fd >= 0 || errno != EPERM) return fd;
    g_ask_noatime.store(false, std::memory_order_relaxed);
  }
  return ::open(path, kFlags);
}

}  // namespace

common::Result<std::size_t> MemorySource::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
  if (offset >= bytes_.size()) return std::size_t{0};
  const auto n = std::min<std::uint64_t>(out.size(), bytes_.size() - offset);
  std::memcpy(out.data(), bytes_.data() + offset, n);
  return static_cast<std::size_t>(n);
}

common::Result<MediaFile> MediaFile::open(const std::filesystem::path& path,
                                          std::optional<std::uint64_t> known_size) {
  platform::UniqueFd fd(open_for_reading(path.c_str()));
  if (fd.get() < 0) {
    return common::fail("打开文件失败：" + path.string(), common::Error(system_text(errno)));
  }
  if (known_size) return MediaFile(std::move(fd), *known_size);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) {
    return common::fail("读取文件大小失败：" + path.string(), common::Error(system_text(errno)));
  }
  if (!S_ISREG(st.st_mode)) {
    return common::fail("打开文件失败：" + path.string(), common::Error("不是普通文件"));
  }
  return MediaFile(std::move(fd), static_cast<std::uint64_t>(st.st_size));
}

common::Result<std::size_t> MediaFile::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(fd_.get(), out.data() + done, out.size() - done,
                              static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return common::fail("读取文件失败", common::Error(system_text(errno)));
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// buffer_ is left uninitialised on purpose: only the bytes a fill wrote are ever read.
ByteReader::ByteReader(const ByteSource& source) : source_(source), size_(source.size()) {}

common::Status ByteReader::fill(std::uint64_t offset, std::size_t needed, std::uint64_t ahead_to) {
  const std::uint64_t end = std::min(size_, std::max(ahead_to, offset + needed));
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), end - offset));
  buffer_len_ = 0;
  CORVANA_TRY_ASSIGN(auto got, source_.read_at(offset, std::span(buffer_.data(), want)));
  // A file that shrank while we read it ends early; that is a truncated file like any other.
  if (got < want) return std::unexpected(truncated());
  buffer_offset_ = offset;
  buffer_len_ = got;
  return {};
}

const std::uint8_t* ByteReader::buffered(std::uint64_t offset, std::size_t n) const {
  if (offset < buffer_offset_ || offset - buffer_offset_ > buffer_len_ ||
      n > buffer_len_ - (offset - buffer_offset_)) {
    return nullptr;
  }
  return buffer_.data() + (offset - buffer_offset_);
}

common::Status ByteReader::read_through(std::uint64_t offset, std::span<std::uint8_t> out,
                                        std::uint64_t ahead_to) {
  if (offset > size_ || out.size() > size_ - offset) return std::unexpected(truncated());
  if (out.empty()) return {};
  const std::uint8_t* bytes = buffered(offset, out.size());
  if (bytes == nullptr) {
    if (out.size() > buffer_.size()) {
      // Larger than the window: straight into `out`, the window left as it is.
      CORVANA_TRY_ASSIGN(auto got, source_.read_at(offset, out));
      if (got < out.size()) return std::unexpected(truncated());
      return {};
    }
    CORVANA_TRY(fill(offset, out.size(), ahead_to));
    bytes = buffer_.data();  // the fill starts the buffer at `offset`
  }
  std::memcpy(out.data(), bytes, out.size());
  return {};
}

common::Status ByteReader::read(std::uint64_t offset, std::span<std::uint8_t> out) {
  return read_through(offset, out, fill_limit_);
}

common::Status ByteReader::read_header(std::uint64_t offset, std::span<std::uint8_t> out) {
  return read_through(offset, out, 0);
}

common::Result<std::uint64_t> ByteReader::uint(std::uint64_t offset, std::size_t width) {
  if (width > 8) return common::fail("整数宽度超过 8 字节");
  // Most reads fall inside the buffer: decode them in place.
  const std::uint8_t* bytes = buffered(offset, width);
  std::uint8_t copy[8];
  if (bytes == nullptr) {
    CORVANA_TRY(read(offset, std::span(copy, width)));
    bytes = copy;
  }
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v = (v << 8) | bytes[i];
  return v;
}

common::Result<std::uint8_t> ByteReader::u8(std::uint64_t offset) {
  CORVANA_TRY_ASSIGN(auto v, uint(offset, 1));
  return static_cast<std::uint8_t>(v);
}

common::Result<std::uint16_t> ByteReader::u16(std::uint64_t offset) {
  CORVANA_TRY_ASSIGN(auto v, uint(offset, 2));
  return static_cast<std::uint16_t>(v);
}

common::Result<std::uint32_t> ByteReader::u32(std::uint64_t offset) {
  CORVANA_TRY_ASSIGN(auto v, uint(offset, 4));
  return static_cast<std::uint32_t>(v);
}

common::Result<std::uint64_t> ByteReader::u64(std::uint64_t offset) { return uint(offset, 8); }

}  // namespace corvana::scan
