/*
 * Holds the text of every matcher pattern and compiles each one lazily into a process-wide slot.
 * pattern() looks up the slot by PatternId, compiles pattern_text() under that slot's once_flag,
 * and hands out a reference that stays valid for the rest of the process, since the slot array is
 * never freed. kDefs must list its entries in PatternId order, because both def() and slots()
 * index by the enum's value.
 */
#include "matcher/patterns.hpp"

#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace corvana::matcher {

// Alternatives are tried left to right, so hdr10\+? comes before hdr; the splices in kDefs wrap
// the list in (?: … ), which keeps its pipes from splitting the surrounding pattern.
const std::string_view kTagAlts =
    R"re(\d{3,4}x\d{3,4}|\d+audio|2160p|1080p|720p|480p|uhd|hq|imax|3d|hdr10\+?|hdr|dovi|dv|dolby ?vision|hlg|sdr|bluray|blu-ray|bdrip|dvdrip|web-?dl|webrip|hdtv|remux|hybrid|open ?matte|despecialized|fan ?edit|repack|proper|extended|unrated|uncut|remastered|theatrical|redux|director'?s?[ .]?cut|final[ .]?cut|special[ .]?edition|collectors?[ .]?edition|criterion(?:[ .]?collection)?|anniversary|editions?|nf|amzn|dsnp|atvp|hmax|hulu|itunes|ac3|x26[45]|h\.?26[45]|hevc|avc|vc-1|mpeg-?2|xvid|divx|10bit|8bit|truehd(?:\s?\d(?:\.\d)?)?|atmos(?:\s?\d(?:\.\d)?)?|dts(?:-hd)?(?: ?ma)?(?:\s?\d(?:\.\d)?)?|e-?ac-?3(?:\s?\d(?:\.\d)?)?|ddp?(?:\s?\d(?:\.\d)?)?|aac(?:\s?\d(?:\.\d)?)?|lpcm(?:\s?\d(?:\.\d)?)?|pcm(?:\s?\d(?:\.\d)?)?|flac(?:\s?\d(?:\.\d)?)?|opus|mlp|mp3|season ?\d{1,2}|s\d{1,2})re";

