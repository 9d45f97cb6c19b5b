// The one place where stored relative paths meet the disk's paths.
//
// The catalogue keeps every file and exclusion as a path relative to its library root whose
// components are joined by single backslashes ("Movies\Heat (1995)\Heat.mkv"), whatever the
// platform. On Linux a component may itself hold a backslash; such a name would read back as two
// components, so it cannot be stored and the conversion says so.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace corvana::common {

// The stored form of `relative` ("a/b/c.mkv" → "a\b\c.mkv"). Empty and "." components are dropped.
// Fails when a component holds "\" (the message names the path) or is "..".
Result<std::string> to_stored_path(const std::filesystem::path& relative);

// The disk form of a stored path ("a\b\c.mkv" → "a/b/c.mkv"), relative.
std::filesystem::path from_stored_path(std::string_view stored);

// `root` joined with the disk form of `stored`.
std::filesystem::path resolve_stored_path(const std::filesystem::path& root,
                                          std::string_view stored);

// Appends one component to a stored path ("" + "x" → "x", "a" + "x" → "a\x").
std::string join_stored(std::string_view parent, std::string_view name);
// The same into `out`, which keeps its buffer: a walk builds one path per file this way.
void join_stored_into(std::string& out, std::string_view parent, std::string_view name);

// True when `name` can be one component of a stored path (it holds no "\").
inline bool is_storable_name(std::string_view name) {
  return name.find('\\') == std::string_view::npos;
}

}  // namespace corvana::common
