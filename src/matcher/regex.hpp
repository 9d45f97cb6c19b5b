// A compiled PCRE2 pattern and the few operations the filename matcher runs with it.
//
// Regex::compile() turns a pattern text into a JIT-compiled PCRE2 program (UTF, UCP,
// DOLLAR_ENDONLY) after rewrite_word_boundaries(); the program is immutable afterwards and may be
// matched from any number of threads at once. Each thread keeps one PCRE2 match block of its own,
// and every operation copies the spans out of it before returning, so callbacks may match again.
//
// Subjects are UTF-8 and every span is a byte offset into the subject passed in. A subject that is
// not valid UTF-8, or any other engine error, counts as "no match": callers that need meaningful
// results repair their text first (common::to_valid_utf8).
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

struct pcre2_real_code_8;

namespace corvana::matcher {

// A half-open byte range [start, end) of a subject.
struct Span {
  std::size_t start = 0;  // first byte
  std::size_t end = 0;    // one past the last byte
  friend bool operator==(const Span&, const Span&) = default;
};

// The most capture groups any of the matcher's patterns has.
inline constexpr std::size_t kMaxGroups = 3;

// The spans of one match: the whole match and each capture group that took part.
class Match {
 public:
  Match(Span whole, std::array<std::optional<Span>, kMaxGroups> groups)
      : whole_(whole), groups_(groups) {}

  Span whole() const { return whole_; }
  // Group `n` (1-based), or nothing when it did not take part.
  std::optional<Span> group(std::size_t n) const {
    return n >= 1 && n <= kMaxGroups ? groups_[n - 1] : std::nullopt;
  }
  // The text of group `n` in `subject`; nothing when the group did not take part.
  std::optional<std::string_view> group_text(std::string_view subject, std::size_t n) const {
    const auto span = group(n);
    if (!span) return std::nullopt;
    return subject.substr(span->start, span->end - span->start);
  }
  std::string_view text(std::string_view subject) const {
    return subject.substr(whole_.start, whole_.end - whole_.start);
  }

 private:
  Span whole_;                                        // the whole match
  std::array<std::optional<Span>, kMaxGroups> groups_;  // groups 1..kMaxGroups
};

class Regex {
 public:
  // Compiles `text` (after rewrite_word_boundaries). A failure carries "<name> 正则编译失败（编程错误）"
  // over PCRE2's description of the fault.
  static common::Result<Regex> compile(std::string_view name, std::string_view text);

  Regex(Regex&&) noexcept = default;
  Regex& operator=(Regex&&) noexcept = default;
  ~Regex();

  // The leftmost match starting at or after byte `start`. Look-behind still sees the text before
  // `start`, so a search that continues after an earlier match keeps its context.
  std::optional<Match> find(std::string_view subject, std::size_t start = 0) const;

  bool is_match(std::string_view subject) const { return find(subject).has_value(); }

  // Every non-overlapping match, left to right.
  std::vector<Match> find_all(std::string_view subject) const;

  // `subject` with every match replaced by `with`.
  std::string replace_all(std::string_view subject, std::string_view with) const;

  // `subject` with every match replaced by make(match).
  template <class F>
  std::string replace_all_with(std::string_view subject, F&& make) const {
    std::string out;
    std::size_t copied = 0;
    for (const Match& m : find_all(subject)) {
      out.append(subject.substr(copied, m.whole().start - copied));
      out.append(make(m));
      copied = m.whole().end;
    }
    out.append(subject.substr(copied));
    return out;
  }

  // `subject` with its first match replaced by make(match); `subject` itself when nothing matched.
  template <class F>
  std::string replace_first_with(std::string_view subject, F&& make) const {
    const auto m = find(subject);
    if (!m) return std::string(subject);
    std::string out(subject.substr(0, m->whole().start));
    out.append(make(*m));
    out.append(subject.substr(m->whole().end));
    return out;
  }

 private:
  struct CodeDeleter {
    void operator()(pcre2_real_code_8* code) const;
  };
  explicit Regex(pcre2_real_code_8* code) : code_(code) {}

  std::unique_ptr<pcre2_real_code_8, CodeDeleter> code_;  // compiled, JIT-compiled when possible
};

// The pattern with every `\b` outside a character class replaced by a look-around over the
// Unicode word class [\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\p{Join_Control}]. PCRE2's own `\b` under
// UCP counts only letters, numbers and "_" as word characters, so a combining mark would end a
// word. Escaped backslashes and `[\b]` are left alone; the patterns use neither \Q…\E nor POSIX
// bracket classes, which this does not parse.
std::string rewrite_word_boundaries(std::string_view pattern);

}  // namespace corvana::matcher
