// The backup archive and the website export on a library of realistic size: 50,000 works (one
// file and five credits each, 10,000 people), 20,000 posters of 100 KB and 5,000 person photos of
// 20 KB in the data folder, built once.
//
// Times, on the warm cache:
//   - BM_ArchiveImages: the two image folders into a new archive through add_dir_to_zip (stored,
//     8 KiB reads, CRC, headers written back), as the backup does after its snapshot;
//   - BM_ZipStore: `zip -0 -r -q` of the same two folders, the baseline (budget: 1.5x);
//   - BM_WholeBackup: write_backup_zip with images, snapshot and deflated catalogue included;
//   - BM_SiteJson: export_site_json, every JSON file of the site under one hold of the lock, into
//     fresh folders;
//   - BM_SiteExport: prepare_site_data: the old data folder removed, the JSON phase, and the
//     incremental image copy (every image already there, as on every publish after the first);
//   - BM_WallQuery: the poster wall's one statement with its JSON, the export's baseline.
// At the end it prints the ratios.
#include <benchmark/benchmark.h>

#include "ratio_reporter.hpp"

#include <fcntl.h>

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "backup/backup_archive.hpp"
#include "backup/zip_sink.hpp"
#include "backup/zip_writer.hpp"
#include "db/media_query.hpp"
#include "db/mod.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"
#include "web_sync/site_export.hpp"
#include "web_sync/site_json.hpp"

