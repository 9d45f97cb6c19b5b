// Temporary folders standing in for mounted volumes, with serials from a map.
#pragma once

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/volumes.hpp"

namespace corvana::testing {

// Serves a fixed set of temporary folders as mounted volumes, each with an optional serial number,
// so the scan code can be tested without the real mount table.
class FakeVolumes : public platform::VolumeSystem {
 public:
  // Makes `mount_point` a volume, with `serial` when given.
  void add(const std::filesystem::path& mount_point, std::optional<std::string> serial = {}) {
    // The fake volume gets only a mount point and an ext4 type. The source and device are left at
    // their defaults.
    platform::MountedVolume v;
    v.mount_point = mount_point.string();
    v.fs_type = "ext4";
    volumes_.push_back(v);
    // Keeps the list sorted by mount point after every add, matching the order the real volume
    // list returns.
    std::sort(volumes_.begin(), volumes_.end(),
              [](const auto& a, const auto& b) { return a.mount_point < b.mount_point; });
    if (serial) serials_[v.mount_point] = *serial;
  }

  std::vector<platform::MountedVolume> mounted_volumes() const override { return volumes_; }

  // Looks the serial up by mount point alone. A volume added without a serial gives none.
  std::optional<std::string> serial_of(const platform::MountedVolume& volume) const override {
    auto it = serials_.find(volume.mount_point);
    if (it == serials_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::vector<platform::MountedVolume> volumes_;
  std::map<std::string, std::string> serials_;
};

}  // namespace corvana::testing
