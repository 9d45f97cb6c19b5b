// The dirty-check rows of one root, packed for a whole-root scan's copy (see stored_files.hpp).
//
// The rows are appended once, in the order the catalogue gives them, and read back with a Cursor:
// in order with next(), or from any row with seek(). A row is kept as a few bytes: its path as the
// length it shares with the path before it and the rest, its id and modification time as the
// difference from the row before, its size, and one byte for its status and which values are
// NULL. Every sixteenth row, and the first row of each block, is a restart that refers to no row
// before it, so seek() decodes at most sixteen rows. Consecutive paths of a library share most of
// their bytes (the same folders, the same series), and the copy of a 100,000-file root takes
// about 2 MB instead of 9: memory a process touches for the first time is one of the dearest
// costs of a rescan (every page is a fault).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/video_files.hpp"

namespace corvana::scan {

class StoredRows {
 public:
  // One row read back.
  struct Row {
    std::string relative_path;               // below the root
    std::int64_t id = 0;                     // the file's row id
    std::optional<std::int64_t> file_size;   // as stored
    std::optional<std::int64_t> file_mtime;  // as stored
    std::uint8_t status = 0;                 // its status text: status_text(status)
  };

  // Reads the rows in order from any row. It refers to no StoredRows of its own: each call is
  // given the rows, which may have moved since.
  class Cursor {
   public:
    // Decodes row `number`; false when there is no such row.
    bool seek(const StoredRows& rows, std::size_t number);
    // Decodes the row after the current one (the first after a default construction); false at
    // the end.
    bool next(const StoredRows& rows);
    // The number of the row decoded, and the row.
    std::size_t number() const { return number_; }
    const Row& row() const { return row_; }

   private:
    // Decodes the row at next_at_ into row_; `restart` when it refers to no row before it.
    void decode(bool restart);

    std::size_t number_ = static_cast<std::size_t>(-1);  // the row in row_ (none: -1)
    const char* next_at_ = nullptr;  // the encoding after it
    std::size_t next_restart_ = 0;   // the first restart after it
    std::int64_t mtime_base_ = 0;    // what the next row's time is a difference from
    Row row_;
  };

  // Appends a row; false, and nothing appended, when it cannot be packed (a 65th status).
  bool append(std::string_view relative_path, const db::DirtyCheckRow& row);

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const std::string& status_text(std::uint8_t status) const { return statuses_[status]; }
  // The status number of `text`, if a row holds it.
  std::optional<std::uint8_t> status_of(std::string_view text) const;

 private:
  // A row stored without reference to the one before it.
  struct Restart {
    std::size_t number = 0;     // the row
    const char* at = nullptr;   // its encoding
  };

  static constexpr std::size_t kRestartInterval = 16;
  static constexpr std::size_t kBlockBytes = 64 * 1024;  // below malloc's mmap threshold
  // The most bytes a row takes beside its path's rest: five numbers of at most ten bytes and the
  // byte of status and flags.
  static constexpr std::size_t kMostFixedBytes = 5 * 10 + 1;

  std::vector<std::string> statuses_;  // the distinct status texts ("active", …)
  std::vector<std::unique_ptr<char[]>> blocks_;  // the encodings, back to back; never moved
  char* next_ = nullptr;               // where the next row goes in the last block
  std::size_t left_ = 0;               // free bytes from there to the block's end
  std::vector<Restart> restarts_;      // in row order
  std::size_t count_ = 0;              // rows appended
  std::string last_path_;              // the last row's path, id and time base, which the next
  std::int64_t last_id_ = 0;           // row is stored as differences from
  std::int64_t mtime_base_ = 0;
};

}  // namespace corvana::scan
