/*
 * Downloads images for the metadata client. download_tmdb_image reuses a file already at the
 * target; otherwise fetch_into sends one GET, read_image_body buffers the whole body in memory,
 * write_temporary puts it in a uniquely named .part file beside the target, and a rename publishes
 * it. download_work_images runs this for a work's poster and then for each credit's photo, one
 * after another on the caller's client. Every failure becomes one diagnostic line and an absent
 * path, never an error to the caller.
 */
#include "scraper/image_download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "common/diagnostics.hpp"
#include "common/error.hpp"
#include "platform/unique_fd.hpp"
#include "platform/uuid.hpp"

namespace corvana::scraper {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kReadChunk = 64 * 1024;
constexpr int kTempNameAttempts = 16;

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// The whole body, at most kImageBodyLimit bytes and never empty.
common::Result<std::string> read_image_body(HttpResponse& response) {
  std::string body;
  for (;;) {
    // Reading stops at kImageBodyLimit + 1 bytes, one past the limit, so an oversized body can be
    // told apart from one exactly at it. With 16 MiB already held, room is 1, and one more byte
    // fails below.
    const std::size_t room = kImageBodyLimit + 1 - body.size();
    const std::size_t old = body.size();
    // The string grows before the read so the response can write straight into it, then shrinks to
    // what actually arrived.
    body.resize(old + std::min(kReadChunk, room));
    auto n = response.read(body.data() + old, body.size() - old);
    if (!n) return common::fail("读取图片响应失败", common::Error(n.error().text));
    body.resize(old + *n);
    if (*n == 0) break;
    if (body.size() > kImageBodyLimit) {
      return common::fail("读取图片响应失败", common::Error("图片超过 16 MiB"));
    }
  }
  if (body.empty()) return common::fail("读取图片响应失败", common::Error("图片为空"));
  return body;
}

// Writes `bytes` to a new temporary file beside `target` and answers its path.
common::Result<fs::path> write_temporary(const fs::path& target, std::string_view stem,
                                         const std::string& bytes) {
  platform::UniqueFd fd;
  fs::path temp;
  int err = 0;
  // Each try takes a fresh UUID name, and O_EXCL never opens an existing file. Only a name clash
  // (EEXIST) tries again, up to 16 times; any other open error stops at once.
  for (int i = 0; i < kTempNameAttempts && fd.get() < 0; ++i) {
    temp = target.parent_path() / (std::string(stem) + "." + platform::new_uuid_v4() + ".part");
    fd = platform::UniqueFd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    err = errno;
    if (fd.get() < 0 && err != EEXIST) break;
  }
  if (fd.get() < 0) return common::fail("写入图片临时文件失败", common::Error(errno_text(err)));

  err = platform::write_all(fd.get(), bytes);
  const int close_err = fd.close_now();
  // A close error counts only when the write succeeded, so the first failure is the one reported;
  // either way the partial file is removed.
  if (err == 0) err = close_err;
  if (err != 0) {
    ::unlink(temp.c_str());
    return common::fail("写入图片临时文件失败", common::Error(errno_text(err)));
  }
  return temp;
}

common::Status fetch_into(const TmdbClient& client, const fs::path& target, std::string_view stem,
                          std::string_view size, const std::string& remote_path) {
  // For example, size "w500" and a remote path "/x.jpg" give image_base + "/w500/x.jpg".
  const std::string url = client.endpoints.image_base + "/" + std::string(size) + remote_path;
  auto response = client.agent->get(url, {});
  if (!response) return common::fail(image_fetch_error(response.error()));
  // An error status fails before any body byte is read; dropping the response then aborts the
  // transfer.
  if (response->status() >= 400) return common::fail(image_fetch_error(response->status()));
  CORVANA_TRY_ASSIGN(const std::string body, read_image_body(*response));

  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return common::fail("创建图片缓存目录失败", common::Error(ec.message()));

  CORVANA_TRY_ASSIGN(const fs::path temp, write_temporary(target, stem, body));
  // rename replaces any file already at the target in one step, so readers see either the old file
  // or the whole new one, never a half-written one.
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return common::fail("替换图片文件失败", common::Error(errno_text(err)));
  }
  return {};
}

}  // namespace

std::string image_fetch_error(long status) { return "图片 HTTP " + std::to_string(status); }

std::string image_fetch_error(const TransportFailure& failure) {
  return "图片连接失败（" + failure.kind + "）";
}

std::optional<std::string> download_tmdb_image(const TmdbClient& client,
                                               const std::filesystem::path& image_root,
                                               std::string_view size, std::string_view folder,
                                               std::int64_t tmdb_id,
                                               const std::optional<std::string>& remote_path) {
  if (!remote_path) return std::nullopt;
  const std::string stem = std::to_string(tmdb_id);
  // The relative path always uses "/" whatever the platform, while target uses filesystem paths.
  // For example, folder "posters" and id 603 give "posters/603.jpg".
  const std::string rel = std::string(folder) + "/" + stem + ".jpg";
  const fs::path target = image_root / fs::path(std::string(folder)) / (stem + ".jpg");

  std::error_code ec;
  // If the check itself fails, ec is set and the answer is false, so the image is fetched as if it
  // were absent.
  if (fs::is_regular_file(target, ec)) return rel;

  const auto done = fetch_into(client, target, stem, size, *remote_path);
  if (!done) {
    common::write_diagnostic("海报下载失败（" + std::string(folder) + " tmdb=" + stem + "）：" +
                     common::error_to_string(done.error()));
    return std::nullopt;
  }
  return rel;
}

void download_work_images(const TmdbClient& client, const std::filesystem::path& image_root,
                          model::TmdbMetadata& metadata) {
  metadata.poster_path = download_tmdb_image(client, image_root, kPosterSize, kPosterFolder,
                                             metadata.tmdb_id, metadata.remote_poster_path);
  for (model::TmdbCredit& credit : metadata.credits) {
    credit.profile_path = download_tmdb_image(client, image_root, kProfileSize, kProfileFolder,
                                              credit.person_tmdb_id, credit.remote_profile_path);
  }
}

}  // namespace corvana::scraper
