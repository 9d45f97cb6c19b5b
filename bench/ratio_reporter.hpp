// A console reporter that also keeps each benchmark's wall time per iteration, so a program can
// print the ratio of two benchmarks it ran side by side (ours against a baseline) at the end.
// With --benchmark_repetitions the figure is the median of the repetitions.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvana::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
        const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
        seconds_[run.run_name.function_name].push_back(seconds);
        if (!run.run_name.args.empty()) {
          seconds_[run.run_name.function_name + "/" + run.run_name.args].push_back(seconds);
        }
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Seconds per iteration of the benchmark `name`, if it ran: a function ("BM_Find") or one of
  // its arguments ("BM_Find/100000"). The median of its repetitions (of all its arguments' runs
  // when named by function alone and run with several).
  std::optional<double> seconds(const std::string& name) const {
    const auto it = seconds_.find(name);
    if (it == seconds_.end()) return std::nullopt;
    std::vector<double> runs = it->second;
    std::ranges::sort(runs);
    const std::size_t mid = runs.size() / 2;
    return runs.size() % 2 == 1 ? runs[mid] : (runs[mid - 1] + runs[mid]) / 2;
  }

  // The time of `ours` over the time of `base`, when both ran.
  std::optional<double> ratio(const std::string& ours, const std::string& base) const {
    const auto a = seconds(ours);
    const auto b = seconds(base);
    if (!a || !b || *b <= 0) return std::nullopt;
    return *a / *b;
  }

 private:
  std::map<std::string, std::vector<double>> seconds_;  // name -> seconds per iteration, per run
};

// Runs the benchmarks the command line selects, reporting through `reporter`; false when the
// command line holds an argument that Google Benchmark does not know.
inline bool run_benchmarks(int argc, char** argv, RatioReporter& reporter) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return true;
}

}  // namespace corvana::bench
