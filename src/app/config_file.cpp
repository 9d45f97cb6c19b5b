/*
 * Reads and saves config.json in the data folder. load_config treats any failed stat as "no file"
 * and answers the defaults; otherwise read_whole reads the file in 16 KiB chunks and rejects text
 * that is not UTF-8, and parse_app_config turns it into settings. save_config makes the folder,
 * writes the whole text to config.json.tmp through write_synced, renames it over config.json and
 * flushes the folder. The steps must stay in that order so config.json is only ever replaced by a
 * fully flushed file.
 */
#include "app/config_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "app/data_dir.hpp"
#include "common/utf8.hpp"
#include "platform/file_publish.hpp"
#include "platform/file_system.hpp"
#include "platform/unique_fd.hpp"

namespace corvana::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFileName = "config.json";
constexpr const char* kTempFileName = "config.json.tmp";

// Turns an errno value into the system's text through the generic category.
std::string errno_text(int err) {
  return platform::system_error_text(std::error_code(err, std::generic_category()));
}

common::Result<std::string> read_whole(const fs::path& path) {
  // O_CLOEXEC keeps the descriptor out of any program started from this process.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return common::fail(errno_text(errno));
  std::string text;
  char chunk[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    // A read interrupted by a signal is retried, not reported as a failure.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return common::fail(errno_text(errno));
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  // The check runs on the whole text once reading is done, so a multi-byte character split across
  // two chunks is still accepted.
  if (!common::is_valid_utf8(text)) return common::fail("文件内容不是有效的 UTF-8");
  return text;
}

// Writes `bytes` to a fresh private `path` and flushes them to the disk.
common::Status write_synced(const fs::path& path, std::string_view bytes) {
  // O_NOFOLLOW refuses a symbolic link at the temporary name; mode 0600 applies only when the file
  // is created.
  platform::UniqueFd fd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) return common::fail(errno_text(errno));
  // A temporary file left by an older save keeps its mode through O_TRUNC.
  if (::fchmod(fd.get(), 0600) != 0) return common::fail(errno_text(errno));
  if (const int err = platform::write_all(fd.get(), bytes); err != 0) {
    return common::fail(errno_text(err));
  }
  // The bytes are flushed before the rename, so the name config.json never points at unwritten
  // data.
  if (::fsync(fd.get()) != 0) return common::fail(errno_text(errno));
  // Closing explicitly reports close's error, which a destructor would drop.
  if (const int err = fd.close_now(); err != 0) return common::fail(errno_text(err));
  return {};
}

}  // namespace

fs::path config_path(const fs::path& data_dir) { return data_dir / kFileName; }

common::Result<model::AppConfig> load_config(const fs::path& data_dir) {
  const fs::path path = config_path(data_dir);
  struct stat st {};
  // Any stat failure, not only a missing file, answers the defaults; nothing is written.
  if (::stat(path.c_str(), &st) != 0) return model::app_config_default();
  auto text = read_whole(path);
  if (!text) return common::fail("读取配置文件失败：" + path.string(), std::move(text).error());
  return common::context(model::parse_app_config(*text),
                         "解析配置文件失败（JSON 格式损坏？）：" + path.string());
}

common::Status save_config(const fs::path& data_dir, const model::AppConfig& config) {
  if (auto made = create_private_dirs(data_dir); !made) {
    return common::fail("创建数据目录失败：" + data_dir.string(), std::move(made).error());
  }
  const fs::path temp = data_dir / kTempFileName;
  if (auto written = write_synced(temp, model::app_config_file_text(config)); !written) {
    return common::fail("写入临时配置文件失败：" + temp.string(), std::move(written).error());
  }
  const fs::path path = config_path(data_dir);
  // The temporary file sits in the same folder, so the rename replaces config.json in one step.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    return common::fail("替换配置文件失败：" + path.string(), common::Error(errno_text(errno)));
  }
  // Flushes the folder so the rename itself survives a crash; its result does not change the
  // answer.
  platform::sync_folder(data_dir);
  return {};
}

}  // namespace corvana::app
