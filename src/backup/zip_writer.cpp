/*
 * Turns a sequence of entries into ZIP bytes pushed through a ZipSink. start_entry writes a local
 * header with zeroed CRC and sizes; write feeds data through CRC-32 and, for deflated entries, a
 * raw deflate stream; complete_entry then patches the header. Completed entries wait in entries_
 * until finish writes the central directory and the end records from them. position_ tracks
 * archive offsets across every append, and start_offset_ converts them back to sink offsets for
 * patching. Any failing step sets broken_, after which start_entry, write and finish refuse.
 */
#include "backup/zip_writer.hpp"

#include <algorithm>
#include <utility>

#include "common/ascii.hpp"

namespace corvana::backup {

namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;

constexpr std::uint16_t kVersionMadeBy = 0x032D;  // Unix, 4.5
constexpr std::uint16_t kVersionZip64 = 45;
constexpr std::uint16_t kFlagUtf8Name = 1u << 11;
constexpr std::uint16_t kDosTime = 0x0000;         // 00:00:00
constexpr std::uint16_t kDosDate = 0x0021;         // 1980-01-01
constexpr std::uint32_t kExternalAttributes = 0x81A40000;  // S_IFREG | 0644, in the upper half
constexpr std::uint16_t kZip64ExtraId = 0x0001;

constexpr std::uint32_t kFull32 = 0xFFFFFFFF;
constexpr std::uint16_t kFull16 = 0xFFFF;
constexpr std::size_t kLocalHeaderBytes = 30;
constexpr std::size_t kDeflateOutBytes = 64 * 1024;

// Little-endian field writers.
void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// 0xFFFFFFFF itself is the ZIP64 marker, so only smaller values fit the 32-bit fields. Offsets
// that do not fit get the ZIP64 field; sizes beyond kMaxEntryBytes refuse the entry.
constexpr bool fits32(std::uint64_t v) { return v < kFull32; }
// Pins kMaxEntryBytes to the last value below the marker, so every size capped by it fits the
// 32-bit fields that complete_entry and write_end fill.
static_assert(fits32(kMaxEntryBytes) && !fits32(kMaxEntryBytes + 1));
std::uint32_t field32(std::uint64_t v) { return fits32(v) ? static_cast<std::uint32_t>(v) : kFull32; }

std::uint16_t flags_of(std::string_view name) { return common::is_ascii(name) ? 0 : kFlagUtf8Name; }
std::uint16_t method_code(ZipMethod m) { return m == ZipMethod::kDeflated ? 8 : 0; }
std::uint16_t version_needed(ZipMethod m) { return m == ZipMethod::kDeflated ? 20 : 10; }

std::unexpected<common::Error> zlib_failure(const z_stream& zs, int rc) {
  return common::fail(zs.msg != nullptr ? std::string(zs.msg) : "zlib error " + std::to_string(rc));
}

std::unexpected<common::Error> broken_failure() {
  return common::fail("zip 写入器已因先前的错误停止");
}

}  // namespace

// position_ starts at start_offset_, so the recorded entry offsets are archive offsets even when
// the sink begins mid-file.
ZipWriter::ZipWriter(ZipSink& sink, std::uint64_t start_offset)
    : sink_(sink), start_offset_(start_offset), position_(start_offset) {}

ZipWriter::~ZipWriter() { release_deflate(); }

void ZipWriter::release_deflate() {
  if (zs_) {
    deflateEnd(zs_.get());
    zs_.reset();
  }
}

// Every byte the writer emits passes here, which keeps position_ equal to start_offset_ plus the
// bytes the sink accepted.
common::Status ZipWriter::append(std::string_view bytes) {
  if (auto r = sink_.append(bytes); !r) {
    broken_ = true;
    return r;
  }
  position_ += bytes.size();
  return {};
}

