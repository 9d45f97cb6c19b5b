#include "matcher/matcher.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/unicode.hpp"
#include "common/utf8.hpp"
#include "matcher/numbers.hpp"
#include "matcher/patterns.hpp"

namespace corvana::matcher {

namespace {

using model::EpisodeNumber;
using model::ParsedName;

// The outcome of an episode pattern that ends the search once it matches: the hit, or none when
// its number could not be read.
using Decision = std::optional<EpisodeHit>;

bool has_alphanumeric(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (common::is_alphanumeric(common::decode_utf8(text, pos))) return true;
  }
  return false;
}

// SXE and NXEP: season and episode groups; an unreadable group lets the next pattern try.
std::optional<EpisodeHit> season_episode_hit(PatternId id, std::string_view s) {
  const auto m = pattern(id).find(s);
  if (!m) return std::nullopt;
  const auto season = read_decimal(m->group_text(s, 1).value_or(""));
  const auto episode = read_decimal(m->group_text(s, 2).value_or(""));
  if (!season || !episode) return std::nullopt;
  return EpisodeHit{*season, *episode, m->whole().start, m->whole().end};
}

// XOFY, HASH_EP, DASH_EP and BRACKET_EP: group 1 is the episode of season 1.
std::optional<Decision> episode_only_hit(PatternId id, std::string_view s) {
  const auto m = pattern(id).find(s);
  if (!m) return std::nullopt;
  const auto episode = read_decimal(m->group_text(s, 1).value_or(""));
  if (!episode) return Decision{};
  return Decision{EpisodeHit{1, *episode, m->whole().start, m->whole().end}};
}

// EONLY: the span starts at the marker, not at the separator before it.
std::optional<Decision> e_marker_hit(std::string_view s) {
  const auto m = pattern(PatternId::Eonly).find(s);
  if (!m) return std::nullopt;
  const auto episode = read_decimal(m->group_text(s, 2).value_or(""));
  if (!episode) return Decision{};
  return Decision{EpisodeHit{1, *episode, m->group(1)->start, m->group(2)->end}};
}

// CN_EPISODE, with the season from the first CN_SEASON mark anywhere in the name; a season mark
// before the episode belongs to the span so that it leaves the title too.
std::optional<Decision> chinese_hit(std::string_view s) {
  const auto m = pattern(PatternId::CnEpisode).find(s);
  if (!m) return std::nullopt;
  const auto episode = read_numeral(m->group_text(s, 1).value_or(""));
  if (!episode) return Decision{};
  std::uint32_t season = 1;
  std::size_t start = m->whole().start;
  if (const auto sm = pattern(PatternId::CnSeason).find(s)) {
    season = read_numeral(sm->group_text(s, 1).value_or("")).value_or(1);
    start = std::min(start, sm->whole().start);
  }
  return Decision{EpisodeHit{season, *episode, start, m->whole().end}};
}

std::optional<EpisodeHit> find_episode(std::string_view s) {
  if (auto hit = season_episode_hit(PatternId::Sxe, s)) return hit;
  if (auto hit = season_episode_hit(PatternId::Nxep, s)) return hit;
  for (const PatternId id : {PatternId::Xofy, PatternId::HashEp, PatternId::DashEp}) {
    if (auto decided = episode_only_hit(id, s)) return *decided;
  }
  if (auto decided = e_marker_hit(s)) return *decided;
  if (auto decided = chinese_hit(s)) return *decided;
  if (auto decided = episode_only_hit(PatternId::BracketEp, s)) return *decided;
  return fallback_episode_number(s);
}

struct YearHit {
  std::int32_t year = 0;  // the year read
  Span span;              // the bytes it covers, brackets included
};

std::optional<YearHit> find_year(std::string_view s) {
  if (const auto m = pattern(PatternId::ParenYear).find(s)) {
    // A bracketed year that cannot be read settles the matter: no bare year is tried.
    const auto year = read_year(m->group_text(s, 1).value_or(""));
    if (!year) return std::nullopt;
    return YearHit{*year, m->whole()};
  }
  const auto all = pattern(PatternId::BareYear).find_all(s);
  if (all.empty()) return std::nullopt;
  const auto year = read_year(all.back().text(s));
  if (!year) return std::nullopt;
  return YearHit{*year, all.back().whole()};
}

// The name with the episode and year spans replaced by one space each; spans that overlap are
// replaced together.
std::string without_spans(std::string_view s, std::vector<Span> spans) {
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.start < b.start; });
  std::string out;
  std::size_t copied = 0;
  for (const Span& span : spans) {
    if (span.start < copied) {  // overlaps the span replaced before it
      copied = std::max(copied, span.end);
      continue;
    }
    out.append(s.substr(copied, span.start - copied));
    out.push_back(' ');
    copied = span.end;
  }
  out.append(s.substr(std::min(copied, s.size())));
  return out;
}

