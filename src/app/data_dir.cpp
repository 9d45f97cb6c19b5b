/*
 * Picks the data folder once per start and creates it with private modes. resolve_data_dir_from
 * first tries the portable "data" folder beside the executable, which must lie outside a system
 * install, be creatable and pass a write probe. Otherwise it takes a base from $XDG_DATA_HOME,
 * from $HOME, or from the password database, and appends Corvana/data. DataDirInputs carries the
 * executable folder, the two variables and a callback for the account home, so tests can supply
 * their own; process_data_dir_inputs fills them from the running process.
 */
#include "app/data_dir.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/exe_dir.hpp"
#include "platform/file_system.hpp"
#include "platform/unique_fd.hpp"

namespace corvana::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPortableFolder = "data";
constexpr std::string_view kWriteProbe = ".write_test";
constexpr std::string_view kNoFallbackMessage =
    "便携目录不可写，且无法读取 $XDG_DATA_HOME 或 $HOME 以确定 fallback 位置";

// Copies getenv's value into a string right away; an unset variable answers none, while a set but
// empty one answers an empty string.
std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// A base folder from the environment counts only when it is absolute; an empty or relative value
// is treated as unset, as the XDG rules ask.
std::optional<fs::path> usable_base(const std::optional<std::string>& value) {
  // For example "" and "rel/dir" answer none, and "/home/a/x" answers that path.
  if (!value || value->empty() || (*value)[0] != '/') return std::nullopt;
  return fs::path(*value);
}

bool is_dir(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An empty probe file can be made in `dir` (and is removed again; a failed removal is ignored).
bool can_write_in(const fs::path& dir) {
  // O_NOFOLLOW makes an existing symbolic link named .write_test fail the probe, and an error on
  // close also counts as not writable.
  const fs::path probe = dir / kWriteProbe;
  platform::UniqueFd fd(
      ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) return false;
  if (fd.close_now() != 0) return false;
  ::unlink(probe.c_str());
  return true;
}

std::optional<fs::path> portable_location(const fs::path& exe_folder) {
  // The system-install check comes first, so nothing is created beside an installed binary.
  if (is_system_install(exe_folder)) return std::nullopt;
  const fs::path dir = exe_folder / kPortableFolder;
  // create_private_dirs accepts an existing folder whatever its permissions, so only the probe
  // proves it can be written.
  if (!create_private_dirs(dir)) return std::nullopt;
  if (!can_write_in(dir)) return std::nullopt;
  return dir;
}

std::optional<fs::path> fallback_base(const DataDirInputs& inputs) {
  // An unusable $XDG_DATA_HOME falls through to $HOME, and the password database is asked only
  // when $HOME is unusable and a callback was given. For example, with XDG unset and
  // HOME="/home/a", the base is /home/a/.local/share.
  if (auto xdg = usable_base(inputs.xdg_data_home)) return *xdg;
  auto home = usable_base(inputs.home);
  if (!home && inputs.account_home) home = usable_base(inputs.account_home());
  if (!home) return std::nullopt;
  return *home / ".local" / "share";
}

std::optional<std::string> password_database_home() {
  // sysconf answers -1 when there is no fixed limit; a zero or negative size falls back to a
  // 16384-byte buffer.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A nonzero return, no entry for the user, or a null home field each answer none.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir) {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

}  // namespace

bool is_system_install(const fs::path& exe_folder) {
  // Walks the path's components. For "/usr/local/bin" the first is "/" and the second is "usr", so
  // the answer is true; "/home/a/app" gives "home" and false. A relative path or "/" alone is
  // false. The "lib" prefix covers lib, lib64 and libexec.
  auto it = exe_folder.begin();
  if (it == exe_folder.end() || *it != "/") return false;
  if (++it == exe_folder.end()) return false;
  const std::string top = it->string();
  return top == "usr" || top == "bin" || top == "sbin" || top == "opt" || top == "snap" ||
         top.starts_with("lib");
}

// Builds the path one component at a time; "/a/b" tries "/", "/a", then "/a/b". EEXIST on an
// existing folder moves on without changing its mode, and EEXIST on something that is not a folder
// is reported as ENOTDIR.
common::Status create_private_dirs(const fs::path& dir) {
  fs::path prefix;
  for (const auto& part : dir) {
    prefix /= part;
    if (::mkdir(prefix.c_str(), 0700) == 0) continue;
    const int err = errno;
    if (err == EEXIST && is_dir(prefix)) continue;
    const int reported = err == EEXIST ? ENOTDIR : err;
    return common::fail(platform::system_error_text(std::error_code(reported, std::generic_category())));
  }
  return {};
}

DataDirInputs process_data_dir_inputs() {
  return DataDirInputs{platform::exe_dir(), env("XDG_DATA_HOME"), env("HOME"),
                       &password_database_home};
}

common::Result<fs::path> resolve_data_dir() { return resolve_data_dir_from(process_data_dir_inputs()); }

common::Result<fs::path> resolve_data_dir_from(const DataDirInputs& inputs) {
  // The executable folder's error is passed on unchanged, before any fallback is tried.
  if (!inputs.exe_folder) return std::unexpected(inputs.exe_folder.error());
  if (auto portable = portable_location(*inputs.exe_folder)) return *portable;

  const auto base = fallback_base(inputs);
  if (!base) return common::fail(std::string(kNoFallbackMessage));
  // For example, base /home/a/.local/share gives /home/a/.local/share/Corvana/data.
  const fs::path dir = *base / "Corvana" / kPortableFolder;
  // Unlike the portable folder, this one gets no write probe; failing to create it is the only
  // error here.
  if (auto made = create_private_dirs(dir); !made) {
    return common::fail("创建 fallback 数据目录失败：" + dir.string(), std::move(made).error());
  }
  return dir;
}

}  // namespace corvana::app
