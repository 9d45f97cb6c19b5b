// Mounted volumes and their serial numbers: where a library root's disk is, and which disk it is.
//
// A volume is a mounted real file system (ext4, vfat, ntfs3, nfs, …; not tmpfs, overlay, proc and
// the like), known by its mount point; the list comes from /proc/self/mountinfo, sorted by mount
// point. A path belongs to the volume with the longest mount point that is a prefix of it,
// component by component. A volume's serial is the text "XXXX-XXXX" taken from the file-system
// UUID of its source device, found among the links of /dev/disk/by-uuid: a FAT or exFAT UUID is
// already that text, an NTFS one (16 hex digits) gives its low 32 bits, any other its first 32.
//
// Callers go through VolumeSystem, so tests can use temporary folders as volumes and a map as
// their serials. The pure steps (parsing mountinfo, turning a UUID into a serial, finding the
// volume of a path) are free functions of their own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::platform {

// One mounted file system.
struct MountedVolume {
  std::string mount_point;  // absolute path where it is mounted, escapes decoded
  std::string source;       // the mount source, usually a device path ("/dev/sdb1")
  std::string fs_type;      // "ext4", "vfat", …
  std::uint64_t dev = 0;    // the device number its files report (major:minor of mountinfo)
};

class VolumeSystem {
 public:
  virtual ~VolumeSystem() = default;
  // The mounted real file systems, sorted by mount point (byte order); empty when unknown.
  virtual std::vector<MountedVolume> mounted_volumes() const = 0;
  // The serial text "XXXX-XXXX" of a volume, or nothing when it cannot be found.
  virtual std::optional<std::string> serial_of(const MountedVolume& volume) const = 0;
};

// The system's volumes from `mountinfo` and their serials from the links in `by_uuid`.
class LinuxVolumes final : public VolumeSystem {
 public:
  explicit LinuxVolumes(std::filesystem::path mountinfo = "/proc/self/mountinfo",
                        std::filesystem::path by_uuid = "/dev/disk/by-uuid")
      : mountinfo_(std::move(mountinfo)), by_uuid_(std::move(by_uuid)) {}

  std::vector<MountedVolume> mounted_volumes() const override;
  std::optional<std::string> serial_of(const MountedVolume& volume) const override;

 private:
  std::filesystem::path mountinfo_;  // the mount table
  std::filesystem::path by_uuid_;    // folder of links named after file-system UUIDs
};

// The running system's volumes.
const VolumeSystem& real_volume_system();

// True for the file-system types that hold user files (ext4, xfs, btrfs, vfat, ntfs3, nfs, …).
bool is_volume_fs_type(std::string_view fs_type);

// The volumes of a mountinfo text whose type passes is_volume_fs_type, sorted by mount point; a
// mount point mounted over keeps only its last (visible) mount. Malformed lines are skipped.
std::vector<MountedVolume> parse_mountinfo(std::string_view text);

// A mountinfo field with its octal escapes ("\040" for a space) decoded.
std::string decode_mount_escapes(std::string_view field);

// The serial text of a file-system UUID: "1A2B-03CD" from "1a2b-03cd" (FAT), "89AB-CDEF" from
// "0123456789ABCDEF" (NTFS), "1B4E-28BA" from "1b4e28ba-2fa1-11d2-883f-0016d3cca427"; nothing
// when the text is not hexadecimal or too short.
std::optional<std::string> serial_from_uuid(std::string_view uuid);

// The volume holding `path` (an absolute path): the longest mount point that is a prefix of it,
// component by component, or nothing.
std::optional<MountedVolume> volume_of_path(const std::vector<MountedVolume>& volumes,
                                            const std::filesystem::path& path);

}  // namespace corvana::platform
