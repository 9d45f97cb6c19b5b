// Random identifiers: the version-4 UUIDs that name library roots.
#pragma once

#include <string>

namespace corvana::platform {

// A new random (version 4) UUID in its canonical text: 36 characters, lower-case hexadecimal
// digits in groups of 8-4-4-4-12 joined by hyphens.
std::string new_uuid_v4();

}  // namespace corvana::platform