namespace {

namespace fs = std::filesystem;
using namespace corvana;

constexpr int kWorks = 50'000;
constexpr int kPeople = 10'000;
constexpr int kCreditsPerWork = 5;
constexpr int kPosters = 20'000;
constexpr int kPhotos = 5'000;

struct Library {
  testing::TempDir dir;  // data/ with library.db and the images, out/ for archives, site/
  fs::path data;         // the data folder
  fs::path out;          // receives the archives
  fs::path site;         // the site folder
  db::DbHandle db;       // the catalogue
  std::string error;     // why building failed, if it did
};

void write_files(const fs::path& folder, int count, std::size_t bytes) {
  fs::create_directories(folder);
  std::string content(bytes, '\0');
  for (std::size_t i = 0; i < bytes; ++i) content[i] = static_cast<char>((i * 131 + 7) % 251);
  for (int i = 1; i <= count; ++i) {
    content[0] = static_cast<char>(i);  // no two files alike
    std::FILE* f = std::fopen((folder / fmt::format("{}.jpg", i)).c_str(), "wb");
    if (f != nullptr) {
      std::fwrite(content.data(), 1, content.size(), f);
      std::fclose(f);
    }
  }
}

common::Status fill(db::Transaction& tx) {
  const std::string now = "2024-01-01T00:00:00Z";
  CORVANA_TRY(tx->execute("INSERT INTO library_roots (root_uuid, current_path) VALUES ('r', '/m')"));
  for (int p = 1; p <= kPeople; ++p) {
    CORVANA_TRY(tx->execute(
        "INSERT INTO people (tmdb_id, name, profile_path, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?4)",
        p, fmt::format("演员{}", p), fmt::format("people/{}.jpg", p), now));
  }
  for (int w = 1; w <= kWorks; ++w) {
    CORVANA_TRY(tx->execute(
        "INSERT INTO media_items (tmdb_id, media_type, title, normalized_name, year, overview, poster_path, "
        "vote_average, runtime, genres, production_countries, created_at, updated_at) "
        "VALUES (?1, 'movie', ?2, ?2, ?3, ?4, ?5, 7.5, 120, '[\"剧情\"]', '[\"US\"]', ?6, ?6)",
        w, fmt::format("作品 {}", w), 1950 + w % 70, "一段简介。", fmt::format("posters/{}.jpg", w), now));
    const auto id = tx->last_insert_rowid();
    CORVANA_TRY(tx->execute(
        "INSERT INTO video_files (media_item_id, library_root_id, relative_path, file_name, file_size, "
        "quality_label, quality_rank, status, created_at, updated_at) "
        "VALUES (?1, 1, ?2, ?3, 1000000, '1080p', 1080, 'active', ?4, ?4)",
        id, fmt::format("Films\\{}.mkv", w), fmt::format("{}.mkv", w), now));
    for (int c = 0; c < kCreditsPerWork; ++c) {
      CORVANA_TRY(tx->execute(
          "INSERT INTO media_credits (media_item_id, person_id, credit_type, character, sort_order) "
          "VALUES (?1, ?2, ?3, ?4, ?5)",
          id, (w * 7 + c * 1013) % kPeople + 1, c == 0 ? "director" : "cast", fmt::format("角色{}", c), c));
    }
  }
  return {};
}

Library& library() {
  static const std::unique_ptr<Library> lib = [] {
    auto l = std::make_unique<Library>();
    l->data = l->dir / "data";
    l->out = l->dir / "out";
    l->site = l->dir / "site";
    fs::create_directories(l->out);
    write_files(l->data / "posters", kPosters, 100 * 1024);
    write_files(l->data / "people", kPhotos, 20 * 1024);
    auto db = db::open_database(l->data / "library.db");
    if (!db) {
      l->error = common::error_to_string(db.error());
      return l;
    }
    l->db = *db;
    if (auto filled = db::with_tx(*l->db, [](db::Transaction& tx) { return fill(tx); }); !filled) {
      l->error = common::error_to_string(filled.error());
      return l;
    }
    // The first publish copies every image; the timed ones find them all in place.
    if (auto first = web_sync::prepare_site_data(*l->db, l->data, l->site); !first) {
      l->error = common::error_to_string(first.error());
    }
    return l;
  }();
  return *lib;
}

bool skip_if_broken(benchmark::State& state, const Library& lib) {
  if (lib.error.empty()) return false;
  state.SkipWithError(lib.error.c_str());
  return true;
}

void BM_ArchiveImages(benchmark::State& state) {
  Library& lib = library();
  if (skip_if_broken(state, lib)) return;
  const fs::path archive = lib.out / "images.zip";
  for (auto _ : state) {
    fs::remove(archive);
    backup::FileZipSink sink(platform::UniqueFd(::open(archive.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)));
    backup::ZipWriter writer(sink);
    for (const char* folder : {"posters", "people"}) {
      if (auto added = backup::add_dir_to_zip(writer, folder, lib.data / folder); !added) {
        state.SkipWithError(common::error_to_string(added.error()).c_str());
        return;
      }
    }
    if (!writer.finish() || !sink.close() || writer.entry_count() != kPosters + kPhotos) {
      state.SkipWithError("the archive was not completed");
      return;
    }
  }
  fs::remove(archive);
  state.SetItemsProcessed(state.iterations() * (kPosters + kPhotos));
}
BENCHMARK(BM_ArchiveImages)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ZipStore(benchmark::State& state) {
  Library& lib = library();
  const auto zip = platform::find_program_on_path("zip");
  if (skip_if_broken(state, lib)) return;
  if (!zip) {
    state.SkipWithError("zip is not installed");
    return;
  }
  const fs::path archive = lib.out / "baseline.zip";
  for (auto _ : state) {
    fs::remove(archive);
    auto r = platform::run_captured(
        *zip, {"-0", "-r", "-q", archive.string(), (lib.data / "posters").string(), (lib.data / "people").string()});
    if (!r || !r->status.success()) {
      state.SkipWithError("zip failed");
      return;
    }
  }
  fs::remove(archive);
  state.SetItemsProcessed(state.iterations() * (kPosters + kPhotos));
}
BENCHMARK(BM_ZipStore)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WholeBackup(benchmark::State& state) {
  Library& lib = library();
  if (skip_if_broken(state, lib)) return;
  for (auto _ : state) {
    auto answer = backup::write_backup_zip(*lib.db, lib.data, lib.out.string(), true);
    if (!answer) {
      state.SkipWithError(common::error_to_string(answer.error()).c_str());
      return;
    }
    state.PauseTiming();
    fs::remove(*answer);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_WholeBackup)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_SiteJson(benchmark::State& state) {
  Library& lib = library();
  if (skip_if_broken(state, lib)) return;
  const fs::path data = lib.site / "data";
  for (auto _ : state) {
    // Fresh folders, as prepare_site_data leaves them.
    state.PauseTiming();
    fs::remove_all(data);
    fs::create_directories(data / "media");
    fs::create_directories(data / "person");
    state.ResumeTiming();
    auto counts = web_sync::export_site_json(*lib.db, data);
    if (!counts || counts->media_count != static_cast<std::uint64_t>(kWorks)) {
      state.SkipWithError(counts ? "works missing" : common::error_to_string(counts.error()).c_str());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kWorks);
}
BENCHMARK(BM_SiteJson)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SiteExport(benchmark::State& state) {
  Library& lib = library();
  if (skip_if_broken(state, lib)) return;
  for (auto _ : state) {
    auto counts = web_sync::prepare_site_data(*lib.db, lib.data, lib.site);
    if (!counts || counts->media_count != static_cast<std::uint64_t>(kWorks)) {
      state.SkipWithError(counts ? "works missing" : common::error_to_string(counts.error()).c_str());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kWorks);
}
BENCHMARK(BM_SiteExport)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WallQuery(benchmark::State& state) {
  Library& lib = library();
  if (skip_if_broken(state, lib)) return;
  for (auto _ : state) {
    auto json = db::with_conn_media_wall(*lib.db, db::MediaQuery{});
    if (!json) {
      state.SkipWithError(common::error_to_string(json.error()).c_str());
      return;
    }
    benchmark::DoNotOptimize(json->data());
  }
  state.SetItemsProcessed(state.iterations() * kWorks);
}
BENCHMARK(BM_WallQuery)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  corvana::bench::RatioReporter reporter;
  if (!corvana::bench::run_benchmarks(argc, argv, reporter)) return 1;
  if (const auto r = reporter.ratio("BM_ArchiveImages", "BM_ZipStore")) {
    std::printf("archiving the images takes %.2fx the time of zip -0 -r (budget: 1.5x)\n", *r);
  }
  for (const char* name : {"BM_SiteJson", "BM_SiteExport"}) {
    if (const auto r = reporter.ratio(name, "BM_WallQuery")) {
      std::printf("%s takes %.1fx the time of the poster wall query with its JSON\n", name, *r);
    }
  }
  return 0;
}
