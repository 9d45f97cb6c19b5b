// One video file or disc unit found by the walk of a library root.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvana::model {

// The kind of a disc unit or disc image; stored as the file's container and never probed.
enum class DiscKind {
  Bdmv,  // a Blu-ray folder structure ("bdmv")
  Dvd,   // a DVD folder structure ("dvd")
  Iso,   // a disc image file ("iso")
};

// The stored text of a disc kind: "bdmv", "dvd" or "iso".
constexpr std::string_view disc_kind_text(DiscKind kind) {
  switch (kind) {
    case DiscKind::Bdmv: return "bdmv";
    case DiscKind::Dvd: return "dvd";
    case DiscKind::Iso: return "iso";
  }
  return "";
}

struct ScanCandidate {
  std::string relative_path;           // below the root, "\"-separated; "" for the root itself
  std::string file_name;               // the name with its extension; a disc unit's folder name
  std::string stem;                    // the name without its last extension; a disc unit's folder name
  std::optional<DiscKind> disc_kind;   // set for disc units and ISO images
  std::uint64_t file_size = 0;         // bytes (of a disc unit's main path)
  std::int64_t file_mtime = 0;         // whole seconds since 1970 UTC, truncated toward zero
};

}  // namespace corvana::model