common::Status ZipWriter::start_entry(std::string_view name, ZipMethod method) {
  if (broken_ || finished_) return broken_failure();
  // The previous entry's header is patched and its deflate stream freed before a new stream is
  // made.
  CORVANA_TRY(complete_entry());

  Entry e;
  e.name = std::string(name);
  e.method = method;
  e.offset = position_;
  e.crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));

  if (method == ZipMethod::kDeflated) {
    zs_ = std::make_unique<z_stream>();
    // Negative window bits give raw deflate data without the zlib wrapper, which is the form ZIP
    // method 8 holds; level 6 matches the method's documented level.
    const int rc = deflateInit2(zs_.get(), 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) {
      auto failure = zlib_failure(*zs_, rc);
      zs_.reset();
      broken_ = true;
      return failure;
    }
  }

  // CRC and sizes are zero until complete_entry writes them back.
  std::string header;
  header.reserve(kLocalHeaderBytes + name.size());
  put32(header, kLocalSignature);
  put16(header, version_needed(method));
  put16(header, flags_of(name));
  put16(header, method_code(method));
  put16(header, kDosTime);
  put16(header, kDosDate);
  // CRC, compressed size and uncompressed size sit at bytes 14 to 25 of the header.
  put32(header, 0);
  put32(header, 0);
  put32(header, 0);
  put16(header, static_cast<std::uint16_t>(name.size()));
  put16(header, 0);
  header.append(name);
  open_ = std::move(e);
  return append(header);
}

common::Status ZipWriter::deflate_some(int flush, std::string_view input) {
  z_stream& zs = *zs_;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  zs.avail_in = static_cast<uInt>(input.size());
  out_.resize(kDeflateOutBytes);
  while (true) {
    zs.next_out = reinterpret_cast<Bytef*>(out_.data());
    zs.avail_out = static_cast<uInt>(out_.size());
    const int rc = deflate(&zs, flush);
    if (rc == Z_STREAM_ERROR) {
      broken_ = true;
      return zlib_failure(zs, rc);
    }
    const std::size_t produced = out_.size() - zs.avail_out;
    if (produced > 0) {
      open_->compressed += produced;
      // Compressed output has the same cap as the input, since its size also goes into a 32-bit
      // field.
      if (open_->compressed > kMaxEntryBytes) {
        broken_ = true;
        return common::fail(std::string(kLargeFileMessage));
      }
      CORVANA_TRY(append(std::string_view(out_.data(), produced)));
    }
    // With Z_NO_FLUSH, leftover output space means zlib took all the input. With Z_FINISH, the
    // loop runs until Z_STREAM_END. If a round fills all 64 KiB of out_, the loop goes around
    // again.
    if (flush == Z_FINISH ? rc == Z_STREAM_END : zs.avail_out != 0) return {};
  }
}

common::Status ZipWriter::write(std::string_view data) {
  if (broken_ || finished_ || !open_) return broken_failure();
  // Fed in pieces that zlib's 32-bit counters can take.
  while (!data.empty()) {
    // Each piece is at most 1 GiB, so 3 GiB of data goes in three pieces that each fit uInt.
    const std::string_view piece = data.substr(0, 1u << 30);
    data.remove_prefix(piece.size());
    // The cap is checked before any counter moves, so data that would bring the size to
    // 4,294,967,295 is refused.
    if (open_->size + piece.size() > kMaxEntryBytes) {
      broken_ = true;
      return common::fail(std::string(kLargeFileMessage));
    }
    open_->size += piece.size();
    open_->crc = static_cast<std::uint32_t>(
        crc32(open_->crc, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(piece.size())));
    if (open_->method == ZipMethod::kDeflated) {
      CORVANA_TRY(deflate_some(Z_NO_FLUSH, piece));
    } else {
      open_->compressed += piece.size();
      CORVANA_TRY(append(piece));
    }
  }
  return {};
}

