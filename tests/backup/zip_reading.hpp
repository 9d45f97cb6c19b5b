// Reading back what the ZIP writer wrote, field by field, and through three independent readers:
// libzip, Info-ZIP's unzip -t and Python's zipfile.
#pragma once

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "backup/zip_sink.hpp"
#include "platform/process.hpp"

namespace corvana::testing {

// Keeps every byte in memory; the archive's first byte sits at `start` in the file.
class MemorySink final : public backup::ZipSink {
 public:
  common::Status append(std::string_view bytes) override {
    bytes_.append(bytes);
    return {};
  }
  common::Status overwrite(std::uint64_t offset, std::string_view bytes) override {
    if (offset + bytes.size() > bytes_.size()) return common::fail("past the end");
    bytes_.replace(static_cast<std::size_t>(offset), bytes.size(), bytes);
    return {};
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

inline std::uint16_t u16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b.at(at)) |
                                    static_cast<unsigned char>(b.at(at + 1)) << 8);
}
inline std::uint32_t u32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(u16(b, at)) | static_cast<std::uint32_t>(u16(b, at + 2)) << 16;
}
inline std::uint64_t u64(std::string_view b, std::size_t at) {
  return static_cast<std::uint64_t>(u32(b, at)) | static_cast<std::uint64_t>(u32(b, at + 4)) << 32;
}

// One local header as written.
struct LocalHeader {
  std::uint32_t signature, crc, compressed, size;
  std::uint16_t version_needed, flags, method, time, date, name_length, extra_length;
  std::string name;
};

inline LocalHeader local_header(std::string_view b, std::size_t at) {
  LocalHeader h{};
  h.signature = u32(b, at);
  h.version_needed = u16(b, at + 4);
  h.flags = u16(b, at + 6);
  h.method = u16(b, at + 8);
  h.time = u16(b, at + 10);
  h.date = u16(b, at + 12);
  h.crc = u32(b, at + 14);
  h.compressed = u32(b, at + 18);
  h.size = u32(b, at + 22);
  h.name_length = u16(b, at + 26);
  h.extra_length = u16(b, at + 28);
  h.name = std::string(b.substr(at + 30, h.name_length));
  return h;
}

// One central directory record as written.
struct CentralRecord {
  std::uint32_t signature, crc, compressed, size, external, offset;
  std::uint16_t made_by, version_needed, flags, method, time, date, name_length, extra_length,
      comment_length, disk, internal;
  std::string name;
  std::string extra;
  std::size_t length = 0;  // bytes of the whole record
};

inline CentralRecord central_record(std::string_view b, std::size_t at) {
  CentralRecord r{};
  r.signature = u32(b, at);
  r.made_by = u16(b, at + 4);
  r.version_needed = u16(b, at + 6);
  r.flags = u16(b, at + 8);
  r.method = u16(b, at + 10);
  r.time = u16(b, at + 12);
  r.date = u16(b, at + 14);
  r.crc = u32(b, at + 16);
  r.compressed = u32(b, at + 20);
  r.size = u32(b, at + 24);
  r.name_length = u16(b, at + 28);
  r.extra_length = u16(b, at + 30);
  r.comment_length = u16(b, at + 32);
  r.disk = u16(b, at + 34);
  r.internal = u16(b, at + 36);
  r.external = u32(b, at + 38);
  r.offset = u32(b, at + 42);
  r.name = std::string(b.substr(at + 46, r.name_length));
  r.extra = std::string(b.substr(at + 46 + r.name_length, r.extra_length));
  r.length = 46u + r.name_length + r.extra_length + r.comment_length;
  return r;
}

// The classic end record, the last 22 bytes of an archive without a comment.
struct EndRecord {
  std::uint32_t signature, cd_size, cd_offset;
  std::uint16_t disk, cd_disk, entries_here, entries, comment_length;
};

inline EndRecord end_record(std::string_view b) {
  const std::size_t at = b.size() - 22;
  return EndRecord{u32(b, at),      u32(b, at + 12), u32(b, at + 16), u16(b, at + 4),  u16(b, at + 6),
                   u16(b, at + 8),  u16(b, at + 10), u16(b, at + 20)};
}

// One entry as libzip reads it.
struct ReadEntry {
  std::string name;
  std::string content;
  std::uint16_t method = 0;
  std::uint32_t external = 0;
  std::uint8_t made_by_system = 0;
  std::int64_t mtime = 0;
  bool operator==(const ReadEntry&) const = default;
};

// Every entry of the archive at `path`, read and checked (CRC) by libzip.
inline std::vector<ReadEntry> read_with_libzip(const std::filesystem::path& path) {
  std::vector<ReadEntry> out;
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  EXPECT_NE(za, nullptr) << "libzip open error " << err;
  if (za == nullptr) return out;
  const zip_int64_t n = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    EXPECT_EQ(zip_stat_index(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st), 0);
    ReadEntry e;
    e.name = st.name;
    e.method = static_cast<std::uint16_t>(st.comp_method);
    e.mtime = static_cast<std::int64_t>(st.mtime);
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(za, static_cast<zip_uint64_t>(i), 0, &system, &attributes);
    e.made_by_system = system;
    e.external = attributes;
    zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    EXPECT_NE(f, nullptr) << e.name;
    if (f != nullptr) {
      char buf[65536];
      zip_int64_t got;
      while ((got = zip_fread(f, buf, sizeof buf)) > 0) e.content.append(buf, static_cast<std::size_t>(got));
      EXPECT_GE(got, 0) << "libzip read of " << e.name << ": " << zip_file_strerror(f);
      zip_fclose(f);
    }
    out.push_back(std::move(e));
  }
  zip_discard(za);
  return out;
}

// A program found on PATH, or none.
inline std::optional<std::filesystem::path> tool(std::string_view name) {
  return platform::find_program_on_path(name);
}

// `unzip -t` over the archive: its exit code and output.
inline platform::ProcessOutput unzip_test(const std::filesystem::path& archive) {
  const auto unzip = tool("unzip");
  EXPECT_TRUE(unzip.has_value()) << "unzip is not installed";
  if (!unzip) return {};
  auto r = platform::run_captured(*unzip, {"-t", archive.string()});
  EXPECT_TRUE(r.has_value());
  return r ? *r : platform::ProcessOutput{};
}

// Runs `script` with python3, the archive's path as sys.argv[1]; answers standard output.
inline std::string python_zipfile(const std::filesystem::path& archive, const std::string& script) {
  const auto python = tool("python3");
  EXPECT_TRUE(python.has_value()) << "python3 is not installed";
  if (!python) return {};
  auto r = platform::run_captured(*python, {"-c", script, archive.string()});
  EXPECT_TRUE(r.has_value());
  if (!r) return {};
  EXPECT_TRUE(r->status.success()) << r->err;
  return r->out;
}

// One line per entry as Python's zipfile sees it (after testzip found every CRC right):
// name|date_time|compress_type|flag_bits|create_system|create_version|extract_version|external_attr|size
inline constexpr const char* kPythonListing = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    if bad is not None:
        print("BAD", bad)
    for i in z.infolist():
        print("|".join(str(v) for v in (i.filename, i.date_time, i.compress_type, i.flag_bits,
              i.create_system, i.create_version, i.extract_version, hex(i.external_attr), i.file_size)))
)";

}  // namespace corvana::testing
