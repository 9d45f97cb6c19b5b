// Writes a catalogue of realistic size for timing the program itself (bench/webview_bench.mjs):
//
//   bench_seed_library <data folder> <media folder> [--works N] [--posters K]
//
// 1. the media folder becomes the one library root: its marker, and one empty sparse file per
//    active file row, of the row's size and modification time, so the automatic scan at start-up
//    finds the whole library unchanged;
// 2. <data folder>/library.db is made by the program's own open_database and filled by
//    seed_catalogue (N works, default 50,000; six people per work) in one transaction;
// 3. <data folder>/posters receives every matched work's poster: K distinct JPEG pictures
//    (default 500; 0 writes none) of a poster's usual 342 × 513, and the other posters as hard
//    links to them, so each card asks for its own file without filling the disk.
// An existing library.db is never touched: the program refuses and ends with 1.
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "catalogue_seed.hpp"
#include "common/error.hpp"
#include "common/stored_path.hpp"
#include "db/mod.hpp"
#include "platform/unique_fd.hpp"
#include "platform/uuid.hpp"
#include "scan/library_root_disk.hpp"

namespace {

namespace fs = std::filesystem;
using namespace corvana;

constexpr int kPosterWidth = 342;
constexpr int kPosterHeight = 513;

struct Options {
  fs::path data;               // receives library.db and posters/
  fs::path media;              // the library root
  std::int64_t works = 50'000;  // films and series together
  std::int64_t posters = 500;   // distinct poster pictures
};

bool parse_count(std::string_view text, std::int64_t& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out >= 0;
}

bool parse_options(int argc, char** argv, Options& options) {
  std::vector<std::string_view> folders;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if ((arg == "--works" || arg == "--posters") && i + 1 < argc) {
      if (!parse_count(argv[++i], arg == "--works" ? options.works : options.posters)) return false;
    } else if (arg.starts_with("--")) {
      return false;
    } else {
      folders.push_back(arg);
    }
  }
  if (folders.size() != 2 || options.works < 5) return false;
  options.data = fs::absolute(folders[0]);
  options.media = fs::absolute(folders[1]);
  return true;
}

// The rows of a one-column query, as text.
common::Result<std::vector<std::string>> column(db::Db& db, std::string_view sql) {
  return db.with_conn([&](db::Connection& conn) -> common::Result<std::vector<std::string>> {
    CORVANA_TRY_ASSIGN(db::Statement stmt, conn.prepare_cached(sql));
    std::vector<std::string> rows;
    while (true) {
      CORVANA_TRY_ASSIGN(const bool has_row, stmt.step());
      if (!has_row) return rows;
      CORVANA_TRY_ASSIGN(std::string value, stmt.get<std::string>(0));
      rows.push_back(std::move(value));
    }
  });
}

common::Status make_sparse_file(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return common::fail(fmt::format("创建目录失败：{}：{}", path.parent_path().string(), ec.message()));
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0 || ::ftruncate(fd.get(), bench::kSeededFileSize) != 0) {
    return common::fail(fmt::format("写入文件失败：{}", path.string()));
  }
  const timespec times[2] = {{bench::kSeededFileMtime, 0}, {bench::kSeededFileMtime, 0}};
  if (::futimens(fd.get(), times) != 0) {
    return common::fail(fmt::format("设置修改时间失败：{}", path.string()));
  }
  return {};
}

// A picture with a poster's detail: a vertical gradient of the picture's own hue, a band of
// title-like blocks and grain, so it compresses like a real poster (some tens of KiB).
common::Status write_poster(const fs::path& path, std::int64_t n) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, kPosterWidth, kPosterHeight);
  if (pixbuf == nullptr) return common::fail("无法创建图片");
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  std::uint32_t seed = static_cast<std::uint32_t>(n) * 2654435761u + 1;
  const int r0 = static_cast<int>(n * 53 % 200), g0 = static_cast<int>(n * 97 % 200),
            b0 = static_cast<int>(n * 31 % 200);
  for (int y = 0; y < kPosterHeight; ++y) {
    for (int x = 0; x < kPosterWidth; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int grain = static_cast<int>(seed >> 27) - 16;
      const bool block = y > 380 && y < 440 && x > 30 && x < 312 && (x / 24 + y / 20) % 3 != 0;
      const int shade = block ? 230 : 0;
      guchar* p = pixels + y * stride + x * 3;
      p[0] = static_cast<guchar>(std::clamp(shade + r0 + y / 10 + grain, 0, 255));
      p[1] = static_cast<guchar>(std::clamp(shade + g0 + x / 8 + grain, 0, 255));
      p[2] = static_cast<guchar>(std::clamp(shade + b0 + (x + y) / 12 + grain, 0, 255));
    }
  }
  GError* error = nullptr;
  const bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "jpeg", &error, "quality", "85", nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    const std::string text = error != nullptr ? error->message : "";
    if (error != nullptr) g_error_free(error);
    return common::fail(fmt::format("写入海报失败：{}：{}", path.string(), text));
  }
  return {};
}

common::Status write_posters(db::Db& db, const fs::path& data, std::int64_t distinct) {
  if (distinct == 0) return {};
  CORVANA_TRY_ASSIGN(const auto paths,
                     column(db, "SELECT poster_path FROM media_items "
                                "WHERE poster_path IS NOT NULL ORDER BY id"));
  fs::create_directories(data / "posters");
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const fs::path target = data / paths[i];
    if (static_cast<std::int64_t>(i) < distinct) {
      CORVANA_TRY(write_poster(target, static_cast<std::int64_t>(i)));
      continue;
    }
    std::error_code ec;
    fs::create_hard_link(data / paths[i % static_cast<std::size_t>(distinct)], target, ec);
    if (ec) return common::fail(fmt::format("创建链接失败：{}：{}", target.string(), ec.message()));
  }
  return {};
}

common::Status generate(const Options& options) {
  const fs::path db_path = options.data / "library.db";
  if (fs::exists(db_path)) return common::fail(fmt::format("已存在，未改动：{}", db_path.string()));
  fs::create_directories(options.data);
  fs::create_directories(options.media);
  const std::string uuid = platform::new_uuid_v4();
  CORVANA_TRY(scan::write_root_marker(options.media, uuid));

  CORVANA_TRY_ASSIGN(const db::DbHandle db, db::open_database(db_path));
  const bench::SeedShape shape{.works = options.works, .people = options.works * 6,
                               .root_uuid = uuid, .root_path = options.media.string()};
  CORVANA_TRY_ASSIGN(const auto seeded,
                     db->with_tx([&](db::Transaction& tx) { return bench::seed_catalogue(tx, shape); }));

  CORVANA_TRY_ASSIGN(const auto files,
                     column(*db, "SELECT relative_path FROM video_files WHERE status = 'active'"));
  for (const auto& stored : files) {
    CORVANA_TRY(make_sparse_file(common::resolve_stored_path(options.media, stored)));
  }
  CORVANA_TRY(write_posters(*db, options.data, options.posters));
  fmt::print("{} works ({} films, {} series), {} files on disk, {}\n", seeded.films + seeded.series,
             seeded.films, seeded.series, files.size(), db_path.string());
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse_options(argc, argv, options)) {
    fmt::print(stderr,
               "usage: bench_seed_library <data folder> <media folder> [--works N (≥ 5)] "
               "[--posters K]\n");
    return 2;
  }
  if (auto done = generate(options); !done) {
    fmt::print(stderr, "{}\n", common::error_to_string(done.error()));
    return 1;
  }
  return 0;
}
