// The real file system with faults put in on purpose: folders that cannot be listed, paths whose
// metadata cannot be read, and listings changed before the caller sees them. Tests run as root,
// which permissions cannot stop, so failures come from here instead of chmod.
#pragma once

#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <system_error>
#include <vector>

#include "platform/file_system.hpp"

namespace corvana::testing {

class FaultyFileSystem : public platform::FileSystem {
 public:
  std::set<std::filesystem::path> unlistable;  // list_dir fails with EACCES
  std::set<std::filesystem::path> unreadable;  // stat fails, as does the entry's stat in a listing
  // Called on every listing before it is answered.
  std::function<void(const std::filesystem::path&, platform::DirListing&)> tamper;
  mutable std::vector<std::filesystem::path> listed;  // every folder list_dir was asked for

  platform::SysResult<platform::FileStat> stat(const std::filesystem::path& path,
                                               bool follow) const override {
    if (unreadable.contains(path)) return std::unexpected(denied());
    return platform::real_file_system().stat(path, follow);
  }

  platform::SysResult<platform::DirListing> list_dir(
      const std::filesystem::path& path, bool follow_link,
      const platform::StatRequest& request) const override {
    listed.push_back(path);
    if (unlistable.contains(path)) return std::unexpected(denied());
    auto listing = platform::real_file_system().list_dir(path, follow_link, request);
    if (!listing) return listing;
    for (auto& e : listing->entries) {
      if (unreadable.contains(path / e.name) && e.stat) {
        e.stat.reset();
        e.stat_error = denied();
      }
    }
    if (tamper) tamper(path, *listing);
    return listing;
  }

 private:
  static std::error_code denied() { return {EACCES, std::generic_category()}; }
};

}  // namespace corvana::testing
