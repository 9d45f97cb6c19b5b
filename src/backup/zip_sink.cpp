/*
 * Keeps ZipWriter's output in a buffer in front of an open descriptor so appends cost few system
 * calls, and lets overwrite patch bytes wherever they are. flushed_ counts the bytes already in
 * the file: a sink offset below it lies on disk, and one at or above it indexes buffer_ at offset
 * minus flushed_. close comes last, and any later append or overwrite fails with EBADF.
 */
#include "backup/zip_sink.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace corvana::backup {

namespace {

// Large enough that an image of a few hundred kilobytes goes out in one or two writes.
constexpr std::size_t kBufferBytes = 256 * 1024;

std::unexpected<common::Error> system_failure(int err) {
  return common::fail(std::system_category().message(err));
}

}  // namespace

FileZipSink::FileZipSink(platform::UniqueFd fd) : fd_(std::move(fd)) { buffer_.reserve(kBufferBytes); }

common::Status FileZipSink::flush() {
  if (buffer_.empty()) return {};
  if (const int err = platform::write_all(fd_.get(), buffer_); err != 0) return system_failure(err);
  flushed_ += buffer_.size();
  buffer_.clear();
  return {};
}

common::Status FileZipSink::append(std::string_view bytes) {
  if (fd_.get() < 0) return system_failure(EBADF);
  // With 200 KiB buffered, another 100 KiB would pass 256 KiB, so the buffer goes out first and
  // the file keeps its bytes in order.
  if (buffer_.size() + bytes.size() > kBufferBytes) CORVANA_TRY(flush());
  // A chunk of 256 KiB or more bypasses the now empty buffer and is written directly.
  if (bytes.size() >= kBufferBytes) {
    if (const int err = platform::write_all(fd_.get(), bytes); err != 0) return system_failure(err);
    flushed_ += bytes.size();
    return {};
  }
  buffer_.append(bytes);
  return {};
}

common::Status FileZipSink::overwrite(std::uint64_t offset, std::string_view bytes) {
  if (fd_.get() < 0) return system_failure(EBADF);
  // The part that lies in the file already goes there; the rest is still in the buffer.
  if (offset < flushed_) {
    // With flushed_ 1000, offset 996 and 12 bytes, 4 bytes go to the file at 996 through pwrite
    // and the other 8 replace buffer_ from index 0.
    const auto on_disk = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), flushed_ - offset));
    std::string_view part = bytes.substr(0, on_disk);
    auto at = static_cast<off_t>(offset);
    while (!part.empty()) {
      const ssize_t n = ::pwrite(fd_.get(), part.data(), part.size(), at);
      if (n < 0) {
        if (errno == EINTR) continue;
        return system_failure(errno);
      }
      part.remove_prefix(static_cast<std::size_t>(n));
      at += n;
    }
    bytes.remove_prefix(on_disk);
    offset += on_disk;
  }
  if (bytes.empty()) return {};
  const std::uint64_t in_buffer = offset - flushed_;
  // Bytes past the buffer's end were never appended, so such a patch is refused with EINVAL.
  if (in_buffer + bytes.size() > buffer_.size()) return system_failure(EINVAL);
  buffer_.replace(static_cast<std::size_t>(in_buffer), bytes.size(), bytes);
  return {};
}

common::Status FileZipSink::close() {
  if (fd_.get() < 0) return {};
  auto flushed = flush();
  // fsync runs only after a successful flush; the descriptor is closed either way, and the
  // earliest error is the one returned.
  if (flushed && ::fsync(fd_.get()) != 0) flushed = system_failure(errno);
  const int err = fd_.close_now();
  if (!flushed) return flushed;
  if (err != 0) return system_failure(err);
  return {};
}

}  // namespace corvana::backup
