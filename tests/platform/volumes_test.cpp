/*
 * Tests for finding mounted volumes and their serial numbers. They parse mountinfo text, decode
 * its octal escapes, turn UUIDs into serial numbers and match a path to the volume that holds it.
 * Some cases run on fixed text. Others use a temporary folder of fake device files and by-uuid
 * links through LinuxVolumes, and the last ones read the real system's tables, skipping where a
 * container has nothing to show.
 */
#include "platform/volumes.hpp"

#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace corvana::platform {
namespace {

namespace fs = std::filesystem;

// Collects the mount points in list order so a whole parsed list can be compared in one
// expectation.
std::vector<std::string> mount_points(const std::vector<MountedVolume>& volumes) {
  std::vector<std::string> out;
  for (const auto& v : volumes) out.push_back(v.mount_point);
  return out;
}

TEST(Volumes, MountinfoKeepsRealFileSystemsSortedWithEscapesDecoded) {
  const std::string text =
      "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
      "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
      "29 28 0:26 / /tmp rw shared:5 - tmpfs tmpfs rw\n"
      "30 28 8:17 / /media/My\\040Disk rw,nosuid shared:7 master:1 - vfat /dev/sdb1 rw\n"
      "31 28 8:33 / /media/b rw - ntfs3 /dev/sdc1 rw\n"
      "32 28 0:40 / /var/lib/docker/overlay rw - overlay overlay rw\n"
      "33 28 0:41 / /srv/share rw - nfs4 server:/export rw\n"
      "garbage line\n"
      "34 28 8:49 / /media/b rw - exfat /dev/sdd1 rw\n"  // mounted over the ntfs3 one
      "35 28 0:42 / /snap/core rw - squashfs /dev/loop0 ro\n";
  // proc, tmpfs, overlay and squashfs lines are dropped, as is the line that does not parse. Of
  // the two lines for /media/b, only the later exfat one survives. The result is sorted by mount
  // point.
  const auto volumes = parse_mountinfo(text);
  EXPECT_EQ(mount_points(volumes),
            (std::vector<std::string>{"/", "/media/My Disk", "/media/b", "/srv/share"}));
  EXPECT_EQ(volumes[1].source, "/dev/sdb1");
  EXPECT_EQ(volumes[1].fs_type, "vfat");
  // The major:minor field "8:17" becomes the device number.
  EXPECT_EQ(volumes[1].dev, makedev(8, 17));
  EXPECT_EQ(volumes[2].fs_type, "exfat");
  EXPECT_EQ(volumes[3].source, "server:/export");
}

TEST(Volumes, EscapesDecoded) {
  // Each backslash plus three octal digits becomes one byte: 040 a space, 011 a tab, 012 a newline
  // and 134 a backslash.
  EXPECT_EQ(decode_mount_escapes("/a\\040b\\011c\\012d\\134e"), "/a b\tc\nd\\e");
  // An escape with too few digits, or with digits that are not octal, is copied unchanged.
  EXPECT_EQ(decode_mount_escapes("/x\\04"), "/x\\04");
  EXPECT_EQ(decode_mount_escapes("/x\\999"), "/x\\999");
}

TEST(Volumes, SerialFromUuid) {
  struct Case {
    std::string_view uuid;
    std::optional<std::string> serial;
  };
  // Lower-case hex is upper-cased. A 16-digit UUID keeps its last eight digits, so ...89ABCDEF
  // gives 89AB-CDEF. A long dashed UUID keeps its first eight hex digits. The ISO 9660 form keeps
  // its first eight digits split four and four. Anything shorter, non-hex or empty gives no
  // serial.
  const Case cases[] = {
      {"1A2B-03CD", "1A2B-03CD"},                             // FAT, exFAT
      {"1a2b-03cd", "1A2B-03CD"},
      {"0123456789ABCDEF", "89AB-CDEF"},                      // NTFS: the low 32 bits
      {"1b4e28ba-2fa1-11d2-883f-0016d3cca427", "1B4E-28BA"},  // others: the first 32 bits
      {"2021-05-04-12-34-56-00", "2021-0504"},                // ISO 9660 date stamp
      {"12AB", std::nullopt},
      {"not-a-uuid-at-all", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(serial_from_uuid(c.uuid), c.serial) << c.uuid;
}

TEST(Volumes, PathBelongsToTheLongestMountPointPrefixByComponents) {
  std::vector<MountedVolume> volumes(3);
  volumes[0].mount_point = "/";
  volumes[1].mount_point = "/media/a";
  volumes[2].mount_point = "/media/a/inner";
  struct Case {
    std::string path;
    std::optional<std::string> mount;
  };
  // Matching goes by whole path components: /media/ab/Films does not belong to /media/a but falls
  // back to /. The deepest matching mount point wins, and a trailing slash changes nothing.
  const Case cases[] = {
      {"/media/a/Films", "/media/a"}, {"/media/a", "/media/a"},  {"/media/ab/Films", "/"},
      {"/media/a/inner/x", "/media/a/inner"}, {"/home/x/", "/"},
  };
  for (const auto& c : cases) {
    auto v = volume_of_path(volumes, c.path);
    ASSERT_EQ(v.has_value(), c.mount.has_value()) << c.path;
    if (v) {
      EXPECT_EQ(v->mount_point, *c.mount) << c.path;
    }
  }
  // Once / is removed, a path under no listed mount point has no volume.
  volumes.erase(volumes.begin());
  EXPECT_FALSE(volume_of_path(volumes, "/home/x"));
}

TEST(Volumes, SerialComesFromTheUuidLinkToTheVolumesSource) {
  testing::TempDir dir;
  dir.write("dev/sdb1");
  dir.write("dev/sdc1");
  fs::create_directories(dir / "by-uuid");
  // Each link is named by a UUID and points at one of the fake device files. The serial is derived
  // from the name of the link whose target is the volume's source.
  fs::create_symlink("../dev/sdc1", dir / "by-uuid/0123456789ABCDEF");
  fs::create_symlink("../dev/sdb1", dir / "by-uuid/1A2B-03CD");
  dir.write("mountinfo", "30 28 8:17 / /media/usb rw - vfat " + (dir / "dev/sdb1").string() +
                             " rw\n31 28 8:33 / /media/win rw - ntfs3 " +
                             (dir / "dev/sdc1").string() + " rw\n"
                             "32 28 8:49 / /media/other rw - ext4 /dev/nothing rw\n");
  const LinuxVolumes volumes(dir / "mountinfo", dir / "by-uuid");
  const auto list = volumes.mounted_volumes();
  // All three lines are kept, the ext4 one included, and they come back sorted by mount point,
  // which gives the order checked below.
  ASSERT_EQ(list.size(), 3u);
  // /dev/nothing has no link in the by-uuid folder, so it has no serial.
  EXPECT_EQ(volumes.serial_of(list[0]), std::nullopt);  // /media/other
  EXPECT_EQ(volumes.serial_of(list[1]), "1A2B-03CD");   // /media/usb
  // The 16-digit UUID of the ntfs3 source gives its last eight digits.
  EXPECT_EQ(volumes.serial_of(list[2]), "89AB-CDEF");   // /media/win

  const LinuxVolumes no_links(dir / "mountinfo", dir / "missing");
  // A missing link folder gives no serial rather than an error, and a missing mount table gives an
  // empty list.
  EXPECT_EQ(no_links.serial_of(list[1]), std::nullopt);
  const LinuxVolumes no_table(dir / "missing", dir / "by-uuid");
  EXPECT_TRUE(no_table.mounted_volumes().empty());
}

TEST(Volumes, RealMountTableHoldsOnlyVolumeTypesSorted) {
  // The default LinuxVolumes reads this machine's own mount table, so only properties are checked,
  // not contents.
  const auto volumes = LinuxVolumes().mounted_volumes();
  for (const auto& v : volumes) {
    EXPECT_TRUE(is_volume_fs_type(v.fs_type)) << v.fs_type;
    EXPECT_TRUE(v.mount_point.starts_with("/")) << v.mount_point;
  }
  EXPECT_TRUE(std::is_sorted(volumes.begin(), volumes.end(),
                             [](const MountedVolume& a, const MountedVolume& b) {
                               return a.mount_point < b.mount_point;
                             }));
}

TEST(Volumes, RealSystemSmoke) {
  if (!fs::exists("/dev/disk/by-uuid")) GTEST_SKIP() << "no /dev/disk/by-uuid here";
  const auto& system = real_volume_system();
  const auto volumes = system.mounted_volumes();
  // A container may mount nothing but overlay and pseudo file systems.
  if (volumes.empty()) GTEST_SKIP() << "no mounted volume of a listed type here";
  EXPECT_TRUE(std::is_sorted(volumes.begin(), volumes.end(),
                             [](const MountedVolume& a, const MountedVolume& b) {
                               return a.mount_point < b.mount_point;
                             }));
  // Every serial found on a real system must be two groups of four upper-case hex digits.
  const std::regex form("[0-9A-F]{4}-[0-9A-F]{4}");
  int with_serial = 0;
  for (const auto& v : volumes) {
    if (auto serial = system.serial_of(v)) {
      EXPECT_TRUE(std::regex_match(*serial, form)) << *serial;
      ++with_serial;
    }
  }
  // The mount source may be an alias such as /dev/root that no UUID link names.
  if (with_serial == 0) GTEST_SKIP() << "no mounted volume is named in /dev/disk/by-uuid";
}

}  // namespace
}  // namespace corvana::platform
