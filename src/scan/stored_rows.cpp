/*
 * Packs dirty-check rows into 64 KiB blocks as prefix-shared paths, varints and zigzag
 * differences, and decodes them with a Cursor. append writes each row relative to the previous one
 * and resets those bases at restarts, which are listed in restarts_. Cursor::seek binary-searches
 * that list and then steps with next, and decode mirrors append field by field.
 */
#include "scan/stored_rows.hpp"

#include <algorithm>
#include <cstring>

namespace corvana::scan {

namespace {

// The status number shares its byte with these two flags.
constexpr unsigned kHasSize = 1;
constexpr unsigned kHasMtime = 2;
constexpr unsigned kStatusShift = 2;
// 256 >> 2 = 64 status numbers, which fill the byte's upper six bits.
constexpr std::size_t kMostStatuses = 256 >> kStatusShift;

// Differences are taken modulo 2^64, so no value overflows, and kept small for small
// differences of either sign.
std::uint64_t zigzag_difference(std::int64_t value, std::int64_t base) {
  // For value 5 and base 7, d = −2, which zigzags to 3; for value 7 and base 5, d = 2, which
  // zigzags to 4.
  const auto d = static_cast<std::int64_t>(static_cast<std::uint64_t>(value) -
                                           static_cast<std::uint64_t>(base));
  return (static_cast<std::uint64_t>(d) << 1) ^ static_cast<std::uint64_t>(d >> 63);
}

std::int64_t add_zigzag(std::int64_t base, std::uint64_t z) {
  // Undoes the zigzag: z = 3 gives 1 ^ ~0 = −2, and base 7 + (−2) = 5.
  const std::uint64_t d = (z >> 1) ^ (0 - (z & 1));
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(base) + d);
}

char* put_varint(char* to, std::uint64_t v) {
  // Seven bits per byte, lowest first, with the high bit marking that more follow: 300 becomes
  // 0xAC 0x02. A 64-bit value takes at most ten bytes.
  while (v >= 0x80) {
    *to++ = static_cast<char>(v | 0x80);
    v >>= 7;
  }
  *to++ = static_cast<char>(v);
  return to;
}

const char* get_varint(const char* from, std::uint64_t& v) {
  v = 0;
  // Reads until a byte below 0x80, the last byte put_varint writes.
  for (unsigned shift = 0;; shift += 7) {
    const auto b = static_cast<unsigned char>(*from++);
    v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if (b < 0x80) return from;
  }
}

// How many bytes `a` and `b` share at their start; eight at a time, as paths of a library share
// most of theirs.
std::size_t shared_prefix(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  // At the first unequal word, the byte loop below finds the exact position.
  for (std::uint64_t x = 0, y = 0; i + sizeof x <= n; i += sizeof x) {
    std::memcpy(&x, a.data() + i, sizeof x);
    std::memcpy(&y, b.data() + i, sizeof y);
    if (x != y) break;
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

}  // namespace

bool StoredRows::append(std::string_view relative_path, const db::DirtyCheckRow& row) {
  auto status = std::find(statuses_.begin(), statuses_.end(), row.status);
  if (status == statuses_.end()) {
    // This is refused before anything is written, so a failed append leaves the rows untouched.
    if (statuses_.size() == kMostStatuses) return false;
    status = statuses_.insert(statuses_.end(), row.status);
  }
  // The worst case for this row, so a row never spans two blocks.
  const std::size_t most = kMostFixedBytes + relative_path.size();
  // Rows 0, 16, 32… restart, and so does row 0 of an empty set, which lets seek always find a
  // restart at or before any row.
  bool restart = count_ % kRestartInterval == 0;
  if (most > left_) {
    // A path longer than a block gets a block of its own size.
    const std::size_t size = std::max(kBlockBytes, most);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    next_ = blocks_.back().get();
    left_ = size;
    restart = true;  // the reader cannot step over the end of a block
  }
  if (restart) {
    restarts_.push_back(Restart{count_, next_});
    last_path_.clear();
    last_id_ = 0;
    // The same resets that decode(true) makes, so both sides start from empty, 0 and 0.
    mtime_base_ = 0;
  }

  const std::size_t shared = shared_prefix(relative_path, last_path_);
  char* to = put_varint(next_, shared);
  to = put_varint(to, relative_path.size() - shared);
  to = std::copy(relative_path.begin() + static_cast<std::ptrdiff_t>(shared), relative_path.end(),
                 to);
  // For status 1 with both size and time, the byte is (1 << 2) | 1 | 2 = 7.
  const auto status_number = static_cast<unsigned>(status - statuses_.begin());
  *to++ = static_cast<char>((status_number << kStatusShift) | (row.file_size ? kHasSize : 0) |
                            (row.file_mtime ? kHasMtime : 0));
  to = put_varint(to, zigzag_difference(row.id, last_id_));
  if (row.file_size) to = put_varint(to, zigzag_difference(*row.file_size, 0));
  if (row.file_mtime) {
    to = put_varint(to, zigzag_difference(*row.file_mtime, mtime_base_));
    // Only rows with a time move the base; decode does the same.
    mtime_base_ = *row.file_mtime;
  }

  left_ -= static_cast<std::size_t>(to - next_);
  next_ = to;
  last_path_.assign(relative_path);
  last_id_ = row.id;
  ++count_;
  return true;
}

std::optional<std::uint8_t> StoredRows::status_of(std::string_view text) const {
  const auto it = std::find(statuses_.begin(), statuses_.end(), text);
  if (it == statuses_.end()) return std::nullopt;
  return static_cast<std::uint8_t>(it - statuses_.begin());
}

bool StoredRows::Cursor::seek(const StoredRows& rows, std::size_t number) {
  if (number >= rows.count_) return false;
  // The last restart at or before the row, then row by row up to it.
  const auto after = std::upper_bound(
      rows.restarts_.begin(), rows.restarts_.end(), number,
      [](std::size_t n, const Restart& r) { return n < r.number; });
  const Restart& from = *(after - 1);
  next_at_ = from.at;
  next_restart_ = static_cast<std::size_t>(after - rows.restarts_.begin());
  decode(true);
  number_ = from.number;
  while (number_ < number) next(rows);
  return true;
}

bool StoredRows::Cursor::next(const StoredRows& rows) {
  // From the default −1 this wraps to 0, so the first next decodes row 0 at restarts_[0].
  const std::size_t number = number_ + 1;
  if (number >= rows.count_) return false;
  bool restart = false;
  // A restart may begin in a new block, so the read position jumps to its recorded address.
  if (next_restart_ < rows.restarts_.size() && rows.restarts_[next_restart_].number == number) {
    next_at_ = rows.restarts_[next_restart_].at;
    ++next_restart_;
    restart = true;
  }
  decode(restart);
  number_ = number;
  return true;
}

void StoredRows::Cursor::decode(bool restart) {
  if (restart) {
    row_.relative_path.clear();
    row_.id = 0;
    mtime_base_ = 0;
  }
  std::uint64_t shared = 0;
  std::uint64_t rest = 0;
  const char* at = get_varint(next_at_, shared);
  at = get_varint(at, rest);
  // Keeps the shared prefix of the previous path and appends the rest.
  row_.relative_path.resize(shared);
  row_.relative_path.append(at, rest);
  at += rest;
  const auto flags = static_cast<unsigned char>(*at++);
  row_.status = static_cast<std::uint8_t>(flags >> kStatusShift);
  std::uint64_t z = 0;
  at = get_varint(at, z);
  row_.id = add_zigzag(row_.id, z);
  // Cleared so that a row without a size or time does not keep the previous row's values.
  row_.file_size.reset();
  if ((flags & kHasSize) != 0) {
    at = get_varint(at, z);
    row_.file_size = add_zigzag(0, z);
  }
  row_.file_mtime.reset();
  if ((flags & kHasMtime) != 0) {
    at = get_varint(at, z);
    mtime_base_ = add_zigzag(mtime_base_, z);
    row_.file_mtime = mtime_base_;
  }
  next_at_ = at;
}

}  // namespace corvana::scan