std::string raw_title(std::string_view s, const std::optional<EpisodeHit>& episode,
                      const std::optional<YearHit>& year) {
  std::vector<std::size_t> cuts;
  if (episode) cuts.push_back(episode->start);
  if (year) cuts.push_back(year->span.start);
  if (const auto m = pattern(PatternId::DcBeforeTag).find(s)) cuts.push_back(m->whole().start);
  if (!episode && !year) {
    if (const auto m = pattern(PatternId::Tags).find(s)) cuts.push_back(m->whole().start);
  }
  std::erase(cuts, std::size_t{0});
  if (!cuts.empty()) return std::string(s.substr(0, *std::min_element(cuts.begin(), cuts.end())));

  std::vector<Span> spans;
  if (episode) spans.push_back(Span{episode->start, episode->end});
  if (year) spans.push_back(year->span);
  return without_spans(s, std::move(spans));
}

std::string clean_title(std::string title) {
  if (const auto m = pattern(PatternId::LeadingGroup).find(title)) {
    const std::string_view rest = std::string_view(title).substr(m->whole().end);
    if (has_alphanumeric(rest)) title = std::string(rest);
  }
  if (const auto m = pattern(PatternId::Aka).find(title)) title.resize(m->whole().start);
  title = pattern(PatternId::Tags).replace_all(title, " ");
  title = pattern(PatternId::Relgroup).replace_first_with(title, [&](const Match& m) {
    return std::string(m.group_text(title, 1).value_or(""));
  });
  title = pattern(PatternId::Nonword).replace_all(title, " ");
  return std::string(common::trim(title));
}

// Text the patterns can match: invalid UTF-8 repaired, valid text untouched.
std::string_view valid_text(std::string_view text, std::string& storage) {
  if (common::is_valid_utf8(text)) return text;
  storage = common::to_valid_utf8(text);
  return storage;
}

// The season of the nearest season folder, if any.
std::optional<std::uint32_t> nearest_season(std::span<const std::string> parent_dirs) {
  for (const std::string& dir : parent_dirs) {
    if (auto season = season_from_dir_name(dir)) return season;
  }
  return std::nullopt;
}

// What match_file_name reads from a folder's name. A scan asks about the same folders for every
// file in them, so each thread keeps the answers for the last few names it was asked about; they
// depend on the name alone.
class FolderNameMemo {
 public:
  struct Entry {
    std::string name;
    std::optional<std::uint32_t> season;  // season_from_dir_name
    std::optional<ParsedName> parsed;     // parse_release_name, once asked for
  };

  static FolderNameMemo& of_thread() {
    thread_local FolderNameMemo memo;
    return memo;
  }

  Entry& of(std::string_view name) {
    for (std::size_t i = 0; i < used_; ++i) {
      if (entries_[i].name == name) return entries_[i];
    }
    Entry& e = entries_[next_];
    next_ = (next_ + 1) % entries_.size();
    used_ = std::max(used_, next_ == 0 ? entries_.size() : next_);
    e.name.assign(name);
    e.season = season_from_dir_name(name);
    e.parsed.reset();
    return e;
  }

