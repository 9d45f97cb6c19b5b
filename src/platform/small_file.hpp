// Reading and writing small files by name without being led elsewhere by what the name points to.
//
// Files such as a library root's marker sit in folders the user controls. read_small_file opens
// only a regular file (never through a final symbolic link, never blocking on a FIFO) and reads at
// most a given number of bytes; write_small_file replaces a link or creates the file fresh
// instead of writing through the link, and refuses a folder or a special file of that name.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace corvana::platform {

// The whole content of the regular file `path`, or nothing when it is missing, is a link or not a
// regular file, cannot be read, or is longer than `max_bytes`.
std::optional<std::string> read_small_file(const std::filesystem::path& path,
                                           std::size_t max_bytes);

// Makes `path` a regular file holding exactly `content`. A regular file is rewritten in place; a
// symbolic link is removed (its target is left alone) and a new file created; a missing file is
// created. A folder or special file of that name fails, and so does any system error (the
// error's innermost message is the system's text).
common::Status write_small_file(const std::filesystem::path& path, std::string_view content);

}  // namespace corvana::platform
