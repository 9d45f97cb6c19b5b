/*
 * Splits a path by iterating std::filesystem::path and drops empty and "." parts. components_below
 * then compares the root's list with the path's list as a prefix.
 */
#include "platform/path_components.hpp"

#include <algorithm>

#include "common/utf8.hpp"

namespace corvana::platform {

std::vector<std::string> path_components(const std::filesystem::path& path) {
  std::vector<std::string> out;
  for (const std::filesystem::path& part : path) {
    const std::string& text = part.native();
    // For "/a/./b/", iteration yields "/", "a", ".", "b" and "", and this keeps "/", "a" and "b".
    if (text.empty() || text == ".") continue;
    out.push_back(text);
  }
  return out;
}

std::optional<std::vector<std::string>> components_below(const std::filesystem::path& root,
                                                         const std::filesystem::path& path) {
  const auto root_parts = path_components(root);
  auto parts = path_components(path);
  // The size test comes first because std::equal reads root_parts.size() elements of `parts`.
  // "/ab" below "/a" fails here, since "ab" does not equal "a".
  if (parts.size() < root_parts.size() ||
      !std::equal(root_parts.begin(), root_parts.end(), parts.begin())) {
    return std::nullopt;
  }
  parts.erase(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(root_parts.size()));
  return parts;
}

common::Status require_absolute_path(const std::filesystem::path& path) {
  // Only the text is checked, so "//x" and "/../x" pass.
  if (path.native().starts_with('/')) return {};
  return common::fail("路径必须为绝对路径，收到相对路径：" + common::to_valid_utf8(path.native()));
}

}  // namespace corvana::platform
