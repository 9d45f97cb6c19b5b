// The ZIP writer of the backup archive, our own over zlib, because the archive's header fields
// must be exactly these (PKWARE application note):
//   - every entry is stored (method 0, version needed 1.0) or deflated at level 6 (method 8,
//     version needed 2.0); its time is 1980-01-01 00:00 (DOS time 0, date 0x0021); general
//     purpose bit 11 is set only when the name holds a byte beyond ASCII, and no other bit;
//   - no data descriptors: the CRC-32 and both sizes are written back into the local header once
//     the entry's data is complete, and repeated in the central directory;
//   - local headers carry no extra field; a central record gets the ZIP64 extra field (the
//     local header's offset alone) only when that offset does not fit the 32-bit field;
//   - central records: version made by 0x032D (Unix, 4.5), external attributes 0x81A40000 (a
//     regular file rw-r--r--), no comments;
//   - the ZIP64 end record and its locator precede the classic end record when the archive has
//     65,536 entries or more, or when the central directory's offset or size does not fit in
//     32 bits; the classic record then holds 0xFFFF / 0xFFFFFFFF where a value does not fit.
// A value of exactly 0xFFFFFFFF counts as not fitting, since readers take it to mean "see ZIP64".
// Sizes have no ZIP64 form here, so one entry holds at most 4,294,967,294 bytes, compressed or
// not: the write that would reach 0xFFFFFFFF fails with "Large file option has not been set".
//
// Order of use: start_entry (which completes the entry before it), write any number of times,
// then finish. After any failure the writer takes no more data.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/zip_sink.hpp"
#include "common/error.hpp"

namespace corvana::backup {

enum class ZipMethod {
  kStored,    // method 0
  kDeflated,  // method 8, level 6
};

// The cause of a refused oversized entry.
inline constexpr std::string_view kLargeFileMessage = "Large file option has not been set";

// The largest uncompressed (and compressed) size of one entry: the largest value below the
// 32-bit fields' "see ZIP64" marker.
inline constexpr std::uint64_t kMaxEntryBytes = 0xFFFFFFFEull;

class ZipWriter {
 public:
  // `start_offset`: where the sink's first byte lies in the archive file (0 for a new file).
  explicit ZipWriter(ZipSink& sink, std::uint64_t start_offset = 0);
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;
  ~ZipWriter();

  // Completes the open entry, if any, and writes the local header of a new one.
  common::Status start_entry(std::string_view name, ZipMethod method);
  // Appends data to the open entry.
  common::Status write(std::string_view data);
  // Completes the last entry, writes the central directory and the end records.
  common::Status finish();

  // Entries started so far.
  std::size_t entry_count() const { return entries_.size() + (open_ ? 1 : 0); }

 private:
  struct Entry {
    std::string name;             // as stored, UTF-8
    ZipMethod method = ZipMethod::kStored;
    std::uint64_t offset = 0;     // of its local header in the archive
    std::uint32_t crc = 0;        // CRC-32 of the uncompressed data
    std::uint64_t compressed = 0; // bytes of data in the archive
    std::uint64_t size = 0;       // bytes of uncompressed data
  };

  common::Status append(std::string_view bytes);
  common::Status complete_entry();
  common::Status deflate_some(int flush, std::string_view input);
  common::Status write_end();
  void release_deflate();

  ZipSink& sink_;
  std::uint64_t start_offset_;       // archive offset of the sink's first byte
  std::uint64_t position_;           // archive offset of the next appended byte
  std::vector<Entry> entries_;       // completed entries, in order
  std::optional<Entry> open_;        // the entry being written
  bool broken_ = false;              // a failure happened: no more data is taken
  bool finished_ = false;            // the end records were written
  std::unique_ptr<z_stream> zs_;     // deflate state of the open entry, when deflated
  std::string out_;                  // deflate's output buffer
};

}  // namespace corvana::backup
