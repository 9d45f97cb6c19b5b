/*
 * Maps an image request URI to a file under the data folder. Anything outside the served folders,
 * or unreadable, gets the default 404 response.
 */
#include "shell/image_scheme.hpp"

#include <algorithm>

#include "platform/small_file.hpp"
#include "shell/uri.hpp"

namespace corvana::shell {

namespace {

// Far above any poster or photo; a bigger file is refused rather than read whole.
constexpr std::size_t kMaxImageBytes = 64 * 1024 * 1024;

constexpr std::string_view kServedFolders[] = {"posters/", "stills/", "people/"};

}  // namespace

SchemeResponse serve_image(const app::AppPaths* paths, std::string_view uri) {
  SchemeResponse refused;
  if (paths == nullptr) return refused;

  auto relative = uri_path(uri);
  // Strips every leading slash. When the path is all slashes, find_first_not_of gives npos and the
  // min clamps it to the size, leaving an empty path that no folder prefix matches.
  relative.remove_prefix(std::min(relative.find_first_not_of('/'), relative.size()));
  bool allowed = false;
  for (const auto folder : kServedFolders) allowed = allowed || relative.starts_with(folder);
  // Any "..", even inside a name like "a..jpg", is refused.
  if (!allowed || relative.find("..") != std::string_view::npos) return refused;

  auto content = platform::read_small_file(paths->data_dir / std::filesystem::path(relative),
                                           kMaxImageBytes);
  if (!content) return refused;

  SchemeResponse ok;
  ok.status = 200;
  // Every served file is labelled image/jpeg whatever its extension.
  ok.headers = {{"Content-Type", "image/jpeg"}, {"Cache-Control", "public, max-age=86400"}};
  ok.body = std::move(*content);
  return ok;
}

}  // namespace corvana::shell
