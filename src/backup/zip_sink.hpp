// Where a ZIP archive's bytes go: appended in order, with the right to go back and overwrite
// bytes already written (the writer puts each entry's CRC and sizes into its local header after
// the entry's data).
//
// FileZipSink writes to an open file through a buffer: small entries are patched while their
// header is still in the buffer, so an archive of many small images costs few system calls. Tests
// put in their own sink to count bytes or fail on purpose without writing gigabytes to disk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "platform/unique_fd.hpp"

namespace corvana::backup {

class ZipSink {
 public:
  virtual ~ZipSink() = default;
  // Appends `bytes` after everything written so far.
  virtual common::Status append(std::string_view bytes) = 0;
  // Overwrites bytes already appended, starting `offset` bytes after the sink's first byte.
  virtual common::Status overwrite(std::uint64_t offset, std::string_view bytes) = 0;
};

// A sink over an open file descriptor, written from its current position (a new file: 0).
// Errors carry the system's text as their only message.
class FileZipSink final : public ZipSink {
 public:
  explicit FileZipSink(platform::UniqueFd fd);

  common::Status append(std::string_view bytes) override;
  common::Status overwrite(std::uint64_t offset, std::string_view bytes) override;

  // Writes out the buffer, flushes the file to the disk and closes it; the flush's and the
  // close's own errors are reported too (a full disk may show only there).
  common::Status close();

  // The descriptor, for identity checks (fstat); -1 once closed.
  int fd() const { return fd_.get(); }

 private:
  common::Status flush();

  platform::UniqueFd fd_;    // the archive file
  std::string buffer_;       // bytes appended but not yet written
  std::uint64_t flushed_ = 0;  // bytes already written to the file
};

}  // namespace corvana::backup
