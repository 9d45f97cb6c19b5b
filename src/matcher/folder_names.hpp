// The folder names of a stored relative path, as the matcher is given them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvana::matcher {

// The folder names of a stored relative path, nearest first, the last component (the file or disc
// unit itself) left out: "Series\Season 1\E01.mkv" gives "Season 1", "Series". Components are
// split on "\" and "/"; empty and "." components are dropped, and a name that is not valid UTF-8
// is skipped.
std::vector<std::string> parent_folder_names(std::string_view relative_path);

}  // namespace corvana::matcher
