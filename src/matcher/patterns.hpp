// The 23 named regular expressions that read release-style file and folder names.
//
// Each pattern is compiled on its first use through pattern(), under a one-time guard of its own,
// and then kept read-only for the rest of the process; threads that ask for the same pattern at the
// same time get one compiled program. Every pattern but SEASON_DIR is meant for lower-cased text
// (the matcher lower-cases first). TAG_ALTS is never compiled alone: it is spliced into TAGS and
// DC_BEFORE_TAG.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "matcher/regex.hpp"

namespace corvana::matcher {

enum class PatternId : std::size_t {
  // episode search, in the order the matcher tries them
  Sxe,
  Nxep,
  Xofy,
  HashEp,
  DashEp,
  Eonly,
  CnEpisode,
  BracketEp,
  // season and year
  CnSeason,
  ParenYear,
  BareYear,
  // title
  DcBeforeTag,
  Tags,
  LeadingGroup,
  Aka,
  Relgroup,
  Nonword,
  // last-resort episode number
  BracketBlock,
  PureNum,
  MaskSimple,
  BarePadded,
  YearLead,
  // season folders
  SeasonDir,
};

inline constexpr std::size_t kPatternCount = 23;

// The alternation of release tags shared by TAGS and DC_BEFORE_TAG.
extern const std::string_view kTagAlts;

// The upper-case name of a pattern ("SXE", "TAG_ALTS" is not one).
std::string_view pattern_name(PatternId id);

// The pattern's text as written, TAG_ALTS spliced in, before the word-boundary rewrite.
std::string pattern_text(PatternId id);

// The compiled pattern, compiled on first use. A pattern that does not compile is a programming
// error: this throws std::logic_error with "<NAME> 正则编译失败（编程错误）" and PCRE2's reason.
const Regex& pattern(PatternId id);

// How many times this process has compiled the pattern (0 before its first use, then 1).
std::size_t pattern_compile_count(PatternId id);

}  // namespace corvana::matcher
