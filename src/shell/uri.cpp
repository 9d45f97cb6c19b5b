#include "shell/uri.hpp"

#include "shell/app_context.hpp"

namespace corvana::shell {

namespace {

// Where the path begins: the first "/" after "scheme://host", the end when there is none, or 0
// for text without "://".
std::size_t path_start(std::string_view uri) {
  const auto scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos) return 0;
  const auto start = uri.find_first_of("/?#", scheme_end + 3);
  return start == std::string_view::npos ? uri.size() : start;
}

}  // namespace

std::string_view uri_path(std::string_view uri) {
  auto path = uri.substr(path_start(uri));
  path = path.substr(0, path.find_first_of("?#"));
  return path.empty() ? std::string_view("/") : path;
}

std::string_view uri_origin(std::string_view uri) {
  if (uri.find("://") == std::string_view::npos) return {};
  return uri.substr(0, path_start(uri));
}

bool is_app_page(std::string_view uri) {
  return uri_origin(uri) == kPageOrigin && uri.size() > kPageOrigin.size() &&
         uri[kPageOrigin.size()] == '/';
}

}  // namespace corvana::shell
