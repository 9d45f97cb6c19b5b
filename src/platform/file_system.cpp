/*
 * Implements FileSystem over Linux statx and readdir. stat() is one statx from the current folder.
 * list_dir opens the folder, hands the descriptor to a DIR stream, reads the folder's own metadata
 * through that descriptor, then reads the entries. For each entry it fills in a missing type with
 * an lstat and then reads whatever metadata the caller's StatRequest asks for. Every per-entry
 * statx is made relative to the open descriptor, so a rename of the path during the listing cannot
 * redirect it.
 */
#include "platform/file_system.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

namespace corvana::platform {

namespace {

constexpr unsigned kStatxMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_INO;

std::error_code last_error() { return {errno, std::generic_category()}; }

EntryKind kind_of_mode(unsigned mode) {
  if (S_ISREG(mode)) return EntryKind::Regular;
  if (S_ISDIR(mode)) return EntryKind::Directory;
  if (S_ISLNK(mode)) return EntryKind::Symlink;
  return EntryKind::Other;
}

EntryKind kind_of_dirent(unsigned char type) {
  switch (type) {
    case DT_REG: return EntryKind::Regular;
    case DT_DIR: return EntryKind::Directory;
    case DT_LNK: return EntryKind::Symlink;
    case DT_UNKNOWN: return EntryKind::Unknown;
    default: return EntryKind::Other;
  }
}

FileStat from_statx(const struct statx& sx) {
  FileStat st;
  st.kind = kind_of_mode(sx.stx_mode);
  st.size = sx.stx_size;
  // tv_sec is the floor and tv_nsec the non-negative rest; a time before 1970 with a fraction is
  // one second nearer to zero when the fraction is dropped.
  st.mtime = sx.stx_mtime.tv_sec;
  // For example, 1.9 s before 1970 arrives as tv_sec -2 and tv_nsec 100000000, and this gives -1.
  if (st.mtime < 0 && sx.stx_mtime.tv_nsec > 0) st.mtime += 1;
  st.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  st.ino = sx.stx_ino;
  // The attribute counts only where the kernel marks it as supported in the mask; where it does
  // not, the answer is false.
  st.mount_root = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                  (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  return st;
}

SysResult<FileStat> statx_at(int dirfd, const char* name, int flags) {
  struct statx sx {};
  if (::statx(dirfd, name, flags, kStatxMask, &sx) != 0) return std::unexpected(last_error());
  return from_statx(sx);
}

// Closes the folder handle on every way out.
class DirCloser {
 public:
  explicit DirCloser(DIR* dir) : dir_(dir) {}
  DirCloser(const DirCloser&) = delete;
  DirCloser& operator=(const DirCloser&) = delete;
  ~DirCloser() { ::closedir(dir_); }

 private:
  DIR* dir_;
};

class RealFileSystem final : public FileSystem {
 public:
  SysResult<FileStat> stat(const std::filesystem::path& path, bool follow) const override {
    return statx_at(AT_FDCWD, path.c_str(), follow ? 0 : AT_SYMLINK_NOFOLLOW);
  }

  SysResult<DirListing> list_dir(const std::filesystem::path& path, bool follow_link,
                                 const StatRequest& request) const override {
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW);
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) return std::unexpected(last_error());
    // On success the DIR owns `fd` and closedir closes it, so `fd` is closed by hand only on this
    // failure path.
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      const auto ec = last_error();
      ::close(fd);
      return std::unexpected(ec);
    }
    DirCloser closer(dir);

    DirListing listing;
    // `fd` is still valid here because the DIR stream holds it. If this read fails, `closer` still
    // closes both.
    auto own = stat_of_descriptor(fd);
    if (!own) return std::unexpected(own.error());
    listing.dir = *own;

    while (true) {
      // readdir returns null both at the end and on an error; only a changed errno tells the two
      // apart.
      errno = 0;
      const dirent* d = ::readdir(dir);
      if (d == nullptr) {
        if (errno != 0) return std::unexpected(last_error());
        break;
      }
      const std::string_view name(d->d_name);
      if (name == "." || name == "..") continue;
      DirEntry entry;
      entry.name = std::string(name);
      entry.kind = kind_of_dirent(d->d_type);
      if (entry.kind == EntryKind::Unknown) {
        // Some file systems leave the type out of the listing; an lstat tells it.
        auto st = statx_at(fd, d->d_name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT);
        if (st) {
          entry.kind = st->kind;
          entry.stat = *st;
        } else {
          entry.stat_error = st.error();
        }
      }
      const StatMode mode = request ? request(entry.name, entry.kind) : StatMode::None;
      const bool have_own = entry.stat.has_value();
      // Follow re-reads every link, because an lstat made to learn the kind described the link
      // itself and not its target. NoFollow reads only when nothing was read yet. So a DT_UNKNOWN
      // link asked for with Follow is read twice.
      const bool need = mode == StatMode::Follow ? entry.kind == EntryKind::Symlink || !have_own
                                                 : mode == StatMode::NoFollow && !have_own;
      // An entry whose lstat already failed is not tried again; its kind stays Unknown.
      if (need && !entry.stat_error) {
        // AT_NO_AUTOMOUNT keeps reading an entry's metadata from mounting an automount point.
        const int at = (mode == StatMode::Follow ? 0 : AT_SYMLINK_NOFOLLOW) | AT_NO_AUTOMOUNT;
        auto st = statx_at(fd, d->d_name, at);
        if (st) {
          entry.stat = *st;
        } else {
          // The earlier lstat result is dropped, so an entry never carries both a stat and a
          // stat_error.
          entry.stat.reset();
          entry.stat_error = st.error();
        }
      }
      listing.entries.push_back(std::move(entry));
    }
    return listing;
  }
};

}  // namespace

const FileSystem& real_file_system() {
  // A function-local static is built once, on first use; that initialisation is thread-safe.
  static const RealFileSystem fs;
  return fs;
}

// An empty name with AT_EMPTY_PATH reads the descriptor's own file.
SysResult<FileStat> stat_of_descriptor(int fd) { return statx_at(fd, "", AT_EMPTY_PATH); }

bool is_existing_dir(const FileSystem& fs, const std::filesystem::path& path) {
  const auto st = fs.stat(path, true);
  // A stat error, such as a missing path or a dangling link, counts as not a folder.
  return st && st->kind == EntryKind::Directory;
}

std::string system_error_text(const std::error_code& ec) { return ec.message(); }

}  // namespace corvana::platform
