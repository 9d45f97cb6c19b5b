// The ZIP writer's bytes, field by field, and the archive read back by libzip, unzip and Python.
#include "backup/zip_writer.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "backup/backup_archive.hpp"
#include "backup/zip_reading.hpp"
#include "backup/zip_sink.hpp"
#include "support/temp_dir.hpp"

namespace corvana::backup {
namespace {

using testing::central_record;
using testing::end_record;
using testing::local_header;
using testing::MemorySink;
using testing::u16;
using testing::u32;
using testing::u64;

// Seeds zlib's crc32 with 0 over the whole input, giving the value the writer must store in both
// the local header and the central record. The cast to uInt limits it to inputs under 4 GiB, far
// above the sample data.
std::uint32_t crc_of(std::string_view data) {
  return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Negative window bits make zlib inflate a raw deflate stream with no zlib header or trailer, as
// method 8 stores it. A single Z_FINISH call into a fixed 1 MiB buffer must reach the stream end,
// so an entry that inflates to more than 1 MiB fails here.
std::string inflate_raw(std::string_view data) {
  z_stream zs{};
  inflateInit2(&zs, -MAX_WBITS);
  std::string out(1 << 20, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
  // Trims the unused tail of the 1 MiB buffer so the result compares equal to the original data.
  out.resize(zs.total_out);
  inflateEnd(&zs);
  return out;
}

// Turns a failed Status into a test failure that carries the error's text.
void must(const common::Status& s) { ASSERT_TRUE(s) << common::error_to_string(s.error()); }

// One entry to write: its name in the archive, its method and its full content.
struct Source {
  std::string name;
  ZipMethod method;
  std::string data;
};

std::string repeated(std::string_view unit, std::size_t times) {
  std::string s;
  for (std::size_t i = 0; i < times; ++i) s += unit;
  return s;
}

// Covers a compressible deflated entry (21-byte unit times 4000 gives 84000 bytes), a 2-byte
// deflated one, an empty stored one, a stored one with a non-ASCII name, and a 20000-byte stored
// one. The explicit length of 22 keeps the embedded NUL. The vector is static, so every test sees
// the same order.
const std::vector<Source>& sample_entries() {
  static const std::vector<Source> entries = {
      {"library.db", ZipMethod::kDeflated, repeated("SQLite format 3 page ", 4000)},
      {"config.json", ZipMethod::kDeflated, "{}"},
      {"posters/empty.jpg", ZipMethod::kStored, ""},
      {"posters/海报/剧照.jpg", ZipMethod::kStored, std::string("\xFF\xD8\xFF\xE0 jpeg bytes \0 here", 22)},
      {"people/p.jpg", ZipMethod::kStored, repeated("x", 20000)},
  };
  return entries;
}

// Each entry arrives in two writes split at size/2. The empty entry gets two empty writes and "{}"
// gets one byte per write, so the writer must accept zero-length and tiny pieces.
void write_entries(ZipWriter& w, const std::vector<Source>& entries) {
  for (const auto& e : entries) {
    must(w.start_entry(e.name, e.method));
    // In two pieces, as a copy through a buffer would give them.
    must(w.write(std::string_view(e.data).substr(0, e.data.size() / 2)));
    must(w.write(std::string_view(e.data).substr(e.data.size() / 2)));
  }
  must(w.finish());
}

TEST(ZipWriter, EveryHeaderFieldOfEveryEntry) {
  MemorySink sink;
  ZipWriter w(sink);
  write_entries(w, sample_entries());
  const std::string& b = sink.bytes();

  // Local headers are walked one after another from offset 0, which works only because each header
  // is followed directly by its name and data, with no extra field.
  std::size_t at = 0;
  std::vector<std::size_t> offsets;
  for (const auto& e : sample_entries()) {
    SCOPED_TRACE(e.name);
    offsets.push_back(at);
    const auto h = local_header(b, at);
    const bool deflated = e.method == ZipMethod::kDeflated;
    // The UTF-8 flag 0x0800 is expected exactly when some name byte has its high bit set. Of the
    // samples, only the 海报 name qualifies, and Python shows it as flag_bits 2048.
    const bool utf8 = std::any_of(e.name.begin(), e.name.end(), [](char ch) { return (ch & 0x80) != 0; });
    EXPECT_EQ(h.signature, 0x04034b50u);
    EXPECT_EQ(h.version_needed, deflated ? 20 : 10);
    EXPECT_EQ(h.flags, utf8 ? 0x0800 : 0);
    EXPECT_EQ(h.method, deflated ? 8 : 0);
    EXPECT_EQ(h.time, 0);
    // Time 0 and date 0x0021 read back in Python as (1980, 1, 1, 0, 0, 0), per the expected
    // listing below.
    EXPECT_EQ(h.date, 0x0021);
    EXPECT_EQ(h.crc, crc_of(e.data));
    EXPECT_EQ(h.size, e.data.size());
    EXPECT_EQ(h.extra_length, 0);
    EXPECT_EQ(h.name, e.name);
    // The data starts 30 + name_length bytes in because extra_length was just checked to be 0.
    const std::string_view data = std::string_view(b).substr(at + 30 + h.name_length, h.compressed);
    EXPECT_EQ(deflated ? inflate_raw(data) : std::string(data), e.data);
    // Only stored entries have their compressed size checked directly. For deflated ones,
    // inflating exactly h.compressed bytes back to the original covers it.
    if (!deflated) {
      EXPECT_EQ(h.compressed, e.data.size());
    }
    at += 30 + h.name_length + h.compressed;
  }

  const auto end = end_record(b);
  EXPECT_EQ(end.signature, 0x06054b50u);
  // The directory must begin right where the last entry's data ends.
  EXPECT_EQ(end.cd_offset, at);
  EXPECT_EQ(end.entries, sample_entries().size());
  EXPECT_EQ(end.entries_here, sample_entries().size());
  EXPECT_EQ(end.disk, 0);
  EXPECT_EQ(end.cd_disk, 0);
  EXPECT_EQ(end.comment_length, 0);
  // The file size equals the directory start plus cd_size plus 22 bytes, so no ZIP64 records sit
  // between them in this small archive.
  EXPECT_EQ(b.size(), at + end.cd_size + 22) << "nothing between the directory and the end record";

  for (std::size_t i = 0; i < sample_entries().size(); ++i) {
    const auto& e = sample_entries()[i];
    SCOPED_TRACE(e.name);
    const auto local = local_header(b, offsets[i]);
    // Central records are read back to back from the directory start, each one advanced by its own
    // length, which includes name, extra and comment.
    const auto r = central_record(b, at);
    EXPECT_EQ(r.signature, 0x02014b50u);
    // The high byte 3 and low byte 0x2D = 45 match Python's create_system 3 and create_version 45
    // in the listing below.
    EXPECT_EQ(r.made_by, 0x032D);
    EXPECT_EQ(r.version_needed, local.version_needed);
    EXPECT_EQ(r.flags, local.flags);
    EXPECT_EQ(r.method, local.method);
    EXPECT_EQ(r.time, 0);
    EXPECT_EQ(r.date, 0x0021);
    EXPECT_EQ(r.crc, local.crc);
    EXPECT_EQ(r.compressed, local.compressed);
    EXPECT_EQ(r.size, local.size);
    EXPECT_EQ(r.extra_length, 0);
    EXPECT_EQ(r.comment_length, 0);
    EXPECT_EQ(r.disk, 0);
    EXPECT_EQ(r.internal, 0);
    EXPECT_EQ(r.external, 0x81A40000u);
    EXPECT_EQ(r.offset, offsets[i]);
    EXPECT_EQ(r.name, e.name);
    at += r.length;
  }
}

TEST(ZipWriter, AnEmptyArchiveIsTheEndRecordAlone) {
  MemorySink sink;
  ZipWriter w(sink);
  must(w.finish());
  // An empty archive is the 22-byte end record alone: its 4-byte signature followed by 18 zero
  // bytes, since there are no entries, no directory and no comment.
  EXPECT_EQ(sink.bytes(), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

std::filesystem::path write_archive_file(const testing::TempDir& dir, const std::vector<Source>& entries) {
  const auto path = dir / "a.zip";
  // O_EXCL makes opening fail if a.zip already exists, so each TempDir holds one archive. The
  // Zip64 test therefore makes a new directory per count.
  FileZipSink sink(platform::UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)));
  ZipWriter w(sink);
  write_entries(w, entries);
  // The close result is checked before the external readers open the file.
  EXPECT_TRUE(sink.close());
  return path;
}

TEST(ZipWriter, ReadBackByLibzipUnzipAndPython) {
  testing::TempDir dir;
  const auto path = write_archive_file(dir, sample_entries());

  // libzip opens with ZIP_CHECKCONS and reads every entry to its end, so bad CRCs or inconsistent
  // headers show up here.
  const auto entries = testing::read_with_libzip(path);
  ASSERT_EQ(entries.size(), sample_entries().size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& want = sample_entries()[i];
    EXPECT_EQ(entries[i].name, want.name);
    EXPECT_EQ(entries[i].content, want.data) << want.name;
    EXPECT_EQ(entries[i].method, want.method == ZipMethod::kDeflated ? ZIP_CM_DEFLATE : ZIP_CM_STORE);
    EXPECT_EQ(entries[i].made_by_system, ZIP_OPSYS_UNIX);
    EXPECT_EQ(entries[i].external, 0x81A40000u);
  }

  const auto unzip = testing::unzip_test(path);
  EXPECT_TRUE(unzip.status.success()) << unzip.out << unzip.err;
  EXPECT_NE(unzip.out.find("No errors detected"), std::string::npos) << unzip.out;

  // Each expected line checks name, date, method, flags, made-by system and version, needed
  // version, attributes and size. 84000 is 21 bytes times 4000, and 2048 appears only on the
  // non-ASCII name.
  EXPECT_EQ(testing::python_zipfile(path, testing::kPythonListing),
            "library.db|(1980, 1, 1, 0, 0, 0)|8|0|3|45|20|0x81a40000|84000\n"
            "config.json|(1980, 1, 1, 0, 0, 0)|8|0|3|45|20|0x81a40000|2\n"
            "posters/empty.jpg|(1980, 1, 1, 0, 0, 0)|0|0|3|45|10|0x81a40000|0\n"
            "posters/海报/剧照.jpg|(1980, 1, 1, 0, 0, 0)|0|2048|3|45|10|0x81a40000|22\n"
            "people/p.jpg|(1980, 1, 1, 0, 0, 0)|0|0|3|45|10|0x81a40000|20000\n");
}

// The ZIP64 end record and locator, when present, just before the classic end record.
struct Zip64End {
  // entries is the total count, cd_size and cd_offset describe the directory, and record_offset is
  // the record's absolute position.
  std::uint64_t entries, cd_size, cd_offset, record_offset;
};

// The 20-byte locator must sit directly before the 22-byte classic end record, with the 56-byte
// record directly before it. A ZIP64 end counts as absent only when the locator signature is
// missing. `start` converts buffer positions into archive offsets.
std::optional<Zip64End> zip64_end(std::string_view b, std::uint64_t start) {
  if (b.size() < 22 + 20 + 56) return std::nullopt;
  const std::size_t locator = b.size() - 22 - 20;
  if (u32(b, locator) != 0x07064b50) return std::nullopt;
  const std::size_t record = locator - 56;
  EXPECT_EQ(u32(b, record), 0x06064b50u);
  // The record's size field excludes its own 4-byte signature and the 8-byte size itself: 56 - 12
  // = 44.
  EXPECT_EQ(u64(b, record + 4), 44u);
  EXPECT_EQ(u16(b, record + 12), 0x032D);
  EXPECT_EQ(u16(b, record + 14), 45);
  EXPECT_EQ(u64(b, record + 24), u64(b, record + 32)) << "entries here and in all";
  EXPECT_EQ(u64(b, locator + 8), start + record) << "the locator points at the record";
  EXPECT_EQ(u32(b, locator + 16), 1u);
  // Reads from the record: +32 is the total entry count, +40 the directory size and +48 the
  // directory offset. +24 holds the per-disk count checked above.
  return Zip64End{u64(b, record + 32), u64(b, record + 40), u64(b, record + 48), start + record};
}

// 65535 entries still fit the classic 16-bit count, while 65536 do not. Each entry costs 30 + 6
// header bytes and 46 + 6 directory bytes, so 65536 entries put the directory at only 2359296. The
// count alone has to trigger ZIP64.
TEST(ZipWriter, Zip64EndRecordsFrom65536Entries) {
  for (const std::size_t count : {std::size_t{65535}, std::size_t{65536}}) {
    SCOPED_TRACE(count);
    testing::TempDir dir;
    std::vector<Source> entries;
    // "f{:05}" gives 6-character names f00000 through f65535, which is the 6 in the size
    // arithmetic.
    for (std::size_t i = 0; i < count; ++i) entries.push_back({fmt::format("f{:05}", i), ZipMethod::kStored, ""});
    const auto path = write_archive_file(dir, entries);

    const std::string bytes = testing::read_file(path);
    const auto end = end_record(bytes);
    const auto z64 = zip64_end(bytes, 0);
    const std::uint64_t cd_offset = count * (30 + 6);
    // The classic end record caps its count at 0xFFFF once the real count no longer fits.
    EXPECT_EQ(end.entries, std::min<std::size_t>(count, 0xFFFF));
    EXPECT_EQ(end.cd_offset, cd_offset);
    EXPECT_EQ(end.cd_size, count * (46 + 6));
    if (count == 65535) {
      EXPECT_FALSE(z64.has_value());
    } else {
      ASSERT_TRUE(z64.has_value());
      EXPECT_EQ(z64->entries, count);
      EXPECT_EQ(z64->cd_offset, cd_offset);
      EXPECT_EQ(z64->cd_size, count * (46 + 6));
    }

    const auto read = testing::read_with_libzip(path);
    ASSERT_EQ(read.size(), count);
    EXPECT_EQ(read.back().name, fmt::format("f{:05}", count - 1));
    EXPECT_EQ(testing::python_zipfile(
                  path, "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nprint(len(z.infolist()), z.infolist()[-1].filename)"),
              fmt::format("{} f{:05}\n", count, count - 1));
    EXPECT_TRUE(testing::unzip_test(path).status.success());
  }
}

TEST(ZipWriter, LocalHeaderOffsetsThatDoNotFitIn32BitsGetTheZip64Field) {
  struct Case {
    std::uint64_t start;      // offset of the one entry's local header
    bool offset_extra;        // the central record carries the ZIP64 field
  };
  const Case cases[] = {
      {0xFFFFFFFEull, false},   // the largest value the field holds
      {0xFFFFFFFFull, true},    // the field's "see ZIP64" marker itself
      {0x100000000ull, true},   // past 4 GiB
      {0x123456789Aull, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    MemorySink sink;
    // The writer is told its first byte lies at c.start, while the sink holds only bytes from
    // there. Offsets in the records are therefore c.start plus the buffer position.
    ZipWriter w(sink, c.start);
    must(w.start_entry("a.jpg", ZipMethod::kStored));
    must(w.write("abc"));
    must(w.finish());
    const std::string& b = sink.bytes();
    EXPECT_EQ(local_header(b, 0).extra_length, 0) << "local headers never carry an extra field";
    // The directory follows a 30-byte header, the 5-byte name "a.jpg" and the 3 data bytes.
    const std::size_t cd = 30 + 5 + 3;
    const auto r = central_record(b, cd);
    EXPECT_EQ(r.name, "a.jpg");
    if (c.offset_extra) {
      EXPECT_EQ(r.offset, 0xFFFFFFFFu);
      // The ZIP64 extra holds header ID 0x0001, a data size of 8 and the 64-bit offset, 12 bytes
      // in all.
      ASSERT_EQ(r.extra.size(), 12u);
      EXPECT_EQ(u16(r.extra, 0), 0x0001);
      EXPECT_EQ(u16(r.extra, 2), 8);
      EXPECT_EQ(u64(r.extra, 4), c.start);
    } else {
      EXPECT_EQ(r.offset, c.start);
      EXPECT_EQ(r.extra, "");
    }
    // The directory itself starts past the 32-bit range in every case: ZIP64 end records.
    const auto z64 = zip64_end(b, c.start);
    ASSERT_TRUE(z64.has_value());
    EXPECT_EQ(z64->cd_offset, c.start + cd);
    EXPECT_EQ(z64->cd_size, r.length);
    const auto end = end_record(b);
    EXPECT_EQ(end.cd_offset, 0xFFFFFFFFu);
    EXPECT_EQ(end.cd_size, r.length);
    EXPECT_EQ(end.entries, 1);
  }
}

TEST(ZipWriter, CentralDirectoryOffsetThresholds) {
  struct Case {
    std::uint64_t start;  // where the (empty) directory begins
    bool zip64;
  };
  // With no entries the directory begins at c.start. 0xFFFFFFFE still fits the field, but
  // 0xFFFFFFFF is the field's marker value and needs ZIP64 like anything larger.
  for (const Case c : {Case{0xFFFFFFFEull, false}, Case{0xFFFFFFFFull, true}, Case{0x100000000ull, true}}) {
    SCOPED_TRACE(c.start);
    MemorySink sink;
    ZipWriter w(sink, c.start);
    must(w.finish());
    EXPECT_EQ(zip64_end(sink.bytes(), c.start).has_value(), c.zip64);
    EXPECT_EQ(end_record(sink.bytes()).cd_offset, c.zip64 ? 0xFFFFFFFFu : c.start);
  }
}

// Counts what it is given and keeps only the headers and records: appends shorter than the 1 MiB
// pieces of data, with their offsets, and the fields written back. Fails every append once
// `fail_after` bytes went in.
class CountingSink final : public ZipSink {
 public:
  common::Status append(std::string_view bytes) override {
    // A refused append leaves `appended` unchanged, so the count reflects only bytes accepted.
    if (appended + bytes.size() > fail_after) return common::fail("No space left on device");
    // Data reaches the sink in large pieces, so the 4096-byte cut keeps headers and records and
    // drops entry data.
    if (bytes.size() < 4096) kept.emplace_back(appended, std::string(bytes));
    appended += bytes.size();
    return {};
  }
  // Write-backs always succeed and are only recorded, so fail_after never affects them.
  common::Status overwrite(std::uint64_t offset, std::string_view bytes) override {
    written_back.emplace_back(offset, std::string(bytes));
    return {};
  }
  std::uint64_t appended = 0;
  std::uint64_t fail_after = UINT64_MAX;
  std::vector<std::pair<std::uint64_t, std::string>> kept;          // offset, bytes
  std::vector<std::pair<std::uint64_t, std::string>> written_back;  // offset, bytes
};

// 0xFFFFFFFF in a size field reads as "see ZIP64", and sizes have no ZIP64 form here: the entry
// that would reach it is refused, the one just below it is written with its size as it is.
TEST(ZipWriter, AnEntryHoldsAtMost4294967294Bytes) {
  const std::string mib(1 << 20, '\0');
  for (const bool one_more : {false, true}) {
    SCOPED_TRACE(one_more ? "0xFFFFFFFF bytes" : "0xFFFFFFFE bytes");
    CountingSink sink;
    ZipWriter w(sink);
    must(w.start_entry("posters/big.jpg", ZipMethod::kStored));
    for (int i = 0; i < 4095; ++i) must(w.write(mib));
    // 4095 full MiB plus one MiB short by 2 bytes gives 4096 MiB - 2 = 2^32 - 2. The expected
    // total adds the 30-byte header and the 15-byte name "posters/big.jpg".
    must(w.write(std::string_view(mib).substr(2)));  // 2^32 - 2 bytes
    ASSERT_EQ(sink.appended, 30u + 15u + 0xFFFFFFFEull);
    if (one_more) {
      const auto r = w.write("x");
      ASSERT_FALSE(r);
      EXPECT_EQ(common::error_to_string(r.error()), "Large file option has not been set");
      EXPECT_EQ(sink.appended, 30u + 15u + 0xFFFFFFFEull) << "the refused byte is not written";
      // After the refusal, even starting another entry fails.
      EXPECT_FALSE(w.start_entry("next", ZipMethod::kStored)) << "the writer takes nothing more";
      continue;
    }
    must(w.finish());
    // The local header's CRC and sizes, written back after the data.
    ASSERT_EQ(sink.written_back.size(), 1u);
    // Offset 14 is the local header's CRC field. The 12 bytes written back there are CRC,
    // compressed size at +4 and size at +8.
    EXPECT_EQ(sink.written_back[0].first, 14u);
    EXPECT_EQ(u32(sink.written_back[0].second, 4), 0xFFFFFFFEu) << "compressed size";
    EXPECT_EQ(u32(sink.written_back[0].second, 8), 0xFFFFFFFEu) << "uncompressed size";
    // The central record follows the data, without a ZIP64 field.
    ASSERT_GE(sink.kept.size(), 2u);
    // kept[0] is the local header. kept[1] is the central record, which starts exactly where the
    // data ends.
    EXPECT_EQ(sink.kept[1].first, 30u + 15u + 0xFFFFFFFEull);
    const auto r = central_record(sink.kept[1].second, 0);
    EXPECT_EQ(r.compressed, 0xFFFFFFFEu);
    EXPECT_EQ(r.size, 0xFFFFFFFEu);
    EXPECT_EQ(r.extra, "");
  }
}

TEST(ZipWriter, CopyFailuresNameTheSourceFile) {
  testing::TempDir dir;
  const auto source = dir.write("a.jpg", std::string(20000, 'a'));
  CountingSink sink;
  // 10000 lets the local header through but fails partway through the 20000 bytes of data, so the
  // error names the source path.
  sink.fail_after = 10000;
  ZipWriter w(sink);
  const auto r = add_file_to_zip(w, "posters/a.jpg", source, ZipMethod::kStored);
  ASSERT_FALSE(r);
  EXPECT_EQ(common::error_to_string(r.error()), "压缩文件失败：" + source.string() + ": No space left on device");

  CountingSink full;
  // With no room at all, starting the entry fails, and the error names the entry's archive name
  // instead of the source path.
  full.fail_after = 0;
  ZipWriter w2(full);
  const auto started = add_file_to_zip(w2, "posters/a.jpg", source, ZipMethod::kStored);
  ASSERT_FALSE(started);
  EXPECT_EQ(common::error_to_string(started.error()), "写入 zip 条目失败：posters/a.jpg: No space left on device");

  ZipWriter w3(sink);
  // Opening a missing source fails before anything is appended, and the error carries the path and
  // the system's error text.
  const auto missing = add_file_to_zip(w3, "posters/b.jpg", dir / "b.jpg", ZipMethod::kStored);
  ASSERT_FALSE(missing);
  EXPECT_EQ(common::error_to_string(missing.error()),
            "打开待压缩文件失败：" + (dir / "b.jpg").string() + ": No such file or directory");
}

}  // namespace
}  // namespace corvana::backup