namespace {

// One pattern as written. A spliced pattern is `before` + TAG_ALTS + `after`.
struct PatternDef {
  std::string_view name;   // upper-case name, used in the compile-failure message
  std::string_view before;  // the text, or the part before TAG_ALTS
  std::string_view after;   // the part after TAG_ALTS; empty when not spliced
  bool spliced;             // TAG_ALTS goes between `before` and `after`
};

// In the order of PatternId.
constexpr std::array<PatternDef, kPatternCount> kDefs{{
    {"SXE", R"re((?i)s(\d{1,2})[ ._-]?e(\d{1,3}))re", "", false},
    {"NXEP", R"re(\b(\d{1,2})x(\d{1,3})\b)re", "", false},
    {"XOFY", R"re((?i)\b(\d{1,3})\s*of\s*\d{1,3}\b)re", "", false},
    {"HASH_EP", R"re(#\s*(\d{1,3})(?:[^\p{L}\p{N}]|$))re", "", false},
    {"DASH_EP", R"re(\s+-\s+(\d{1,3})(?:[^\p{L}\p{N}]|$))re", "", false},
    {"EONLY", R"re((?i)(?:^|[^a-z0-9])(ep?)(\d{1,3})\b)re", "", false},
    {"CN_EPISODE", R"re(第\s*([一二两三四五六七八九十百零〇\d]{1,5})\s*[集话話期])re", "", false},
    {"BRACKET_EP", R"re(\[(\d{1,3})\])re", "", false},
    {"CN_SEASON", R"re(第\s*([一二两三四五六七八九十百零〇\d]{1,4})\s*季)re", "", false},
    {"PAREN_YEAR", R"re([\(\[]((?:19|20)\d{2})[\)\]])re", "", false},
    {"BARE_YEAR", R"re(\b(?:19|20)\d{2}\b)re", "", false},
    {"DC_BEFORE_TAG", R"re((?i)\b(?:dc|ee)[ ._-]+(?:)re", R"re(|(?:19|20)\d{2})\b)re", true},
    {"TAGS", R"re((?i)\b(?:)re", R"re()\b)re", true},
    {"LEADING_GROUP", R"re(^\s*\[[^\]]*\]\s*)re", "", false},
    {"AKA", R"re((?i)\baka\b)re", "", false},
    {"RELGROUP", R"re((?i)([\s\d])-[a-z0-9]+\s*$)re", "", false},
    {"NONWORD", R"re([^\p{L}\p{N}]+)re", "", false},
    {"BRACKET_BLOCK", R"re(\[([^\]]*)\])re", "", false},
    {"PURE_NUM", R"re(^\d{1,3}$)re", "", false},
    {"MASK_SIMPLE", R"re((?i)\d{3,4}x\d{3,4}|\b(?:2160|1080|720|480|576)p\b|x26[45]|h\.?26[45]|\b(?:10|8)bit\b|\b\d{2,3}(?:\.\d+)?fps\b|\b[0-9a-f]{8}\b|\d{5,})re", "", false},
    {"BARE_PADDED", R"re((?:^|[^\p{L}\p{N}])(0\d{1,2})(?:[^\p{L}\p{N}]|$))re", "", false},
    {"YEAR_LEAD", R"re(^[^\p{L}\p{N}]*(?:19|20)\d{2}\b)re", "", false},
    {"SEASON_DIR", R"re((?i)^\s*(?:season[ ._-]?(\d{1,2})|s(\d{1,2})|第\s*(\d{1,2})\s*季|specials?)\s*$)re", "", false},
}};

// The process-wide home of one compiled pattern.
struct Slot {
  std::once_flag once;                 // guards the one compilation
  std::optional<Regex> regex;          // set by the first use, read-only afterwards
  std::atomic<std::size_t> compiles{0};  // compilations so far (stays 1)
};

// Never destroyed: threads still matching while the process exits keep valid patterns.
std::array<Slot, kPatternCount>& slots() {
  // The function-local static is initialised once even when threads race on the first call.
  static auto* all = new std::array<Slot, kPatternCount>();
  return *all;
}

// at() throws std::out_of_range for a value outside the table instead of reading past it.
const PatternDef& def(PatternId id) { return kDefs.at(static_cast<std::size_t>(id)); }

}  // namespace

std::string_view pattern_name(PatternId id) { return def(id).name; }

// For TAGS the result is (?i)\b(?: + kTagAlts + )\b, so a tag matches only as a whole word;
// DC_BEFORE_TAG's after-part adds a year as one more alternative.
std::string pattern_text(PatternId id) {
  const PatternDef& d = def(id);
  std::string text(d.before);
  if (d.spliced) {
    text += kTagAlts;
    text += d.after;
  }
  return text;
}

const Regex& pattern(PatternId id) {
  Slot& slot = slots().at(static_cast<std::size_t>(id));
  // A throwing compilation leaves the flag unset under std::call_once, so a later call runs the
  // lambda again.
  std::call_once(slot.once, [&] {
    slot.compiles.fetch_add(1, std::memory_order_relaxed);
    auto compiled = Regex::compile(pattern_name(id), pattern_text(id));
    if (!compiled) throw std::logic_error(common::error_to_string(compiled.error()));
    slot.regex.emplace(std::move(*compiled));
  });
  // No lock is needed here: returning from call_once synchronises with the completed compilation,
  // and regex is never written again.
  return *slot.regex;
}

std::size_t pattern_compile_count(PatternId id) {
  // Only reads the counter and never compiles, so a pattern not yet used reports 0.
  return slots().at(static_cast<std::size_t>(id)).compiles.load(std::memory_order_relaxed);
}

}  // namespace corvana::matcher
