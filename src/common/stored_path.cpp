/*
 * Converts between disk paths and stored relative paths, whose components are joined by
 * backslashes, and joins stored components one by one.
 */
#include "common/stored_path.hpp"

#include "common/utf8.hpp"

namespace corvana::common {

Result<std::string> to_stored_path(const std::filesystem::path& relative) {
  std::string out;
  for (const auto& part : relative) {
    const std::string& name = part.native();
    // A root "/" of an absolute path is skipped, so "/a/b" stores as "a\b".
    if (name.empty() || name == "." || name == "/") continue;
    if (name == "..") return fail("路径不能含有 ..：" + to_valid_utf8(relative.native()));
    if (!is_storable_name(name)) {
      return fail("名称含有反斜杠，无法记录：" + to_valid_utf8(relative.native()));
    }
    // The separator comes only between components, so "a/b" gives "a\b" with no leading backslash.
    if (!out.empty()) out.push_back('\\');
    out += name;
  }
  return out;
}

std::filesystem::path from_stored_path(std::string_view stored) {
  std::string s(stored);
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  return std::filesystem::path(std::move(s));
}

std::filesystem::path resolve_stored_path(const std::filesystem::path& root,
                                          std::string_view stored) {
  // An empty stored path names the root itself, avoiding the trailing separator that joining an
  // empty path would add.
  if (stored.empty()) return root;
  return root / from_stored_path(stored);
}

std::string join_stored(std::string_view parent, std::string_view name) {
  std::string out;
  join_stored_into(out, parent, name);
  return out;
}

void join_stored_into(std::string& out, std::string_view parent, std::string_view name) {
  out.clear();
  out.reserve(parent.size() + 1 + name.size());
  out += parent;
  if (!out.empty()) out.push_back('\\');
  out += name;
}

}  // namespace corvana::common
