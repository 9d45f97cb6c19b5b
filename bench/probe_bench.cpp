// The built-in container readers against a MediaInfo process, on the same MP4 and Matroska files.
// Each benchmark probes every file once per iteration; at the end the program prints how many times
// faster the readers are (the probe's budget asks for at least 20).
#include <benchmark/benchmark.h>

#include "ratio_reporter.hpp"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "scan/mediainfo.hpp"
#include "scan/probe.hpp"

namespace {

namespace fs = std::filesystem;
using namespace corvana;

// Found from this source file, so the program runs from any folder.
const fs::path kMedia = fs::path(__FILE__).parent_path().parent_path() / "tests" / "fixtures" / "media";

const std::vector<fs::path>& files() {
  static const std::vector<fs::path> list = [] {
    std::vector<fs::path> out;
    for (const char* name : {"h264_aac_text.mp4", "h264_aac_text_faststart.mp4", "aac_7_1.mp4", "hevc_hev1.mp4",
                             "h264_ac3.mp4", "vp9.mp4", "hevc_hdr10.mkv", "live.mkv", "vp9.webm"}) {
      out.push_back(kMedia / name);
    }
    return out;
  }();
  return list;
}

void BM_BuiltInReaders(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& f : files()) {
      auto probe = scan::probe_video(f, std::nullopt);
      if (!probe) {
        state.SkipWithError(("built-in reader failed on " + f.string()).c_str());
        return;
      }
      benchmark::DoNotOptimize(probe);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files().size()));
}
BENCHMARK(BM_BuiltInReaders)->Unit(benchmark::kMicrosecond);

void BM_MediainfoProcess(benchmark::State& state) {
  const auto mediainfo = scan::locate_mediainfo(std::nullopt);
  if (!mediainfo) {
    state.SkipWithError("mediainfo not found");
    return;
  }
  for (auto _ : state) {
    for (const auto& f : files()) {
      auto probe = scan::run_mediainfo(*mediainfo, f);
      if (!probe) {
        state.SkipWithError(("mediainfo failed on " + f.string()).c_str());
        return;
      }
      benchmark::DoNotOptimize(probe);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files().size()));
}
BENCHMARK(BM_MediainfoProcess)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  corvana::bench::RatioReporter reporter;
  if (!corvana::bench::run_benchmarks(argc, argv, reporter)) return 1;
  if (const auto r = reporter.ratio("BM_MediainfoProcess", "BM_BuiltInReaders")) {
    std::printf("built-in readers are %.0fx faster than a MediaInfo process (budget: at least 20x)\n", *r);
  }
  return 0;
}
