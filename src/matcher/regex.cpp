#define PCRE2_CODE_UNIT_WIDTH 8
#include "matcher/regex.hpp"

#include <pcre2.h>

#include <string>

#include "common/utf8.hpp"

namespace corvana::matcher {

namespace {

constexpr std::string_view kWordClass = R"([\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\p{Join_Control}])";

std::string word_boundary() {
  const std::string w(kWordClass);
  return "(?:(?<=" + w + ")(?!" + w + ")|(?<!" + w + ")(?=" + w + "))";
}

// One match block per thread, large enough for every pattern (compile() checks the group count).
class ThreadMatchData {
 public:
  ThreadMatchData() : data_(pcre2_match_data_create(kMaxGroups + 1, nullptr)) {}
  ThreadMatchData(const ThreadMatchData&) = delete;
  ThreadMatchData& operator=(const ThreadMatchData&) = delete;
  ~ThreadMatchData() { pcre2_match_data_free(data_); }
  pcre2_match_data* get() const { return data_; }

 private:
  pcre2_match_data* data_;  // owned; null only when PCRE2 ran out of memory
};

pcre2_match_data* thread_match_data() {
  thread_local ThreadMatchData data;
  return data.get();
}

std::string engine_message(int code) {
  PCRE2_UCHAR buffer[256];
  const int n = pcre2_get_error_message(code, buffer, sizeof buffer);
  if (n < 0) return "PCRE2 error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

}  // namespace

std::string rewrite_word_boundaries(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size() + 64);
  bool in_class = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size()) {
      if (pattern[i + 1] == 'b' && !in_class) {
        out += word_boundary();
      } else {
        out += c;
        out += pattern[i + 1];
      }
      ++i;
      continue;
    }
    if (!in_class && c == '[') {
      in_class = true;
      out += c;
      // A "]" right after "[" or "[^" is a literal member, not the end of the class.
      if (i + 1 < pattern.size() && pattern[i + 1] == '^') out += pattern[++i];
      if (i + 1 < pattern.size() && pattern[i + 1] == ']') out += pattern[++i];
      continue;
    }
    if (in_class && c == ']') in_class = false;
    out += c;
  }
  return out;
}

void Regex::CodeDeleter::operator()(pcre2_real_code_8* code) const { pcre2_code_free(code); }

Regex::~Regex() = default;

common::Result<Regex> Regex::compile(std::string_view name, std::string_view text) {
  const std::string rewritten = rewrite_word_boundaries(text);
  const std::string failure = std::string(name) + " 正则编译失败（编程错误）";
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(rewritten.data()), rewritten.size(),
                    PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY, &error, &offset, nullptr);
  if (!code) {
    return common::fail(failure, common::Error(engine_message(error) + " (offset " +
                                               std::to_string(offset) + ")"));
  }
  Regex regex(code);
  uint32_t groups = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
  if (groups > kMaxGroups) {
    return common::fail(failure, common::Error("too many capture groups: " +
                                               std::to_string(groups)));
  }
  // Without JIT support PCRE2 interprets the same program; the results are identical.
  (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  return regex;
}

std::optional<Match> Regex::find(std::string_view subject, std::size_t start) const {
  if (start > subject.size()) return std::nullopt;
  pcre2_match_data* data = thread_match_data();
  if (!data) return std::nullopt;
  const int rc = pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()),
                             subject.size(), start, 0, data, nullptr);
  // Anything but a match (no match, invalid UTF-8, resource limits) is no match. A match sets
  // pairs 0 to rc - 1 only; the block's later pairs may still hold an earlier match's groups.
  if (rc <= 0) return std::nullopt;
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
  const auto pairs = static_cast<std::size_t>(rc);
  std::array<std::optional<Span>, kMaxGroups> groups{};
  for (std::size_t n = 1; n <= kMaxGroups && n < pairs; ++n) {
    if (ov[2 * n] != PCRE2_UNSET) groups[n - 1] = Span{ov[2 * n], ov[2 * n + 1]};
  }
  return Match(Span{ov[0], ov[1]}, groups);
}

std::vector<Match> Regex::find_all(std::string_view subject) const {
  std::vector<Match> matches;
  std::size_t pos = 0;
  while (pos <= subject.size()) {
    auto m = find(subject, pos);
    if (!m) break;
    const Span whole = m->whole();
    matches.push_back(*m);
    if (whole.end > whole.start) {
      pos = whole.end;
    } else if (whole.end < subject.size()) {
      // An empty match: step over one character so the search moves on.
      pos = whole.end;
      common::decode_utf8(subject, pos);
    } else {
      break;
    }
  }
  return matches;
}

std::string Regex::replace_all(std::string_view subject, std::string_view with) const {
  return replace_all_with(subject, [with](const Match&) { return std::string(with); });
}

}  // namespace corvana::matcher
