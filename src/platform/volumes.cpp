/*
 * Reads the Linux mount table and the by-uuid link folder to describe real file systems.
 * parse_mountinfo splits each line into fields, keeps types from a fixed list, decodes the mount
 * point and source, and keeps one entry per mount point. volume_of_path then picks the deepest
 * mount point that contains a path. serial_of matches a volume to a by-uuid link by device number
 * or by resolved source path and turns the link's name into a serial. LinuxVolumes ties these to
 * the real files, and real_volume_system shares one instance.
 */
#include "platform/volumes.hpp"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/path_components.hpp"

namespace corvana::platform {

namespace {

namespace fs = std::filesystem;

// is_volume_fs_type compares these by exact, case-sensitive match; a type absent here drops its
// mounts from every list.
constexpr std::array<std::string_view, 19> kVolumeFsTypes = {
    "ext2",  "ext3",    "ext4", "xfs",     "btrfs", "f2fs", "vfat", "exfat", "ntfs", "ntfs3",
    "fuseblk", "hfsplus", "udf", "iso9660", "zfs",   "nfs",  "nfs4", "cifs",  "smb3",
};

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// A run of spaces yields no empty fields, so "a  b" gives two, and a line of only spaces gives
// none.
std::vector<std::string_view> split_spaces(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while (pos < line.size()) {
    const std::size_t end = std::min(line.find(' ', pos), line.size());
    if (end > pos) out.push_back(line.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

// Both halves must be wholly decimal: "8:17" gives makedev(8, 17), while "8:", ":17" and "8:17x"
// give nothing.
std::optional<std::uint64_t> parse_dev(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  unsigned major = 0;
  unsigned minor = 0;
  const auto a = std::from_chars(text.data(), text.data() + colon, major);
  const auto b = std::from_chars(text.data() + colon + 1, text.data() + text.size(), minor);
  if (a.ec != std::errc{} || a.ptr != text.data() + colon || b.ec != std::errc{} ||
      b.ptr != text.data() + text.size()) {
    return std::nullopt;
  }
  return makedev(major, minor);
}

}  // namespace

bool is_volume_fs_type(std::string_view fs_type) {
  return std::find(kVolumeFsTypes.begin(), kVolumeFsTypes.end(), fs_type) != kVolumeFsTypes.end();
}

std::string decode_mount_escapes(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    // An escape needs three characters after the backslash, and the first digit must be 0-3 so the
    // value fits a byte: "a\134b" decodes 1*64+3*8+4 = 92, a backslash. A short escape is kept as
    // written.
    const bool octal = field[i] == '\\' && i + 3 < field.size();
    if (octal && field[i + 1] >= '0' && field[i + 1] <= '3' && field[i + 2] >= '0' &&
        field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                      (field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

std::vector<MountedVolume> parse_mountinfo(std::string_view text) {
  std::vector<MountedVolume> volumes;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // A last line without a line feed ends at the text's end; pos then passes the size and the
    // loop stops.
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // id parent major:minor root mount-point options [optional fields] - type source super-options
    const auto fields = split_spaces(line);
    const auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
    // The dash must come at index 6 or later, after the six fixed fields, and be followed by at
    // least the type and the source.
    if (fields.size() < 6 || dash == fields.end() || dash - fields.begin() < 6 ||
        fields.end() - dash < 3) {
      continue;
    }
    const std::string_view type = dash[1];
    if (!is_volume_fs_type(type)) continue;
    const auto dev = parse_dev(fields[2]);
    if (!dev) continue;
    MountedVolume v;
    v.mount_point = decode_mount_escapes(fields[4]);
    v.source = decode_mount_escapes(dash[2]);
    v.fs_type = std::string(type);
    v.dev = *dev;
    // A later mount on the same point hides the earlier one.
    std::erase_if(volumes, [&](const MountedVolume& o) { return o.mount_point == v.mount_point; });
    volumes.push_back(std::move(v));
  }
  // Mount points are unique by now, so byte comparison alone fixes the order.
  std::stable_sort(volumes.begin(), volumes.end(),
                   [](const MountedVolume& a, const MountedVolume& b) {
                     return a.mount_point < b.mount_point;
                   });
  return volumes;
}

std::optional<std::string> serial_from_uuid(std::string_view uuid) {
  std::string digits;
  for (char c : uuid) {
    if (c == '-') continue;
    if (!is_hex(c)) return std::nullopt;
    digits.push_back(upper(c));
  }
  // Fewer than eight hex digits cannot fill XXXX-XXXX; any character other than a hyphen or hex
  // digit rejects the whole text.
  if (digits.size() < 8) return std::nullopt;
  // An NTFS serial is 64 bits written as 16 digits without hyphens; Windows shows its low half.
  const bool ntfs = digits.size() == 16 && uuid.find('-') == std::string_view::npos;
  const std::string_view eight =
      ntfs ? std::string_view(digits).substr(8) : std::string_view(digits).substr(0, 8);
  return std::string(eight.substr(0, 4)) + "-" + std::string(eight.substr(4));
}

std::optional<MountedVolume> volume_of_path(const std::vector<MountedVolume>& volumes,
                                            const fs::path& path) {
  // Comparing whole components rather than text keeps /mnt/a from claiming /mnt/ab/x.
  const auto parts = path_components(path);
  const MountedVolume* best = nullptr;
  std::size_t best_len = 0;
  for (const MountedVolume& v : volumes) {
    const auto mount = path_components(v.mount_point);
    if (mount.size() > parts.size()) continue;
    if (!std::equal(mount.begin(), mount.end(), parts.begin())) continue;
    // Because of >=, a later volume of equal depth replaces an earlier one.
    if (best == nullptr || mount.size() >= best_len) {
      best = &v;
      best_len = mount.size();
    }
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

std::vector<MountedVolume> LinuxVolumes::mounted_volumes() const {
  std::ifstream in(mountinfo_, std::ios::binary);
  // An unreadable mount table gives an empty list, the same answer as a table with no real
  // volumes.
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return parse_mountinfo(text.str());
}

std::optional<std::string> LinuxVolumes::serial_of(const MountedVolume& volume) const {
  std::error_code ec;
  fs::directory_iterator it(by_uuid_, ec);
  if (ec) return std::nullopt;
  // Only a device path can be the target of a by-uuid link ("server:/share" is not a path).
  fs::path source;
  // Resolving the source lets a device named through a link compare equal to the canonical target
  // of a by-uuid link.
  if (!volume.source.empty() && volume.source.front() == '/') {
    std::error_code canon_ec;
    source = fs::weakly_canonical(volume.source, canon_ec);
    if (canon_ec) source.clear();
  }
  // An error while advancing ends the loop quietly, and the answer is nothing.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& link = it->path();
    struct stat st {};
    // stat follows the link, so this is the named block device's number; it matches even when the
    // source text is no device path.
    const bool same_device = ::stat(link.c_str(), &st) == 0 && S_ISBLK(st.st_mode) &&
                             st.st_rdev == volume.dev;
    std::error_code canon_ec;
    const fs::path target = fs::canonical(link, canon_ec);
    const bool same_source = !canon_ec && !source.empty() && target == source;
    // The first link in directory order that matches decides; if its name is not hexadecimal, the
    // answer is nothing and later links are not tried.
    if (same_device || same_source) return serial_from_uuid(link.filename().native());
  }
  return std::nullopt;
}

const VolumeSystem& real_volume_system() {
  // Built once, on the first call, with the default paths, and shared by every caller.
  static const LinuxVolumes volumes;
  return volumes;
}

}  // namespace corvana::platform
