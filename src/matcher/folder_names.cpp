/*
 * Splits a stored relative path on either separator and answers its folder names nearest first,
 * leaving out the final component.
 */
#include "matcher/folder_names.hpp"

#include <algorithm>

#include "common/utf8.hpp"

namespace corvana::matcher {

std::vector<std::string> parent_folder_names(std::string_view relative_path) {
  std::vector<std::string> names;
  std::size_t start = 0;
  // The bound includes size so the text after the last separator is read; an empty tail is
  // dropped.
  while (start <= relative_path.size()) {
    std::size_t end = relative_path.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = relative_path.size();
    const std::string_view name = relative_path.substr(start, end - start);
    if (!name.empty() && name != ".") names.emplace_back(name);
    start = end + 1;
  }
  if (!names.empty()) names.pop_back();  // the file's own name
  std::erase_if(names, [](const std::string& name) { return !common::is_valid_utf8(name); });
  // Components were collected root first, so reversing puts the nearest folder first.
  std::reverse(names.begin(), names.end());
  return names;
}

}  // namespace corvana::matcher