common::Status ZipWriter::complete_entry() {
  if (!open_) return {};
  // Z_FINISH drains the stream, and the stream is freed whether or not that succeeded.
  if (open_->method == ZipMethod::kDeflated && zs_) {
    auto finished = deflate_some(Z_FINISH, {});
    release_deflate();
    if (!finished) return finished;
  }
  Entry e = std::move(*open_);
  open_.reset();
  std::string fields;
  put32(fields, e.crc);
  put32(fields, static_cast<std::uint32_t>(e.compressed));
  put32(fields, static_cast<std::uint32_t>(e.size));
  // The local header's CRC field sits 14 bytes after its start.
  if (auto r = sink_.overwrite(e.offset + 14 - start_offset_, fields); !r) {
    broken_ = true;
    return r;
  }
  entries_.push_back(std::move(e));
  return {};
}

common::Status ZipWriter::write_end() {
  const std::uint64_t cd_start = position_;
  std::string record;
  for (const Entry& e : entries_) {
    record.clear();
    // Only the header offset can need ZIP64, since the sizes were capped. Its extra field is 12
    // bytes: the ID, the length 8, and the 64-bit offset.
    const bool offset_extra = !fits32(e.offset);
    put32(record, kCentralSignature);
    put16(record, kVersionMadeBy);
    put16(record, version_needed(e.method));
    put16(record, flags_of(e.name));
    put16(record, method_code(e.method));
    put16(record, kDosTime);
    put16(record, kDosDate);
    put32(record, e.crc);
    put32(record, static_cast<std::uint32_t>(e.compressed));
    put32(record, static_cast<std::uint32_t>(e.size));
    put16(record, static_cast<std::uint16_t>(e.name.size()));
    put16(record, offset_extra ? 12 : 0);
    put16(record, 0);  // comment length
    put16(record, 0);  // disk number
    put16(record, 0);  // internal attributes
    put32(record, kExternalAttributes);
    put32(record, field32(e.offset));
    record.append(e.name);
    if (offset_extra) {
      put16(record, kZip64ExtraId);
      put16(record, 8);
      put64(record, e.offset);
    }
    CORVANA_TRY(append(record));
  }
  const std::uint64_t cd_size = position_ - cd_start;
  const std::uint64_t count = entries_.size();

  std::string end;
  // For example, 70,000 entries exceed 0xFFFF, so the ZIP64 records come first and the classic
  // record holds 0xFFFF in both counts.
  if (count > kFull16 || !fits32(cd_start) || !fits32(cd_size)) {
    // ZIP64 end of central directory record, then its locator.
    const std::uint64_t zip64_end = position_;
    put32(end, kZip64EndSignature);
    // 44 is the bytes that follow the signature and this size field: 2+2+4+4+8+8+8+8.
    put64(end, 44);  // size of the rest of the record
    put16(end, kVersionMadeBy);
    put16(end, kVersionZip64);
    put32(end, 0);  // this disk
    put32(end, 0);  // disk of the central directory
    put64(end, count);
    put64(end, count);
    put64(end, cd_size);
    put64(end, cd_start);
    put32(end, kZip64LocatorSignature);
    put32(end, 0);  // disk of the ZIP64 end record
    put64(end, zip64_end);
    put32(end, 1);  // total disks
  }
  const auto count16 = static_cast<std::uint16_t>(std::min<std::uint64_t>(count, kFull16));
  put32(end, kEndSignature);
  put16(end, 0);
  put16(end, 0);
  put16(end, count16);
  put16(end, count16);
  put32(end, field32(cd_size));
  put32(end, field32(cd_start));
  put16(end, 0);  // comment length
  return append(end);
}

common::Status ZipWriter::finish() {
  if (broken_ || finished_) return broken_failure();
  // finished_ is set only after the end records are written, so a failure there leaves the writer
  // broken rather than finished.
  CORVANA_TRY(complete_entry());
  CORVANA_TRY(write_end());
  finished_ = true;
  return {};
}

}  // namespace corvana::backup
