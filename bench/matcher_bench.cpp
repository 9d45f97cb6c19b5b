// Parsing release names: the matcher's cost per new file of a scan. Reports names per second
// (items_per_second) over a fixed list of a few thousand made-up names in film and episode forms,
// Latin and Chinese. The patterns are compiled before the timed loop, once per process.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "matcher/matcher.hpp"

namespace {

using namespace corvana;

// Dotted title words. spaced() turns the dots into spaces for the fansub and bracketed-year forms;
// the other forms keep them.
constexpr std::array<const char*, 16> kLatin = {
    "The.Long.Road",  "Silent.Harbor",  "Night.Train",     "Glass.Garden",
    "Iron.Coast",     "A.Quiet.Place.Between", "Blue.Meridian", "Old.Town.Road.Trip",
    "Paper.Moons",    "The.Last.Orchard", "Red.Valley",    "Winter.Letters",
    "North.Station",  "Hollow.Hills",   "Star.Divers",     "Little.Lanterns",
};
constexpr std::array<const char*, 12> kChinese = {
    "流浪之城", "山海长歌", "夜行列车", "白鹭湾", "长安小馆", "雪国来信",
    "星河旅人", "江湖旧事", "北方车站", "纸月亮", "红谷", "青石巷",
};
// 1080p and 2160p each appear twice, so together they take about two picks in three.
constexpr std::array<const char*, 6> kResolution = {"2160p", "1080p", "720p", "480p", "1080p", "2160p"};
constexpr std::array<const char*, 6> kSource = {"BluRay", "WEB-DL", "WEBRip", "HDTV", "REMUX", "BDRip"};
constexpr std::array<const char*, 6> kCodec = {"x264", "x265", "HEVC", "H.264", "AVC", "10bit.x265"};
constexpr std::array<const char*, 6> kAudio = {"DTS-HD.MA.5.1", "AAC2.0", "DDP5.1.Atmos", "TrueHD.7.1",
                                               "FLAC", "AC3"};
constexpr std::array<const char*, 6> kGroup = {"GROUP", "FGT", "SPARKS", "NTb", "CtrlHD", "RARBG"};
// Season and episode numerals for the Chinese episode form, mixing single characters with compound
// numerals.
constexpr std::array<const char*, 10> kCnNumber = {"一", "二", "三", "五", "八", "十", "十二", "二十",
                                                   "二十三", "一百零五"};

// A small deterministic generator so that every run parses the same list.
class Picker {
 public:
  // Linear congruential step modulo 2^32, where unsigned overflow wraps by definition. The low
  // bits of such a generator cycle quickly, so only the top 24 bits are returned. From the seed
  // 12345 the state becomes 87,628,868 and the first call returns 342,300.
  std::uint32_t next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }
  template <class A>
  const char* pick(const A& items) {
    // Each call advances the state, so one Picker yields a single fixed sequence of choices.
    return items[next() % items.size()];
  }
  // Yields 1..max, zero-padded to two digits: with max 12 it ranges over "01" to "12".
  std::string two_digits(std::uint32_t max) { return fmt::format("{:02}", 1 + next() % max); }
  // Years 1950 to 2024.
  std::uint32_t year() { return 1950 + next() % 75; }

 private:
  // Fixed seed. make_names builds a fresh Picker on each call, so both benchmarks get the same
  // names for the same count.
  std::uint32_t state_ = 12345;
};

// Works byte by byte. A '.' byte never occurs inside a multi-byte UTF-8 character, so only ASCII
// dots change.
std::string spaced(const char* dotted) {
  std::string s = dotted;
  for (char& c : s) {
    if (c == '.') c = ' ';
  }
  return s;
}

std::vector<std::string> make_names(std::size_t count) {
  Picker p;
  std::vector<std::string> names;
  names.reserve(count);
  while (names.size() < count) {
    std::string name;
    // The form is chosen by position modulo 8, so the eight forms rotate evenly: 4000 names give
    // 500 of each.
    switch (names.size() % 8) {
      case 0:  // film, scene style
        name = fmt::format("{}.{}.{}.{}.{}.{}-{}", p.pick(kLatin), p.year(), p.pick(kResolution),
                           p.pick(kSource), p.pick(kAudio), p.pick(kCodec), p.pick(kGroup));
        break;
      case 1:  // episode, scene style
        name = fmt::format("{}.S{}E{}.{}.{}.{}-{}", p.pick(kLatin), p.two_digits(12),
                           p.two_digits(24), p.pick(kResolution), p.pick(kSource), p.pick(kCodec),
                           p.pick(kGroup));
        break;
      case 2:  // fansub episode
        name = fmt::format("[{}] {} - {} [{}][ABCD{}]", p.pick(kGroup), spaced(p.pick(kLatin)),
                           p.two_digits(26), p.pick(kResolution), 1000 + p.next() % 9000);
        break;
      case 3:  // Chinese episode with season
        name = fmt::format("{} 第{}季 第{}集", p.pick(kChinese), p.pick(kCnNumber),
                           p.pick(kCnNumber));
        break;
      case 4:  // Chinese film
        name = fmt::format("{}.{}.{}.WEB-DL.{}", p.pick(kChinese), p.year(), p.pick(kResolution),
                           p.pick(kCodec));
        break;
      case 5:  // plain film with a bracketed year
        name = fmt::format("{} ({})", spaced(p.pick(kLatin)), p.year());
        break;
      case 6:  // padded episode number only
        name = fmt::format("{} {} [{}]", p.pick(kChinese), p.two_digits(30), p.pick(kResolution));
        break;
      default:  // edition and cut
        name = fmt::format("{}.{}.Directors.Cut.Extended.{}.{}", p.pick(kLatin), p.year(),
                           p.pick(kResolution), p.pick(kSource));
        break;
    }
    names.push_back(std::move(name));
  }
  return names;
}

void BM_ParseReleaseNames(benchmark::State& state) {
  // The list is built before timing starts, so generating names is not measured.
  const auto names = make_names(static_cast<std::size_t>(state.range(0)));
  // This untimed first call pays the pattern compilation, so the loop measures parsing alone.
  benchmark::DoNotOptimize(matcher::parse_release_name(names.front()));  // compiles the patterns
  for (auto _ : state) {
    for (const auto& name : names) benchmark::DoNotOptimize(matcher::parse_release_name(name));
  }
  // Items are iterations times names: 10 iterations over 4000 names report 40,000 items.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(names.size()));
}
BENCHMARK(BM_ParseReleaseNames)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_MatchFileNameInSeasonFolders(benchmark::State& state) {
  const auto names = make_names(static_cast<std::size_t>(state.range(0)));
  // Every name is matched under the same two parent folders, a season folder and a titled folder
  // with a year.
  const std::vector<std::string> parents = {"Season 02", "Silent Harbor (2019)"};
  // Untimed warm-up call, as above.
  benchmark::DoNotOptimize(matcher::match_file_name(names.front(), parents));
  for (auto _ : state) {
    for (const auto& name : names) {
      benchmark::DoNotOptimize(matcher::match_file_name(name, parents));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(names.size()));
}
BENCHMARK(BM_MatchFileNameInSeasonFolders)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which runs every registered benchmark.
BENCHMARK_MAIN();
