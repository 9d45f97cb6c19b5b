// Copying one file to a name that must not exist yet, the way the system's own copy does it:
// content, permission bits and modification time.
//
// The target is created with O_EXCL, so an existing file (or a link someone put there) is never
// written through or overwritten. A copy that fails part-way removes what it created, so a
// later "copy what is missing" run never mistakes a truncated file for a finished one.
#pragma once

#include <filesystem>

#include "common/error.hpp"

namespace corvana::platform {

enum class CopyOutcome {
  kCopied,         // the target was created and filled
  kTargetExisted,  // something was already there; nothing was written
};

// Copies the regular file `from` to the new file `to`. Errors carry the system's text as their
// only message.
common::Result<CopyOutcome> copy_file_new(const std::filesystem::path& from,
                                          const std::filesystem::path& to);

}  // namespace corvana::platform
