#include "common/ascii.hpp"
#include "scan/walk_names.hpp"

#include <algorithm>
#include <array>

#include "common/unicode.hpp"
#include "common/utf8.hpp"
#include "platform/path_components.hpp"

namespace corvana::scan {

namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 16> kVideoExtensions = {
    "mkv", "mp4", "avi", "mov", "wmv", "flv", "m4v", "mpg",
    "mpeg", "vob", "iso", "ts", "m2ts", "webm", "rm", "rmvb",
};

constexpr std::array<std::string_view, 4> kDiscFragmentExtensions = {"m2ts", "mpls", "vob", "evo"};

// Tested as parts of a folder name.
constexpr std::array<std::string_view, 13> kExtraFolderFragments = {
    "预告", "花絮", "特辑", "彩蛋", "幕后", "番外", "片花", "附加", "访谈", "采访", "特典", "菜单", "制作",
};

// Compared with a whole lower-cased folder name.
constexpr std::array<std::string_view, 29> kExtraFolderNames = {
    "clip",       "menu",           "ncop",           "nced",
    "bonus",      "clips",          "extra",          "menus",
    "promo",      "extras",         "sample",         "teaser",
    "preview",    "samples",        "teasers",        "trailer",
    "makingof",   "previews",       "trailers",       "interview",
    "making of",  "bonus disc",     "creditless",     "featurette",
    "interviews", "featurettes",    "deleted scenes", "behindthescenes",
    "behind the scenes",
};

// Tested as parts of a stem.
constexpr std::array<std::string_view, 12> kExtraStemFragments = {
    "预告", "花絮", "特辑", "彩蛋", "幕后", "番外", "片花", "访谈", "采访", "特典", "菜单", "删减",
};

// Compared with the whole words of a lower-cased stem.
constexpr std::array<std::string_view, 17> kExtraStemWords = {
    "pv",       "bts",       "clip",       "menu",       "ncop",       "nced",
    "promo",    "teaser",    "trailer",    "preview",    "previews",   "makingof",
    "interview", "featurette", "interviews", "creditless", "featurettes",
};

// The bytes the words of kExtraStemWords begin with: most words of a stem begin with another and
// are passed over without a comparison.
constexpr std::array<bool, 256> kExtraStemWordStarts = [] {
  std::array<bool, 256> starts{};
  for (const std::string_view word : kExtraStemWords) {
    starts[static_cast<unsigned char>(word.front())] = true;
  }
  return starts;
}();

template <std::size_t N>
bool is_one_of(std::string_view text, const std::array<std::string_view, N>& words) {
  return std::find(words.begin(), words.end(), text) != words.end();
}

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& parts) {
  return std::any_of(parts.begin(), parts.end(),
                     [text](std::string_view part) { return text.find(part) != text.npos; });
}


// is_extra_stem for a stem that is all ASCII, lower-cased on the stack: no fragment is ASCII,
// ASCII letters lower-case to ASCII letters under the full mapping, and in ASCII only letters and
// digits are letters or numbers, so the answer is the same. Most stems of a library are ASCII.
bool is_extra_ascii_stem(std::string_view stem) {
  std::array<char, 256> buffer;
  std::string long_stem;
  char* lower = buffer.data();
  if (stem.size() > buffer.size()) {
    long_stem.resize(stem.size());
    lower = long_stem.data();
  }
  std::transform(stem.begin(), stem.end(), lower, [](char c) { return common::ascii_lower(c); });
  const std::string_view text(lower, stem.size());
  if (text.find("sample") != std::string_view::npos) return true;
  std::size_t word_start = 0;
  for (std::size_t pos = 0; pos <= text.size(); ++pos) {
    if (pos < text.size() && common::is_ascii_alnum(text[pos])) continue;
    if (pos > word_start && kExtraStemWordStarts[static_cast<unsigned char>(text[word_start])] &&
        is_one_of(text.substr(word_start, pos - word_start), kExtraStemWords)) {
      return true;
    }
    word_start = pos + 1;
  }
  return false;
}