  static const ParsedName& parsed(Entry& e) {
    if (!e.parsed) e.parsed = parse_release_name(e.name);
    return *e.parsed;
  }

 private:
  std::array<Entry, 4> entries_;  // a file's folders: its season folder, its work's, and above
  std::size_t next_ = 0;          // the entry to replace next
  std::size_t used_ = 0;          // entries holding a name
};

}  // namespace

ParsedName parse_release_name(std::string_view name) {
  const std::string s = common::to_lower(name);
  const auto episode = find_episode(s);
  const auto year = find_year(s);

  ParsedName parsed;
  parsed.title = clean_title(raw_title(s, episode, year));
  if (year) parsed.year = year->year;
  if (episode) parsed.episode = EpisodeNumber{episode->season, episode->episode};
  return parsed;
}

std::optional<std::uint32_t> season_from_dir_name(std::string_view dir_name) {
  std::string storage;
  const std::string_view s = valid_text(dir_name, storage);
  const auto m = pattern(PatternId::SeasonDir).find(s);
  if (!m) return std::nullopt;
  for (std::size_t n = 1; n <= 3; ++n) {
    if (const auto text = m->group_text(s, n)) return read_decimal(*text);
  }
  return 0;  // "special" or "specials"
}

std::optional<EpisodeHit> fallback_episode_number(std::string_view lowered) {
  std::string storage;
  const std::string_view s = valid_text(lowered, storage);

  // Both masks replace a match by as many spaces as it has bytes, so offsets stay those of `s`.
  const std::string unbracketed =
      pattern(PatternId::BracketBlock).replace_all_with(s, [&](const Match& m) {
        const auto content = m.group_text(s, 1).value_or("");
        if (pattern(PatternId::PureNum).is_match(content)) return std::string(m.text(s));
        return std::string(m.text(s).size(), ' ');
      });
  const std::string masked = pattern(PatternId::MaskSimple).replace_all_with(
      unbracketed, [&](const Match& m) { return std::string(m.text(unbracketed).size(), ' '); });

  const std::string_view view = masked;
  for (const Match& m : pattern(PatternId::BarePadded).find_all(view)) {
    const Span number = *m.group(1);
    const auto episode = read_decimal(view.substr(number.start, number.end - number.start));
    if (!episode || number.start == 0) continue;
    if (!has_alphanumeric(view.substr(0, number.start))) continue;
    if (pattern(PatternId::YearLead).is_match(view.substr(number.end))) continue;
    return EpisodeHit{1, *episode, number.start, number.end};
  }
  return std::nullopt;
}

ParsedName match_file_name(std::string_view stem, std::span<const std::string> parent_dirs) {
  // The name of the nearest folder that is not a season folder and has a title, if any.
  const auto named_folder = [&]() -> const ParsedName* {
    FolderNameMemo& memo = FolderNameMemo::of_thread();
    for (const std::string& dir : parent_dirs) {
      auto& folder = memo.of(dir);
      if (folder.season) continue;
      const ParsedName& named = FolderNameMemo::parsed(folder);
      if (!named.title.empty()) return &named;
    }
    return nullptr;
  };

  ParsedName parsed = parse_release_name(stem);
  if (!parsed.title.empty()) {
    if (parsed.year) return parsed;
    if (const ParsedName* folder = named_folder()) parsed.year = folder->year;
    return parsed;
  }

  // No title in the stem (E05, 第5集, S01E02): the work's name comes from the folders, and the
  // season from a season folder when there is one.
  if (const ParsedName* folder = named_folder()) {
    parsed.title = folder->title;
    if (!parsed.year) parsed.year = folder->year;
    if (parsed.episode) {
      if (auto season = nearest_season(parent_dirs)) parsed.episode->season = *season;
    }
  }
  return parsed;
}

}  // namespace corvana::matcher