// The last component when it names something ("." and ".." do not, nor does "/").
std::optional<std::string> last_name(const fs::path& path) {
  std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

struct NameParts {
  std::string stem;                      // the name without its last extension
  std::optional<std::string> extension;  // after the last dot; none for "name" and ".name"
};

std::optional<NameParts> split_name(const fs::path& path) {
  auto name = last_name(path);
  if (!name) return std::nullopt;
  const NameSplit split = split_file_name(*name);
  return NameParts{std::string(split.stem),
                   split.extension ? std::optional<std::string>(*split.extension) : std::nullopt};
}

}  // namespace

NameSplit split_file_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

std::optional<std::string> lower_extension(const fs::path& path) {
  auto ext = file_extension(path);
  if (!ext || !common::is_valid_utf8(*ext)) return std::nullopt;
  return common::ascii_lower(*ext);
}

bool is_extra_folder_name(std::string_view name) {
  if (!common::is_valid_utf8(name)) return false;
  return contains_any(name, kExtraFolderFragments) ||
         is_one_of(common::to_lower(name), kExtraFolderNames);
}

bool is_extra_stem(std::string_view stem) {
  if (stem.empty()) return false;
  if (common::is_ascii(stem)) return is_extra_ascii_stem(stem);
  if (!common::is_valid_utf8(stem)) return false;
  if (contains_any(stem, kExtraStemFragments)) return true;
  const std::string lower = common::to_lower(stem);
  if (lower.find("sample") != std::string::npos) return true;
  // Whole words only: runs of letters and digits of any script.
  std::size_t pos = 0;
  std::size_t word_start = 0;
  while (pos < lower.size()) {
    const std::size_t at = pos;
    const char32_t c = common::decode_utf8(lower, pos);
    if (common::is_alphanumeric(c)) continue;
    if (at > word_start && is_one_of(std::string_view(lower).substr(word_start, at - word_start),
                                     kExtraStemWords)) {
      return true;
    }
    word_start = pos;
  }
  return lower.size() > word_start &&
         is_one_of(std::string_view(lower).substr(word_start), kExtraStemWords);
}

std::optional<std::string> file_extension(const fs::path& path) {
  auto parts = split_name(path);
  if (!parts) return std::nullopt;
  return parts->extension;
}

std::string file_name_text(const fs::path& path) {
  auto name = last_name(path);
  if (!name || !common::is_valid_utf8(*name)) return "";
  return *name;
}

std::string stem_text(const fs::path& path) {
  auto parts = split_name(path);
  if (!parts || !common::is_valid_utf8(parts->stem)) return "";
  return parts->stem;
}

bool is_video_file(const fs::path& path) {
  const auto ext = lower_extension(path);
  return ext && is_one_of(*ext, kVideoExtensions);
}

bool is_iso_image(const fs::path& path) {
  const auto ext = lower_extension(path);
  return ext && *ext == "iso";
}

bool is_disc_fragment(const fs::path& path) {
  const auto ext = lower_extension(path);
  if (!ext || !is_one_of(*ext, kDiscFragmentExtensions)) return false;
  const auto parts = split_name(path);
  const std::string& stem = parts->stem;
  return !stem.empty() &&
         std::all_of(stem.begin(), stem.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_extra(const fs::path& file, const fs::path& root) {
  // Folders from the file's own up to, not including, the root; a sub-folder scan still tests
  // the folders above its start.
  const std::vector<std::string> file_parts = platform::path_components(file);
  const std::vector<std::string> root_parts = platform::path_components(root);
  for (std::size_t n = file_parts.size(); n-- > 1;) {
    const bool is_root = n == root_parts.size() &&
                         std::equal(root_parts.begin(), root_parts.end(), file_parts.begin());
    if (is_root) break;
    const std::string& name = file_parts[n - 1];
    if (name == "/" || name == "..") continue;
    if (is_extra_folder_name(name)) return true;
  }

  const auto parts = split_name(file);
  return parts && is_extra_stem(parts->stem);
}

}  // namespace corvana::scan
